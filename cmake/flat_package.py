#!/usr/bin/env python3
"""A macOS component flat package, written and read on Linux with Python's
standard library alone, the same bytes from the same inputs.

A flat package is a xar archive: a 28-byte header, a zlib-compressed XML
table of contents, then the heap, which starts with the SHA-1 of the
compressed table and holds the package's parts: Bom (the bill of
materials, a BOMStore), Payload (a gzip'd cpio odc archive of what is
installed), Scripts (the same, of the scripts) and PackageInfo (XML); Bom
and PackageInfo stored deflated, as pkgbuild stores them, Payload and
Scripts as they are.
Nothing here stamps the host: owners are 0:0 (root:wheel), every time is
the given epoch, inode numbers count up from 1, and names, order and
compression are fixed.

    flat_package.py write OUT.pkg --identifier ID --version V
        --install-location DIR --source-dir DIR [--postinstall FILE] MANIFEST
      MANIFEST: one "MODE<tab>FILE<tab>PATH" line a file, PATH below the
      install location; its folders are made 0755. Its time is
      SOURCE_DATE_EPOCH, else that of the source tree's last commit, else
      (no git checkout) the newest time of the source files, as the
      release archive's is.
    flat_package.py epoch SOURCE-DIR   prints that time
    flat_package.py read PKG     checks the whole package, then lists it
    flat_package.py install PKG ROOT [--scripts DIR] [--receipts DIR]
      checks it, unpacks the payload below ROOT + install location with its
      owners and modes, the scripts into DIR, and its receipt (ID.plist and
      ID.bom) into the receipts folder (the simulated Mac's installer)

Where the format comes from: xar's own description of its header and
table of contents (the xar project's xar.h and its wiki page "xarformat";
Apple's xar-503 for the table's times and the deflated parts);
the flat package's parts and PackageInfo's attributes as Apple's
pkgbuild(1) and productbuild(1) man pages and the Installer's public
notes (Stéphane Sudre's "Flat Package Format" notes) describe them; the
Bom's BOMStore layout as the public notes on it give it (The iPhone Wiki,
"BOM"; Jonathan Levin's "Mac OS X and iOS Internals", the Bom chapter;
the descriptions named above bom(), for what Apple's mkbom writes);
cpio's odc header as POSIX.1-1988 (pax's "cpio Interchange Format")
defines it. Installer on 10.5 and later reads flat packages (Apple's
"Software Delivery Guide"); gzip'd cpio is the one Payload encoding every
release reads (pbzx came with 10.10).
"""
import argparse
import datetime
import gzip
import hashlib
import os
import plistlib
import struct
import subprocess
import sys
import time
import zlib
from xml.etree import ElementTree
from xml.sax.saxutils import escape, quoteattr

XAR_MAGIC = 0x78617221  # "xar!"
XAR_HEADER = struct.Struct(">IHHQQI")
SHA1 = 1


class Refused(Exception):
    """The package is not whole or not what its parts say."""


# ---------------------------------------------------------------- cpio (odc)

def odc_header(ino, mode, nlink, mtime, name, size):
    fields = ((6, 0), (6, ino), (6, mode), (6, 0), (6, 0), (6, nlink), (6, 0), (11, mtime), (6, len(name)), (11, size))
    return b"070707" + b"".join(b"%0*o" % (width, value) for width, value in fields) + name


def cpio_odc(entries, epoch):
    """entries: (path, mode with type bits, data or None for a folder), all of the time epoch."""
    out = bytearray()
    for ino, (path, mode, data) in enumerate(entries, start=1):
        body = data or b""
        out += odc_header(ino, mode, 2 if data is None else 1, epoch, path.encode() + b"\0", len(body)) + body
    return bytes(out + odc_header(0, 0, 1, 0, b"TRAILER!!!\0", 0))


def read_cpio_odc(blob):
    """The entries of a cpio odc archive: (path, mode, uid, gid, mtime, data)."""
    entries, at = [], 0
    while True:
        header = blob[at:at + 76]
        if len(header) < 76 or header[:6] != b"070707":
            raise Refused(f"the cpio archive has no odc header at byte {at}")
        fields = [int(header[6 + 6 * i:12 + 6 * i], 8) for i in range(8)]
        _dev, _ino, mode, uid, gid, _nlink, _rdev = fields[:7]
        mtime = int(header[48:59], 8)
        namesize, filesize = int(header[59:65], 8), int(header[65:76], 8)
        name = blob[at + 76:at + 76 + namesize - 1].decode()
        data = blob[at + 76 + namesize:at + 76 + namesize + filesize]
        at += 76 + namesize + filesize
        if name == "TRAILER!!!":
            return entries
        entries.append((name, mode, uid, gid, mtime, data))


# ---------------------------------------------------------------- Bom

def posix_cksum(data):
    """The CRC of POSIX cksum(1), which a Bom keeps for each file."""
    crc = 0
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    length = len(data)
    while length:
        crc ^= (length & 0xFF) << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
        length >>= 8
    return ~crc & 0xFFFFFFFF


# What Apple's mkbom writes, as the public descriptions of the format give it:
# igankevich/stuckliste's docs/receipt-file-format-reference.md and
# docs/bom-file-format-reference.md (a reader and writer fuzz-tested against
# Apple's mkbom and lsbom), bomutils' src/bom.h, and the block table of a
# pkgbuild Bom in quamotion/dotnet-packaging's Packaging.Targets/Pkg/BomFiles.md.
BOM_FLAGS = 0x000F            # a path's full record (0x0000 would be mkbom -s, paths alone)
BOM_FLAGS_MACHO = 0x100F      # ... of a Mach-O, with its per-architecture record
BOM_NODE_HEADER = struct.Struct(">HHII")   # is-leaf, count, forward, backward
PATHS_BLOCK = 4096            # Paths, HLIndex, Size64; VIndex's own tree is 128
LEAF_ENTRIES = (PATHS_BLOCK - BOM_NODE_HEADER.size) // 8   # 510
MACHO_MAGICS = {0xFEEDFACE: "<", 0xFEEDFACF: "<", 0xCEFAEDFE: ">", 0xCFFAEDFE: ">"}


def macho_arch(data):
    """(cputype, cpusubtype) of a thin Mach-O, as its header gives them; None for another file."""
    if len(data) < 12:
        return None
    (magic,) = struct.unpack("<I", data[:4])
    if magic in MACHO_MAGICS:
        return struct.unpack(MACHO_MAGICS[magic] + "II", data[4:12])
    # A universal binary (fat_header, big-endian; fewer than 20 architectures,
    # which is what tells one from a Java class file) has a record a slice.
    if data[:4] in (b"\xca\xfe\xba\xbe", b"\xca\xfe\xba\xbf") and struct.unpack(">I", data[4:8])[0] < 20:
        raise Refused("a universal binary's per-architecture Bom record is not written here")
    return None


def path_record(mode, data, epoch):
    """A path's record in the Bom: type, 1, flags, then mode, owner, time, size, 1,
    the CRC (files), the per-architecture record (a Mach-O), and 8 zero bytes."""
    size = len(data) if data is not None else 0
    common = struct.pack(">HIIIIB", mode, 0, 0, epoch, size, 1)
    if data is None:
        return struct.pack(">BBH", 2, 1, BOM_FLAGS) + common + bytes(8)
    crc = posix_cksum(data)
    arch = macho_arch(data)
    if arch is None:
        return struct.pack(">BBH", 1, 1, BOM_FLAGS) + common + struct.pack(">I", crc) + bytes(8)
    return (struct.pack(">BBH", 1, 1, BOM_FLAGS_MACHO) + common + struct.pack(">IBI", crc, 1, 1)
            + struct.pack(">IIII", arch[0], arch[1], size, crc) + bytes(8))


def bom_info(entries):
    """BomInfo: the paths' count, and a (cputype, 0, bytes, 0) entry a CPU type,
    0 for what is not a Mach-O, in the order the paths first name each."""
    totals = {}
    for _, _, data in entries:
        arch = macho_arch(data) if data is not None else None
        cpu = arch[0] if arch else 0
        totals[cpu] = totals.get(cpu, 0) + (len(data) if data is not None else 0)
    return struct.pack(">III", 1, len(entries), len(totals)) + b"".join(
        struct.pack(">IIII", cpu, 0, total, 0) for cpu, total in totals.items())


def bom(entries, epoch):
    """A BOMStore of the payload's entries, in the payload's order."""
    blocks = [b""]  # block 0 is the null block

    def block(data):
        blocks.append(data)
        return len(blocks) - 1

    def node(is_leaf, pairs, size, forward=0, backward=0):
        return (BOM_NODE_HEADER.pack(is_leaf, len(pairs), forward, backward)
                + b"".join(struct.pack(">II", *p) for p in pairs)).ljust(size, b"\0")

    if len(entries) > LEAF_ENTRIES * LEAF_ENTRIES:
        raise Refused(f"{len(entries)} paths need a Paths tree deeper than one branch, which is not written here")
    ids = {}
    pairs = []
    for path_id, (path, mode, data) in enumerate(entries, start=1):
        ids[path] = path_id
        parent = ids.get(os.path.dirname(path), 0) if path != "." else 0
        info = block(struct.pack(">II", path_id, block(path_record(mode, data, epoch))))
        pairs.append((info, block(struct.pack(">I", parent) + os.path.basename(path).encode() + b"\0")))
    # Leaves of at most 510 paths, each a 4096-byte block, linked both ways;
    # more than one under a branch whose entries are (leaf, its last name).
    leaves = [pairs[i:i + LEAF_ENTRIES] for i in range(0, len(pairs), LEAF_ENTRIES)] or [[]]
    first = len(blocks)
    for n, leaf in enumerate(leaves):
        block(node(1, leaf, PATHS_BLOCK, first + n + 1 if n + 1 < len(leaves) else 0, first + n - 1 if n else 0))
    if len(leaves) == 1:
        root = first
    else:
        root = block(node(0, [(first + n, leaf[-1][1]) for n, leaf in enumerate(leaves)], PATHS_BLOCK))

    def tree(child, block_size, count):
        return block(b"tree" + struct.pack(">IIIIB", 1, child, block_size, count, 0))

    def empty_leaf(size):
        return block(node(1, [], size))

    variables = [
        ("BomInfo", block(bom_info(entries))),
        ("Paths", tree(root, PATHS_BLOCK, len(entries))),
        ("HLIndex", tree(empty_leaf(PATHS_BLOCK), PATHS_BLOCK, 0)),
        ("VIndex", block(struct.pack(">IIIB", 1, tree(empty_leaf(128), 128, 0), 0, 1))),
        ("Size64", tree(empty_leaf(PATHS_BLOCK), PATHS_BLOCK, 0)),
    ]
    body, pointers, at = bytearray(), [], 512
    for data in blocks:
        pointers.append((at if data else 0, len(data)))
        body += data
        at += len(data)
    index = struct.pack(">I", len(pointers)) + b"".join(struct.pack(">II", *p) for p in pointers)
    index += struct.pack(">I", 0)  # an empty free list
    names = struct.pack(">I", len(variables)) + b"".join(
        struct.pack(">IB", number, len(name)) + name.encode() for name, number in variables)
    index_offset = 512 + len(body)
    vars_offset = index_offset + len(index)
    header = b"BOMStore" + struct.pack(">IIIIII", 1, len(blocks) - 1, index_offset, len(index), vars_offset, len(names))
    return header.ljust(512, b"\0") + bytes(body) + index + names


def read_path_record(record):
    """(mode, uid, gid, size, cksum) of a path's record, which must be whole."""
    kind, one, flags = struct.unpack(">BBH", record[:4])
    mode, uid, gid, _mtime, size, one_more = struct.unpack(">HIIIIB", record[4:23])
    if one != 1 or one_more != 1 or flags & 0x0FFF != BOM_FLAGS or kind not in (1, 2):
        raise Refused(f"a path's Bom record starts {record[:23].hex()}, which is not a file's or a folder's")
    cksum, at = 0, 23
    if kind == 1:
        (cksum,) = struct.unpack(">I", record[23:27])
        at = 27
        if flags == BOM_FLAGS_MACHO:
            one_more, count = struct.unpack(">BI", record[27:32])
            at = 32 + 16 * count
    elif flags != BOM_FLAGS:
        raise Refused(f"a folder's Bom record has the flags {flags:#06x}")
    if record[at:] != bytes(8):
        raise Refused(f"a path's Bom record does not end in 8 zero bytes: {record[at:].hex()}")
    return mode, uid, gid, size, cksum


def read_bom(blob):
    """The paths of a BOMStore: (path, mode, uid, gid, size, cksum), in its order."""
    if blob[:8] != b"BOMStore":
        raise Refused("the Bom is not a BOMStore")
    _version, _count, index_offset, _index_length, vars_offset, _ = struct.unpack(">IIIIII", blob[8:32])
    (count,) = struct.unpack(">I", blob[index_offset:index_offset + 4])
    pointers = [struct.unpack(">II", blob[index_offset + 4 + 8 * i:index_offset + 12 + 8 * i]) for i in range(count)]

    def block(number):
        if not 0 < number < count:
            raise Refused(f"the Bom names block {number}, which it does not have")
        address, length = pointers[number]
        return blob[address:address + length]

    def node(number):
        data = block(number)
        is_leaf, n, forward, backward = BOM_NODE_HEADER.unpack(data[:12])
        return is_leaf, [struct.unpack(">II", data[12 + 8 * i:20 + 8 * i]) for i in range(n)], forward, backward

    (nvars,) = struct.unpack(">I", blob[vars_offset:vars_offset + 4])
    variables, at = {}, vars_offset + 4
    for _ in range(nvars):
        number, length = struct.unpack(">IB", blob[at:at + 5])
        variables[blob[at + 5:at + 5 + length].decode()] = number
        at += 5 + length
    for needed in ("BomInfo", "Paths", "HLIndex", "VIndex", "Size64"):
        if needed not in variables:
            raise Refused(f"the Bom has no {needed}")
    tree = block(variables["Paths"])
    if tree[:4] != b"tree":
        raise Refused("the Bom's Paths is not a tree")
    child, _block_size, path_count = struct.unpack(">III", tree[8:20])
    is_leaf, pairs, _, _ = node(child)
    leaves = [child] if is_leaf else [leaf for leaf, _ in pairs]
    entries = []
    for n, leaf in enumerate(leaves):
        is_leaf, pairs, forward, backward = node(leaf)
        want = (leaves[n + 1] if n + 1 < len(leaves) else 0, leaves[n - 1] if n else 0)
        if not is_leaf or (forward, backward) != want:
            raise Refused(f"the Bom's Paths leaf {leaf} is not linked to its neighbours")
        entries += pairs
    if len(entries) != path_count:
        raise Refused(f"the Bom's Paths tree counts {path_count} paths, its leaves {len(entries)}")
    names, listing = {0: ""}, []
    for info_block, key_block in entries:
        path_id, record_block = struct.unpack(">II", block(info_block))
        key = block(key_block)
        (parent,) = struct.unpack(">I", key[:4])
        name = key[4:].rstrip(b"\0").decode()
        if parent not in names:
            raise Refused(f"the Bom names {name} before its folder")
        names[path_id] = name if parent == 0 else f"{names[parent]}/{name}"
        listing.append((names[path_id],) + read_path_record(block(record_block)))
    (paths_counted,) = struct.unpack(">I", block(variables["BomInfo"])[4:8])
    if paths_counted != len(entries):
        raise Refused(f"the Bom's BomInfo counts {paths_counted} paths, its Paths {len(entries)}")
    return listing


# ---------------------------------------------------------------- PackageInfo

PKGBUILD_EMPTY_ELEMENTS = ("bundle-version", "upgrade-bundle", "update-bundle", "atomic-update-bundle",
                           "strict-identifier", "relocate")


def install_kbytes(entries):
    return sum((len(data) + 1023) // 1024 for _, _, data in entries if data is not None)


def package_info(identifier, version, location, entries, postinstall):
    """PackageInfo with the attributes and the elements pkgbuild always writes,
    in its order; generator-version names this writer, not pkgbuild."""
    scripts = "    <scripts>\n        <postinstall file=\"./postinstall\"/>\n    </scripts>\n" if postinstall else ""
    empty = "".join(f"    <{name}/>\n" for name in PKGBUILD_EMPTY_ELEMENTS)
    return (
        '<?xml version="1.0" encoding="utf-8"?>\n'
        f'<pkg-info overwrite-permissions="true" relocatable="false" identifier={quoteattr(identifier)}'
        f' postinstall-action="none" version={quoteattr(version)} format-version="2"'
        f' generator-version={quoteattr("tovi_uninstall flat_package.py " + version)}'
        f' install-location={quoteattr(location)} auth="root">\n'
        f'    <payload numberOfFiles="{len(entries)}" installKBytes="{install_kbytes(entries)}"/>\n'
        f'{empty}{scripts}</pkg-info>\n').encode()


# ---------------------------------------------------------------- xar

def xar(parts, epoch):
    """parts: (name, bytes, compressed), in this order, of the time epoch. A
    compressed part is stored zlib'd, as xar's "application/x-gzip" is
    (xar's lib/zxar.c: deflate at Z_BEST_COMPRESSION), pkgbuild's Bom and
    PackageInfo; the Payload and Scripts, gzip'd already, as they are."""
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(epoch))
    files, heap, offset = [], bytearray(), 20
    for number, (name, data, compressed) in enumerate(parts, start=1):
        stored = zlib.compress(data, 9) if compressed else data
        style = "application/x-gzip" if compressed else "application/octet-stream"
        files.append(
            f'  <file id="{number}">\n'
            f'   <data>\n    <length>{len(stored)}</length>\n    <offset>{offset}</offset>\n'
            f'    <size>{len(data)}</size>\n    <encoding style="{style}"/>\n'
            f'    <archived-checksum style="sha1">{hashlib.sha1(stored).hexdigest()}</archived-checksum>\n'
            f'    <extracted-checksum style="sha1">{hashlib.sha1(data).hexdigest()}</extracted-checksum>\n   </data>\n'
            f'   <ctime>{stamp}Z</ctime>\n   <mtime>{stamp}Z</mtime>\n   <atime>{stamp}Z</atime>\n'
            f'   <group>wheel</group>\n   <gid>0</gid>\n   <user>root</user>\n   <uid>0</uid>\n'
            f'   <mode>0644</mode>\n   <name>{escape(name)}</name>\n   <type>file</type>\n  </file>\n')
        heap += stored
        offset += len(stored)
    # xar's lib/archive.c writes the table's creation-time with "%FT%T",
    # no "Z"; lib/stat.c adds one to each file's times.
    toc = ('<?xml version="1.0" encoding="UTF-8"?>\n<xar>\n <toc>\n'
           f'  <checksum style="sha1">\n   <offset>0</offset>\n   <size>20</size>\n  </checksum>\n'
           f'  <creation-time>{stamp}</creation-time>\n' + "".join(files) + ' </toc>\n</xar>\n').encode()
    packed = zlib.compress(toc, 9)
    header = XAR_HEADER.pack(XAR_MAGIC, XAR_HEADER.size, 1, len(packed), len(toc), SHA1)
    return header + packed + hashlib.sha1(packed).digest() + bytes(heap)


def read_xar(blob):
    """The parts of a xar archive, each checked against the table: {name: bytes}."""
    if len(blob) < XAR_HEADER.size:
        raise Refused("it is too short for a xar header")
    magic, size, version, packed_length, toc_length, algorithm = XAR_HEADER.unpack(blob[:XAR_HEADER.size])
    if magic != XAR_MAGIC or size != XAR_HEADER.size or version != 1:
        raise Refused("it is not a xar archive (its header)")
    if algorithm != SHA1:
        raise Refused(f"its table's checksum is not SHA-1 (algorithm {algorithm})")
    packed = blob[size:size + packed_length]
    heap = blob[size + packed_length:]
    try:
        toc = zlib.decompress(packed)
    except zlib.error as error:
        raise Refused(f"its table of contents does not decompress: {error}") from None
    if len(toc) != toc_length:
        raise Refused("its table of contents is not the length its header gives")
    root = ElementTree.fromstring(toc).find("toc")
    where = root.find("checksum")
    start, length = int(where.findtext("offset")), int(where.findtext("size"))
    if heap[start:start + length] != hashlib.sha1(packed).digest():
        raise Refused("its table of contents does not match the table's SHA-1 checksum")
    parts = {}
    for entry in root.findall("file"):
        name, data = entry.findtext("name"), entry.find("data")
        offset, stored = int(data.findtext("offset")), int(data.findtext("length"))
        style = data.find("encoding").get("style")
        body = heap[offset:offset + stored]
        if hashlib.sha1(body).hexdigest() != data.findtext("archived-checksum"):
            raise Refused(f"{name} does not match its archived-checksum")
        if style == "application/x-gzip":
            try:
                body = zlib.decompress(body)
            except zlib.error as error:
                raise Refused(f"{name} does not decompress: {error}") from None
        elif style != "application/octet-stream":
            raise Refused(f"{name} is stored as {style}, which this reader does not read")
        if hashlib.sha1(body).hexdigest() != data.findtext("extracted-checksum") or len(body) != int(data.findtext("size")):
            raise Refused(f"{name} does not match its extracted-checksum and size")
        parts[name] = body
    return parts


# ---------------------------------------------------------------- the package

def payload_entries(manifest):
    """The payload's entries, "." and every folder first, from the manifest."""
    files = {}
    for line in open(manifest).read().splitlines():
        if not line.strip():
            continue
        mode, source, path = line.split("\t")
        files["./" + path.strip("/")] = (int(mode, 8), open(source, "rb").read())
    folders = {"."}
    for path in files:
        parent = os.path.dirname(path)
        while parent not in folders:
            folders.add(parent)
            parent = os.path.dirname(parent)
    entries = [(f, 0o40755, None) for f in folders] + [(p, 0o100000 | m, d) for p, (m, d) in files.items()]
    return sorted(entries, key=lambda e: [] if e[0] == "." else e[0].split("/")[1:])


def source_epoch(source):
    """SOURCE_DATE_EPOCH; else, where the source folder is the top of a git
    checkout, its last commit's time; else (a source archive, to which
    git archive gives every file its commit's time) the newest time of its
    files, build folders (a CMakeCache.txt in them) and Python's caches
    left out."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if epoch:
        if not epoch.isdigit():
            sys.exit(f"flat_package: SOURCE_DATE_EPOCH is {epoch!r}, not a number of seconds")
        return int(epoch)
    try:
        top = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel"], capture_output=True, text=True)
        if top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(source):
            found = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], capture_output=True, text=True)
            if found.stdout.strip().isdigit():
                return int(found.stdout.strip())
    except FileNotFoundError:
        pass  # no git: a source archive, as a packager builds it
    newest = None
    for folder, subfolders, files in os.walk(source):
        if "CMakeCache.txt" in files or os.path.basename(folder) in (".git", "__pycache__"):
            subfolders[:] = []
            continue
        subfolders.sort()
        for name in files:
            mtime = int(os.lstat(os.path.join(folder, name)).st_mtime)
            newest = mtime if newest is None else max(newest, mtime)
    if newest is None:
        sys.exit(f"flat_package: {source} has no files to take a date from: set SOURCE_DATE_EPOCH")
    return newest


def write(args):
    epoch = source_epoch(args.source_dir)
    entries = payload_entries(args.manifest)
    parts = [("Bom", bom(entries, epoch), True),
             ("Payload", gzip.compress(cpio_odc(entries, epoch), 9, mtime=0), False)]
    postinstall = open(args.postinstall, "rb").read() if args.postinstall else None
    if postinstall:
        scripts = [(".", 0o40755, None), ("./postinstall", 0o100755, postinstall)]
        parts.append(("Scripts", gzip.compress(cpio_odc(scripts, epoch), 9, mtime=0), False))
    parts.append(("PackageInfo", package_info(args.identifier, args.version, args.install_location, entries, postinstall),
                  True))
    partial = args.out + ".partial"
    with open(partial, "wb") as out:
        out.write(xar(parts, epoch))
    os.replace(partial, args.out)


def check(path):
    """Every part of the package held to the others: the parts, PackageInfo and its entries."""
    parts = read_xar(open(path, "rb").read())
    for needed in ("PackageInfo", "Bom", "Payload"):
        if needed not in parts:
            raise Refused(f"it has no {needed}")
    info = ElementTree.fromstring(parts["PackageInfo"])
    try:
        payload = read_cpio_odc(gzip.decompress(parts["Payload"]))
    except (OSError, EOFError) as error:
        raise Refused(f"its Payload is not gzip'd: {error}") from None
    listing = read_bom(parts["Bom"])
    held = [(p, m, u, g, len(d), posix_cksum(d) if m & 0o170000 == 0o100000 else 0) for p, m, u, g, _, d in payload]
    if listing != held:
        raise Refused("its Bom does not list what its Payload holds:\n  Bom:     "
                      f"{listing}\n  Payload: {held}")
    not_roots = [p for p, _, u, g, _, _ in payload if (u, g) != (0, 0)]
    if not_roots:
        raise Refused(f"its Payload holds entries not owned by 0:0 (root:wheel): {' '.join(not_roots)}")
    counts = info.find("payload")
    files = [(p, m, d) for p, m, _, _, _, d in payload]
    kbytes = install_kbytes([(p, m, d if m & 0o170000 == 0o100000 else None) for p, m, d in files])
    if counts is None or counts.get("numberOfFiles") != str(len(payload)) or counts.get("installKBytes") != str(kbytes):
        raise Refused(f"its PackageInfo's payload counts {counts.attrib if counts is not None else None}, "
                      f"its Payload has {len(payload)} entries of {kbytes} KiB")
    for name, want in (("auth", "root"), ("postinstall-action", "none")):
        if info.get(name) != want:
            raise Refused(f"its PackageInfo's {name} is {info.get(name)!r}, not {want!r}")
    if info.find("scripts/postinstall") is not None and "Scripts" not in parts:
        raise Refused("its PackageInfo names a postinstall, and it has no Scripts")
    return parts, info, payload


def install(args):
    parts, info, payload = check(args.package)
    base = os.path.join(args.root, info.get("install-location").lstrip("/"))
    os.makedirs(base, exist_ok=True)
    for path, mode, uid, gid, mtime, data in payload:
        target = os.path.normpath(os.path.join(base, path))
        if mode & 0o170000 == 0o40000:
            os.makedirs(target, exist_ok=True)
        else:
            partial = target + ".installing"
            with open(partial, "wb") as out:
                out.write(data)
            os.replace(partial, target)
        os.lchown(target, uid, gid)
        os.chmod(target, mode & 0o7777)
        os.utime(target, (mtime, mtime))
    if args.scripts and "Scripts" in parts:
        for path, mode, _, _, _, data in read_cpio_odc(gzip.decompress(parts["Scripts"])):
            if mode & 0o170000 == 0o100000:
                target = os.path.join(args.scripts, os.path.basename(path))
                with open(target, "wb") as out:
                    out.write(data)
                os.chmod(target, mode & 0o7777)
    if args.receipts:
        identifier = info.get("identifier")
        receipt = {"PackageIdentifier": identifier, "PackageVersion": info.get("version"),
                   "PackageFileName": os.path.basename(args.package), "InstallPrefixPath": info.get("install-location"),
                   "InstallProcessName": "installer", "InstallDate": datetime.datetime.now(datetime.timezone.utc)}
        with open(os.path.join(args.receipts, identifier + ".plist"), "wb") as out:
            plistlib.dump(receipt, out)
        with open(os.path.join(args.receipts, identifier + ".bom"), "wb") as out:
            out.write(parts["Bom"])
    print(f"identifier={info.get('identifier')}")
    print(f"version={info.get('version')}")
    print(f"install-location={info.get('install-location')}")


def main():
    parser = argparse.ArgumentParser(description="A macOS component flat package, written and read on Linux")
    commands = parser.add_subparsers(dest="command", required=True)
    w = commands.add_parser("write")
    w.add_argument("out")
    w.add_argument("--identifier", required=True)
    w.add_argument("--version", required=True)
    w.add_argument("--install-location", required=True)
    w.add_argument("--source-dir", required=True)
    w.add_argument("--postinstall")
    w.add_argument("manifest")
    e = commands.add_parser("epoch")
    e.add_argument("source_dir")
    r = commands.add_parser("read")
    r.add_argument("package")
    i = commands.add_parser("install")
    i.add_argument("package")
    i.add_argument("root")
    i.add_argument("--scripts")
    i.add_argument("--receipts")
    args = parser.parse_args()
    try:
        if args.command == "write":
            write(args)
        elif args.command == "epoch":
            print(source_epoch(args.source_dir))
        elif args.command == "read":
            parts, info, payload = check(args.package)
            print(f"{os.path.basename(args.package)}: {info.get('identifier')} {info.get('version')},"
                  f" into {info.get('install-location')}; parts: {' '.join(parts)}")
            for path, mode, uid, gid, _, data in payload:
                print(f"{mode:06o} {uid}/{gid} {len(data):>8} {path}")
        else:
            install(args)
    except Refused as refused:
        print(f"flat_package: {getattr(args, 'package', None) or args.out}: {refused}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
