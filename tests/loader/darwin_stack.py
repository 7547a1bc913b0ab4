"""The stack a Mac's kernel lays for an LC_UNIXTHREAD executable, read from
xnu's sources rather than from the simulated Mac's loader, so that the tests
hold the loader to them: the apple strings each release adds
(exec_add_apple_strings), and where rsp lands in 16 (exec_copyout_strings).
"""
import os
import resource

PFZ = "pfz=0x7fffffe01000"  # _COMM_PAGE64_TEXT_START
MAXSSIZ = 64 << 20  # bsd/i386/vmparam.h


def minor(osx):
    return int(osx.split(".")[1])


def random_hex_str(value):
    """xnu-1699 to xnu-3248: "0x" and 16 digits, the lowest nibble first."""
    return "0x" + "".join("0123456789abcdef"[(value >> (4 * k)) & 0xF] for k in range(16))


def stack_limit():
    soft = resource.getrlimit(resource.RLIMIT_STACK)[0]
    return MAXSSIZ if soft == resource.RLIM_INFINITY else min(soft, MAXSSIZ)


def apple_strings(osx, path, words, loader, cdhash=None, stack_top="0x7f0000000000"):
    """apple[0] and the strings after it for an execve of PATH on OSX: the
    kernel's random values are WORDS in order; LOADER stands for dyld's file;
    CDHASH is the signed file's code directory hash; the stack's top is
    given as its hex (the host's, where the loader mapped it)."""
    m = minor(osx)
    strings = [("executable_path=" if m >= 11 else "") + path]
    if m < 7:
        return strings
    words = list(words)
    if m <= 11:
        if m >= 8:
            strings.append(PFZ)
        strings.append("stack_guard=" + random_hex_str(words[0] & ~(0xFF << 8)))
        strings.append(f"malloc_entropy={random_hex_str(words[1])},{random_hex_str(words[2])}")
        return strings
    # xnu-3789 on: exec_add_entropy_key's "0x%llx".
    strings += [PFZ, f"stack_guard=0x{words[0] & ~(0xFF << 8):x}", f"malloc_entropy=0x{words[1]:x},0x{words[2]:x}"]
    if m >= 14:
        strings.append(f"ptr_munge=0x{words[3]:x}")
    top = int(stack_top, 16)
    strings.append(f"main_stack=0x{top:x},0x{stack_limit():x},0x{(top - MAXSSIZ) & ~0xFFF:x},0x{MAXSSIZ:x}")
    if m >= 13:
        exe, dyld = os.stat(path), os.stat(loader)
        strings.append(f"executable_file=0x{exe.st_dev:x},0x{exe.st_ino:x}")
        strings.append(f"dyld_file=0x{dyld.st_dev:x},0x{dyld.st_ino:x}")
        if cdhash is not None:
            strings.append("executable_cdhash=" + cdhash)
    return strings


def pad8(n):
    return (n + 7) // 8 * 8


def rsp_in_16(osx, argv, env, apple):
    """rsp's place in 16 at the entry: argv and env (a dict) as exec was
    given them, APPLE the apple strings, apple[0] first. 10.6 keeps the
    strings twice (rounded), an 8-byte gap and apple[0] below them; from 10.7
    apple[0], the argument and environment strings, and the other apple
    strings are each padded to 8, then one pointer for each string, the three
    NULLs and argc."""
    arguments = sum(len(a) + 1 for a in argv) + sum(len(f"{k}={v}") + 1 for k, v in env.items())
    path_string = len(apple[0]) + 1
    pointers = len(argv) + len(env) + len(apple)
    if minor(osx) == 6:
        strings = path_string + arguments
        below = pad8(strings + (strings + 3) // 4 * 4) + 8 + pad8(path_string) + (pointers + 3) * 8 + 8
    else:
        rest = sum(len(s) + 1 for s in apple[1:])
        below = pad8(path_string) + pad8(arguments) + pad8(rest) + (pointers + 3) * 8 + 8
    return -below % 16
