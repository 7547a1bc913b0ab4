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
