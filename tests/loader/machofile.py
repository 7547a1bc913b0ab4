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


SEGMENT_FIELDS = {"vmaddr": (24, "<Q"), "vmsize": (32, "<Q"), "fileoff": (40, "<Q"), "filesize": (48, "<Q"),
                  "maxprot": (56, "<I"), "initprot": (60, "<I")}


def set_segment(data, name, **fields):
    """The named segment's fields (vmaddr=..., initprot=...) set."""
    out = bytearray(data)
    for cmd, offset, _ in commands(data):
        if cmd == LC_SEGMENT_64 and data[offset + 8:offset + 24].rstrip(b"\0") == name.encode():
            for field, value in fields.items():
                at, fmt = SEGMENT_FIELDS[field]
                struct.pack_into(fmt, out, offset + at, value)
            return bytes(out)
    raise ValueError(f"no segment {name}")


def segment(data, name):
    for cmd, offset, _ in commands(data):
        if cmd == LC_SEGMENT_64 and data[offset + 8:offset + 24].rstrip(b"\0") == name.encode():
            return {field: struct.unpack_from(fmt, data, offset + at)[0] for field, (at, fmt) in SEGMENT_FIELDS.items()}
    raise ValueError(f"no segment {name}")


def with_header(data, ncmds=None, sizeofcmds=None):
    ncmds_now, sizeofcmds_now = struct.unpack_from("<2I", data, 16)
    out = bytearray(data)
    struct.pack_into("<2I", out, 16, ncmds_now if ncmds is None else ncmds,
                     sizeofcmds_now if sizeofcmds is None else sizeofcmds)
    return bytes(out)


def set_cmdsize(data, cmd_wanted, cmdsize):
    """The first load command numbered cmd_wanted given another cmdsize, its
    bytes left where they are."""
    return set_word(data, cmd_wanted, 4, cmdsize, "<I")


def grow_command(data, cmd_wanted, extra):
    """The first load command numbered cmd_wanted extra zero bytes longer, the
    commands after it moved along, in the room the header padding leaves."""
    ncmds, sizeofcmds = struct.unpack_from("<2I", data, 16)
    end = 32 + sizeofcmds
    if any(data[end:end + extra]):
        raise ValueError("no room after the load commands")
    area = b""
    for cmd, offset, cmdsize in commands(data):
        command = data[offset:offset + cmdsize]
        if cmd == cmd_wanted:
            command = struct.pack("<2I", cmd, cmdsize + extra) + command[8:] + bytes(extra)
            cmd_wanted = None
        area += command
    out = bytearray(data)
    out[32:32 + len(area)] = area
    struct.pack_into("<2I", out, 16, ncmds, sizeofcmds + extra)
    return bytes(out)


def dylib_command(cmd, path):
    name = path.encode() + b"\0"
    size = (24 + len(name) + 7) // 8 * 8
    return struct.pack("<6I", cmd, size, 24, 2, 0x10000, 0x10000) + name + bytes(size - 24 - len(name))


def set_dylinker(data, path):
    """LC_LOAD_DYLINKER's name, of the same length, another."""
    command = command_bytes(data, 0xE)
    name_at = struct.unpack_from("<I", command, 8)[0]
    old = command[name_at:].split(b"\0")[0]
    if len(path) != len(old):
        raise ValueError(f"{path} is not as long as {old}")
    for cmd, offset, _ in commands(data):
        if cmd == 0xE:
            out = bytearray(data)
            out[offset + name_at:offset + name_at + len(old)] = path.encode()
            return bytes(out)


def uleb(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def first_bind(data):
    """The non-lazy bind stream's first SET_DYLIB_ORDINAL_IMM: its file offset,
    and the symbol the bind after it names."""
    info = command_bytes(data, 0x80000022)
    start, size = struct.unpack_from("<2I", info, 16)
    at, ordinal_at, symbol = start, None, None
    while at < start + size:
        opcode, immediate = data[at] & 0xF0, data[at] & 0x0F
        at += 1
        if opcode == 0x10 and ordinal_at is None:
            ordinal_at = at - 1
        elif opcode == 0x40:
            end = data.index(b"\0", at)
            symbol = data[at:end].decode()
            at = end + 1
        elif opcode in (0x20, 0x60, 0x70, 0x80, 0xA0):
            at = uleb(data, at)[1]
        elif opcode == 0xC0:
            at = uleb(data, uleb(data, at)[1])[1]
        elif opcode == 0x90 and ordinal_at is not None:
            return ordinal_at, symbol
    raise ValueError("no bind after a SET_DYLIB_ORDINAL_IMM")


def set_first_bind_ordinal(data, opcode):
    """The first SET_DYLIB_ORDINAL_IMM replaced by opcode (0x12: ordinal 2;
    0x3C: the special ordinal -4), and the symbol then bound."""
    at, symbol = first_bind(data)
    out = bytearray(data)
    out[at] = opcode
    return bytes(out), symbol
