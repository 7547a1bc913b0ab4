"""Small edits of a sample Mach-O, for the cases no linker here writes: a load
command given another number, the header padding filled, LC_MAIN's stack
size or the minimum macOS changed. Each keeps the file well-formed."""
import struct


def commands(data):
    ncmds, sizeofcmds = struct.unpack_from("<2I", data, 16)
    offset = 32
    for _ in range(ncmds):
        cmd, cmdsize = struct.unpack_from("<2I", data, offset)
        yield cmd, offset, cmdsize
        offset += cmdsize


def renumber(data, old, new):
    """The first load command numbered old, numbered new."""
    out = bytearray(data)
    for cmd, offset, _ in commands(data):
        if cmd == old:
            struct.pack_into("<I", out, offset, new)
            return bytes(out)
    raise ValueError(f"no load command 0x{old:x}")


def fill_padding(data, leave):
    """A load command that dyld ignores (0x7fff0000, not required), filling
    the room after the load commands but leave bytes."""
    ncmds, sizeofcmds = struct.unpack_from("<2I", data, 16)
    end = 32 + sizeofcmds
    first = min(struct.unpack_from("<I", data, off + 72 + 80 * k + 48)[0]
                for cmd, off, _ in commands(data) if cmd == 0x19
                for k in range(struct.unpack_from("<I", data, off + 64)[0])
                if struct.unpack_from("<I", data, off + 72 + 80 * k + 48)[0])
    size = (first - end - leave) // 8 * 8
    out = bytearray(data)
    out[end:end + size] = struct.pack("<2I", 0x7FFF0000, size) + bytes(size - 8)
    struct.pack_into("<2I", out, 16, ncmds + 1, sizeofcmds + size)
    return bytes(out)


def set_word(data, cmd_wanted, field_offset, value, fmt="<Q"):
    out = bytearray(data)
    for cmd, offset, _ in commands(data):
        if cmd == cmd_wanted:
            struct.pack_into(fmt, out, offset + field_offset, value)
            return bytes(out)
    raise ValueError(f"no load command 0x{cmd_wanted:x}")


def add_command(data, command):
    """command, a whole load command, after the last one, in the room the
    header padding leaves."""
    ncmds, sizeofcmds = struct.unpack_from("<2I", data, 16)
    end = 32 + sizeofcmds
    if any(data[end:end + len(command)]):
        raise ValueError("no room after the load commands")
    out = bytearray(data)
    out[end:end + len(command)] = command
    struct.pack_into("<2I", out, 16, ncmds + 1, sizeofcmds + len(command))
    return bytes(out)


def command_bytes(data, cmd_wanted):
    for cmd, offset, cmdsize in commands(data):
        if cmd == cmd_wanted:
            return data[offset:offset + cmdsize]
    raise ValueError(f"no load command 0x{cmd_wanted:x}")


LC_UNIXTHREAD, LC_MAIN, LC_SEGMENT_64 = 0x5, 0x80000028, 0x19
RIP = 16 + 8 * 16  # in LC_UNIXTHREAD: the header, flavor and count, then rip among the registers


def entry(data):
    """The thread command's rip, and __TEXT's address."""
    rip = struct.unpack_from("<Q", command_bytes(data, LC_UNIXTHREAD), RIP)[0]
    for cmd, offset, _ in commands(data):
        if cmd == LC_SEGMENT_64 and data[offset + 8:offset + 14] == b"__TEXT":
            return rip, struct.unpack_from("<Q", data, offset + 24)[0]
    raise ValueError("no __TEXT")


def with_main_too(data):
    """LC_MAIN beside the thread command, at the same entry."""
    rip, text = entry(data)
    return add_command(data, struct.pack("<2I2Q", LC_MAIN, 24, rip - text, 0))


def with_two_threads(data):
    return add_command(data, command_bytes(data, LC_UNIXTHREAD))


def set_rip(data, value):
    return set_word(data, LC_UNIXTHREAD, RIP, value)


def without_page_zero(data):
    """__PAGEZERO (the first segment) of size 0."""
    return set_word(data, LC_SEGMENT_64, 32, 0)


def without_stack_alignment(data):
    """The start routine's andq $-16, %rsp made a nop of the same length."""
    andq = b"\x48\x83\xe4\xf0"
    if data.count(andq) != 1:
        raise ValueError(f"{data.count(andq)} andq $-16, %rsp in the file, not one")
    return data.replace(andq, b"\x0f\x1f\x40\x00")
