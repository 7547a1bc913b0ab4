// The simulated Mac's kernel and dyld for x86-64 Mach-O executables: starts
// the very file that a Mac would start, on Linux, under the loading rules of
// the scenario's release, or refuses it with that release's words.
//
//   macho-loader [--release R] PATH [ARGV0 [ARG...]]
//
// The release is uname()'s (in the simulated Mac, the scenario's), or R.
// sim/darwin_exec.cpp starts this in place of any Mach-O that a process of the
// simulated Mac executes; no program of the host is started through it.
//
// What it does, in a Mac's order:
// - the kernel's rule: no thread command the release knows (LC_UNIXTHREAD;
//   from 10.8 on LC_MAIN too) is "Bad executable (or shared library)", as
//   the Mac's shell reports the exec's EBADEXEC, status 126;
// - dyld's: a required load command the release's dyld does not know, a
//   library other than libSystem, an import libSystem lacks or gained only
//   in a later release: dyld's message, then its abort;
// - the segments mapped at a slide (the binary is position-independent),
//   rebased, every bind applied and every lazy pointer bound now; an import
//   libSystem lacks that is bound lazily fails when it is first called, as
//   dyld's lazy binding would;
// - Darwin's ABI where it differs from glibc's: uname()'s record of 5 x 256
//   bytes, the signal numbers, __stdoutp, __stack_chk_guard;
// - the start: for LC_UNIXTHREAD, the kernel's stack (argc, argv, envp,
//   apple strings) and a jump to rip plus the slide; for LC_MAIN,
//   main(argc, argv, envp, apple), then exit() with its result.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// glibc's, declared in no header.
extern "C" [[noreturn]] void __stack_chk_fail(); // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace {

// Mach-O constants, as <mach-o/loader.h> defines them (not included: the
// host has no such header).
constexpr uint32_t mh_magic_64 = 0xfeedfacf;
constexpr uint32_t fat_magic = 0xcafebabe;
constexpr uint32_t cpu_type_x86_64 = 0x01000007;
constexpr uint32_t mh_execute = 0x2;
constexpr uint32_t lc_req_dyld = 0x80000000;
constexpr uint32_t lc_unixthread = 0x5;
constexpr uint32_t lc_load_dylib = 0xc;
constexpr uint32_t lc_segment_64 = 0x19;
constexpr uint32_t lc_version_min_macosx = 0x24;
constexpr uint32_t lc_load_weak_dylib = 0x80000018;
constexpr uint32_t lc_rpath = 0x8000001c;
constexpr uint32_t lc_reexport_dylib = 0x8000001f;
constexpr uint32_t lc_dyld_info = 0x22;
constexpr uint32_t lc_dyld_info_only = 0x80000022;
constexpr uint32_t lc_load_upward_dylib = 0x80000023;
constexpr uint32_t lc_main = 0x80000028;
constexpr uint32_t x86_thread_state64 = 4;
constexpr uint32_t x86_thread_state64_count = 42;
constexpr int rip_index = 16;
constexpr const char* libsystem = "/usr/lib/libSystem.B.dylib";

const char* exe_path = "";
int kernel_major = 0;
char release_text[256];

[[noreturn]] void kernel_refuses(const char* reason)
{
    // What the Mac's /bin/sh prints when execve fails with EBADEXEC or
    // EBADARCH; Linux's errno of the same numbers means something else.
    std::fprintf(stderr, "sh: %s: %s\n", exe_path, reason);
    std::exit(126);
}

// dyld's own words are printf formats, as in dyld.
[[noreturn]] void dyld_halts(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void dyld_halts(const char* format, ...) // NOLINT(cert-dcl50-cpp)
{
    std::fputs("dyld: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

[[noreturn]] void loader_fails(const char* what)
{
    std::fprintf(stderr, "macho-loader: %s: %s\n", exe_path, what);
    std::exit(125);
}

// The required load commands each release's dyld knows: dyld-132 (10.6)
// the first four, dyld-195 (10.7) upward dylibs too, dyld-210 (10.8) and
// later LC_MAIN too.
bool dyld_knows(uint32_t cmd)
{
    switch (cmd) {
    case lc_load_weak_dylib:
    case lc_rpath:
    case lc_reexport_dylib:
    case lc_dyld_info_only:
        return true;
    case lc_load_upward_dylib:
        return kernel_major >= 11;
    case lc_main:
        return kernel_major >= 12;
    default:
        return false;
    }
}

// ---- Darwin's ABI, where glibc's differs ----

// Darwin's signal numbers, 1 to 31, as Linux numbers (0: none on Linux).
constexpr int linux_signal_of[32] = {0,  1,  2,  3,  4,  5,  6,  0,  8,  9,  7,  11, 31, 13, 14, 15,
                                     23, 19, 20, 18, 17, 21, 22, 29, 24, 25, 26, 27, 28, 0,  10, 12};
using handler_t = void (*)(int);
handler_t darwin_handlers[32];

int darwin_signal_of(int linux_signal)
{
    for (int darwin = 1; darwin < 32; ++darwin)
        if (linux_signal_of[darwin] == linux_signal)
            return darwin;
    return 0;
}

void dispatch_signal(int linux_signal)
{
    const int darwin = darwin_signal_of(linux_signal);
    if (darwin != 0 && darwin_handlers[darwin] != nullptr)
        darwin_handlers[darwin](darwin);
}

extern "C" handler_t darwin_signal(int darwin, handler_t handler)
{
    if (darwin <= 0 || darwin >= 32 || linux_signal_of[darwin] == 0) {
        errno = EINVAL;
        return SIG_ERR;
    }
    const bool plain = handler == SIG_DFL || handler == SIG_IGN;
    handler_t previous = std::signal(linux_signal_of[darwin], plain ? handler : dispatch_signal);
    if (previous == SIG_ERR)
        return SIG_ERR;
    if (previous == dispatch_signal)
        previous = darwin_handlers[darwin];
    darwin_handlers[darwin] = plain ? nullptr : handler;
    return previous;
}

// Darwin's struct utsname: sysname, nodename, release, version, machine,
// 256 bytes each.
constexpr size_t darwin_name_length = 256;

extern "C" int darwin_uname(char* record)
{
    struct utsname linux_record {};
    if (::uname(&linux_record) != 0)
        return -1;
    std::memset(record, 0, 5 * darwin_name_length);
    const char* fields[5] = {"Darwin", linux_record.nodename, release_text, nullptr, "x86_64"};
    char version[darwin_name_length + 64];
    std::snprintf(version, sizeof version, "Darwin Kernel Version %s: simulated; root:xnu/RELEASE_X86_64",
                  release_text);
    fields[3] = version;
    for (int k = 0; k < 5; ++k)
        std::strncpy(record + size_t(k) * darwin_name_length, fields[k], darwin_name_length - 1);
    return 0;
}

FILE* darwin_stdoutp;
// Darwin code keeps its stack canary in ___stack_chk_guard, which glibc does
// not export (its own lives in the thread control block): the loader's own.
uintptr_t darwin_stack_chk_guard;

[[noreturn]] void stub_binder_called()
{
    dyld_halts("lazy symbol binding failed: dyld_stub_binder was called, but the simulated dyld binds "
               "every lazy pointer at load");
}

extern "C" void darwin_bzero(void* where, size_t size)
{
    std::memset(where, 0, size);
}

// What libSystem exports that a binary of the tool's may import, with the
// kernel major of the first release that has it (10: OS X 10.6).
struct export_entry {
    const char* name;
    int first_major;
    void* address;
};

#define FUNCTION(f) (reinterpret_cast<void*>(&(f)))
const export_entry libsystem_exports[] = {
    {"___bzero", 10, FUNCTION(darwin_bzero)},
    {"___stack_chk_fail", 10, FUNCTION(__stack_chk_fail)},
    {"___stack_chk_guard", 10, &darwin_stack_chk_guard},
    {"___stdoutp", 10, &darwin_stdoutp},
    {"_chdir", 10, FUNCTION(chdir)},
    {"_exit", 10, FUNCTION(exit)},
    {"_fflush", 10, FUNCTION(fflush)},
    {"_fputs", 10, FUNCTION(fputs)},
    {"_printf", 10, FUNCTION(printf)},
    {"_putenv", 10, FUNCTION(putenv)},
    {"_puts", 10, FUNCTION(puts)},
    {"_signal", 10, FUNCTION(darwin_signal)},
    {"_strtol", 10, FUNCTION(strtol)},
    {"_system", 10, FUNCTION(system)},
    {"_uname", 10, FUNCTION(darwin_uname)},
    {"_strlen", 10, FUNCTION(strlen)},
    {"_strnlen", 11, FUNCTION(strnlen)},       // OS X 10.7
    {"_getentropy", 16, FUNCTION(getentropy)}, // macOS 10.12
    {"dyld_stub_binder", 10, FUNCTION(stub_binder_called)},
};
#undef FUNCTION

const export_entry* find_export(const char* name)
{
    for (const export_entry& entry : libsystem_exports)
        if (std::strcmp(entry.name, name) == 0)
            return &entry;
    return nullptr;
}

// ---- the file ----

struct image {
    const uint8_t* bytes;
    size_t size;
    uint32_t ncmds;
    uint32_t sizeofcmds;
};

template <typename T> T read_at(const image& file, size_t offset)
{
    if (offset + sizeof(T) > file.size)
        loader_fails("truncated Mach-O");
    T value;
    std::memcpy(&value, file.bytes + offset, sizeof value);
    return value;
}

uint32_t big_endian(uint32_t value)
{
    return __builtin_bswap32(value);
}

// The x86-64 slice of a universal file, or the thin file itself.
image thin_image(const uint8_t* bytes, size_t size)
{
    image file{bytes, size, 0, 0};
    if (size >= 8 && big_endian(read_at<uint32_t>(file, 0)) == fat_magic) {
        const uint32_t count = big_endian(read_at<uint32_t>(file, 4));
        for (uint32_t k = 0; k < count; ++k) {
            const size_t arch = 8 + 20 * size_t{k};
            if (big_endian(read_at<uint32_t>(file, arch)) != cpu_type_x86_64)
                continue;
            const uint32_t offset = big_endian(read_at<uint32_t>(file, arch + 8));
            const uint32_t length = big_endian(read_at<uint32_t>(file, arch + 12));
            if (size_t{offset} + length > size)
                kernel_refuses("Bad executable (or shared library)");
            return thin_image(bytes + offset, length);
        }
        kernel_refuses("Bad CPU type in executable");
    }
    if (size < 32 || read_at<uint32_t>(file, 0) != mh_magic_64)
        kernel_refuses("Bad executable (or shared library)");
    if (read_at<uint32_t>(file, 4) != cpu_type_x86_64)
        kernel_refuses("Bad CPU type in executable");
    if (read_at<uint32_t>(file, 12) != mh_execute)
        kernel_refuses("Bad executable (or shared library)");
    file.ncmds = read_at<uint32_t>(file, 16);
    file.sizeofcmds = read_at<uint32_t>(file, 20);
    if (32 + size_t{file.sizeofcmds} > size)
        kernel_refuses("Bad executable (or shared library)");
    return file;
}

// Calls each(cmd, offset, cmdsize) for every load command.
template <typename F> void for_each_command(const image& file, F each)
{
    size_t offset = 32;
    for (uint32_t k = 0; k < file.ncmds; ++k) {
        const auto cmd = read_at<uint32_t>(file, offset);
        const auto cmdsize = read_at<uint32_t>(file, offset + 4);
        if (cmdsize < 8 || offset + cmdsize > 32 + size_t{file.sizeofcmds})
            kernel_refuses("Bad executable (or shared library)");
        each(cmd, offset, cmdsize);
        offset += cmdsize;
    }
}

struct segment {
    uint64_t vmaddr, vmsize, fileoff, filesize;
    uint32_t initprot;
};

struct loaded {
    uint8_t* base = nullptr;
    int64_t slide = 0;
    segment segments[16]{};
    int segment_count = 0;
    uint64_t text_vmaddr = 0;
    bool has_unixthread = false, has_main = false;
    uint64_t rip = 0, entryoff = 0;
    uint32_t version_min = 0;
    uint32_t rebase_off = 0, rebase_size = 0, bind_off = 0, bind_size = 0, lazy_off = 0, lazy_size = 0;
    const char* dylibs[16]{};
    int dylib_count = 0;
};

void read_commands(const image& file, loaded& l)
{
    for_each_command(file, [&](uint32_t cmd, size_t at, uint32_t cmdsize) {
        switch (cmd) {
        case lc_segment_64: {
            if (l.segment_count == 16)
                loader_fails("more than 16 segments");
            segment& s = l.segments[l.segment_count++];
            s.vmaddr = read_at<uint64_t>(file, at + 24);
            s.vmsize = read_at<uint64_t>(file, at + 32);
            s.fileoff = read_at<uint64_t>(file, at + 40);
            s.filesize = read_at<uint64_t>(file, at + 48);
            s.initprot = read_at<uint32_t>(file, at + 60);
            if (std::memcmp(file.bytes + at + 8, "__TEXT\0\0\0\0\0\0\0\0\0\0", 16) == 0)
                l.text_vmaddr = s.vmaddr;
            break;
        }
        case lc_unixthread:
            if (read_at<uint32_t>(file, at + 8) == x86_thread_state64 &&
                read_at<uint32_t>(file, at + 12) == x86_thread_state64_count && cmdsize >= 16 + 168) {
                l.has_unixthread = true;
                l.rip = read_at<uint64_t>(file, at + 16 + size_t{8} * rip_index);
            }
            break;
        case lc_main:
            l.has_main = true;
            l.entryoff = read_at<uint64_t>(file, at + 8);
            break;
        case lc_version_min_macosx:
            l.version_min = read_at<uint32_t>(file, at + 8);
            break;
        case lc_dyld_info:
        case lc_dyld_info_only:
            l.rebase_off = read_at<uint32_t>(file, at + 8);
            l.rebase_size = read_at<uint32_t>(file, at + 12);
            l.bind_off = read_at<uint32_t>(file, at + 16);
            l.bind_size = read_at<uint32_t>(file, at + 20);
            l.lazy_off = read_at<uint32_t>(file, at + 32);
            l.lazy_size = read_at<uint32_t>(file, at + 36);
            break;
        case lc_load_dylib:
        case lc_load_weak_dylib:
        case lc_reexport_dylib:
        case lc_load_upward_dylib: {
            const auto name = read_at<uint32_t>(file, at + 8);
            if (name >= cmdsize || l.dylib_count == 16)
                loader_fails("bad dylib command");
            l.dylibs[l.dylib_count++] = reinterpret_cast<const char*>(file.bytes + at + name);
            break;
        }
        default:
            break;
        }
    });
}

// The kernel's check, then dyld's, of the load commands.
void check_commands(const image& file, const loaded& l)
{
    const bool startable = l.has_unixthread || (kernel_major >= 12 && l.has_main);
    if (!startable)
        kernel_refuses("Bad executable (or shared library)");
    for_each_command(file, [&](uint32_t cmd, size_t, uint32_t) {
        if ((cmd & lc_req_dyld) == 0 || dyld_knows(cmd))
            return;
        const uint32_t running = (uint32_t{10} << 16) | (static_cast<uint32_t>(kernel_major - 4) << 8);
        if (kernel_major >= 12 && l.version_min > running)
            dyld_halts("cannot load '%s' because it was built for OS version %u.%u (which is newer than running OS)",
                       exe_path, l.version_min >> 16, (l.version_min >> 8) & 0xff);
        dyld_halts("unknown required load command 0x%08X", cmd);
    });
    for (int k = 0; k < l.dylib_count; ++k)
        if (std::strcmp(l.dylibs[k], libsystem) != 0)
            dyld_halts("Library not loaded: %s\n  Referenced from: %s\n  Reason: image not found", l.dylibs[k],
                       exe_path);
}

void map_segments(const image& file, loaded& l)
{
    uint64_t low = UINT64_MAX;
    uint64_t high = 0;
    for (int k = 0; k < l.segment_count; ++k) {
        const segment& s = l.segments[k];
        if (s.initprot == 0 && s.filesize == 0)
            continue; // __PAGEZERO
        low = s.vmaddr < low ? s.vmaddr : low;
        high = s.vmaddr + s.vmsize > high ? s.vmaddr + s.vmsize : high;
    }
    if (low >= high)
        loader_fails("no segment to map");
    void* base = mmap(nullptr, high - low, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        loader_fails("cannot map the segments");
    l.base = static_cast<uint8_t*>(base);
    l.slide = static_cast<int64_t>(reinterpret_cast<uintptr_t>(base) - low);
    for (int k = 0; k < l.segment_count; ++k) {
        const segment& s = l.segments[k];
        if (s.filesize == 0)
            continue;
        if (s.fileoff + s.filesize > file.size || s.filesize > s.vmsize)
            loader_fails("a segment runs past the end of the file");
        std::memcpy(l.base + (s.vmaddr - low), file.bytes + s.fileoff, s.filesize);
    }
}

uint8_t* at_address(const loaded& l, uint64_t vmaddr)
{
    return reinterpret_cast<uint8_t*>(vmaddr + static_cast<uint64_t>(l.slide)); // NOLINT(performance-no-int-to-ptr)
}

uint64_t uleb(const uint8_t*& p, const uint8_t* end)
{
    uint64_t value = 0;
    int shift = 0;
    while (p < end) {
        const uint8_t byte = *p++;
        value |= uint64_t{byte & 0x7FU} << shift;
        shift += 7;
        if ((byte & 0x80) == 0)
            return value;
    }
    loader_fails("truncated opcode stream");
}

int64_t sleb(const uint8_t*& p, const uint8_t* end)
{
    int64_t value = 0;
    int shift = 0;
    uint8_t byte = 0;
    do {
        if (p == end)
            loader_fails("truncated opcode stream");
        byte = *p++;
        value |= static_cast<int64_t>(uint64_t{byte & 0x7FU} << shift);
        shift += 7;
    } while ((byte & 0x80) != 0);
    if (shift < 64 && (byte & 0x40) != 0)
        value = static_cast<int64_t>(static_cast<uint64_t>(value) | ~((uint64_t{1} << shift) - 1));
    return value;
}

uint64_t segment_address(const loaded& l, uint64_t index, uint64_t offset)
{
    if (index >= static_cast<uint64_t>(l.segment_count) || offset >= l.segments[index].vmsize)
        loader_fails("a fixup outside its segment");
    return l.segments[index].vmaddr + offset;
}

void rebase(const image& file, const loaded& l)
{
    const uint8_t* p = file.bytes + l.rebase_off;
    const uint8_t* end = p + l.rebase_size;
    uint64_t address = 0;
    auto apply = [&]() {
        uint64_t value;
        std::memcpy(&value, at_address(l, address), sizeof value);
        value += static_cast<uint64_t>(l.slide);
        std::memcpy(at_address(l, address), &value, sizeof value);
        address += 8;
    };
    while (p < end) {
        const uint8_t opcode = *p & 0xf0;
        const uint8_t immediate = *p & 0x0f;
        ++p;
        switch (opcode) {
        case 0x00: // REBASE_OPCODE_DONE
            return;
        case 0x10: // SET_TYPE_IMM
            if (immediate != 1)
                loader_fails("a rebase of a type other than pointer");
            break;
        case 0x20: // SET_SEGMENT_AND_OFFSET_ULEB
            address = segment_address(l, immediate, uleb(p, end));
            break;
        case 0x30: // ADD_ADDR_ULEB
            address += uleb(p, end);
            break;
        case 0x40: // ADD_ADDR_IMM_SCALED
            address += uint64_t{immediate} * 8;
            break;
        case 0x50: // DO_REBASE_IMM_TIMES
            for (int k = 0; k < immediate; ++k)
                apply();
            break;
        case 0x60: { // DO_REBASE_ULEB_TIMES
            const uint64_t count = uleb(p, end);
            for (uint64_t k = 0; k < count; ++k)
                apply();
            break;
        }
        case 0x70: // DO_REBASE_ADD_ADDR_ULEB
            apply();
            address += uleb(p, end);
            break;
        case 0x80: { // DO_REBASE_ULEB_TIMES_SKIPPING_ULEB
            const uint64_t count = uleb(p, end);
            const uint64_t skip = uleb(p, end);
            for (uint64_t k = 0; k < count; ++k) {
                apply();
                address += skip;
            }
            break;
        }
        default:
            loader_fails("an unknown rebase opcode");
        }
    }
}

// An import that libSystem lacks, bound lazily: dyld would fail at its first
// call. Each gets a small trampoline that says which.
const char* missing_lazy[64];
int missing_lazy_count = 0;
uint8_t* trampolines = nullptr;

[[noreturn]] void lazy_missing(int index)
{
    dyld_halts("lazy symbol binding failed: Symbol not found: %s\n  Referenced from: %s\n  Expected in: %s",
               missing_lazy[index], exe_path, libsystem);
}

void* trampoline_for(const char* name)
{
    if (trampolines == nullptr) {
        void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            loader_fails("cannot map trampolines");
        trampolines = static_cast<uint8_t*>(page);
    }
    if (missing_lazy_count == 64)
        loader_fails("too many missing imports");
    const int index = missing_lazy_count++;
    missing_lazy[index] = name;
    // mov $index, %edi; movabs $lazy_missing, %rax; jmp *%rax
    uint8_t* code = trampolines + 32 * static_cast<std::ptrdiff_t>(index);
    const auto immediate = static_cast<uint32_t>(index);
    const auto target = reinterpret_cast<uint64_t>(&lazy_missing);
    code[0] = 0xbf;
    std::memcpy(code + 1, &immediate, 4);
    code[5] = 0x48;
    code[6] = 0xb8;
    std::memcpy(code + 7, &target, 8);
    code[15] = 0xff;
    code[16] = 0xe0;
    return code;
}

void* resolve(const char* name, int64_t ordinal, bool weak, bool lazy)
{
    // Ordinal 1 is the first library, libSystem (checked to be the only
    // one); -2 is a flat lookup, which finds the same.
    if (ordinal != 1 && ordinal != -2)
        loader_fails("an import from another image than libSystem");
    const export_entry* entry = find_export(name);
    if (entry != nullptr && entry->first_major <= kernel_major)
        return entry->address;
    if (weak)
        return nullptr;
    if (lazy)
        return trampoline_for(name);
    dyld_halts("Symbol not found: %s\n  Referenced from: %s\n  Expected in: %s", name, exe_path, libsystem);
}

// The bind opcodes; the lazy ones are a run of such streams, each ended by
// BIND_OPCODE_DONE, all bound now.
void bind(const image& file, const loaded& l, uint32_t off, uint32_t size, bool lazy)
{
    const uint8_t* p = file.bytes + off;
    const uint8_t* end = p + size;
    uint64_t address = 0;
    int64_t ordinal = 0;
    int64_t addend = 0;
    const char* name = "";
    bool weak = false;
    auto apply = [&]() {
        const uint64_t value =
            reinterpret_cast<uint64_t>(resolve(name, ordinal, weak, lazy)) + static_cast<uint64_t>(addend);
        std::memcpy(at_address(l, address), &value, sizeof value);
        address += 8;
    };
    while (p < end) {
        const uint8_t opcode = *p & 0xf0;
        const uint8_t immediate = *p & 0x0f;
        ++p;
        switch (opcode) {
        case 0x00: // BIND_OPCODE_DONE
            if (!lazy)
                return;
            break;
        case 0x10: // SET_DYLIB_ORDINAL_IMM
            ordinal = immediate;
            break;
        case 0x20: // SET_DYLIB_ORDINAL_ULEB
            ordinal = static_cast<int64_t>(uleb(p, end));
            break;
        case 0x30: // SET_DYLIB_SPECIAL_IMM
            ordinal = immediate == 0 ? 0 : static_cast<int8_t>(0xf0 | immediate);
            break;
        case 0x40: // SET_SYMBOL_TRAILING_FLAGS_IMM
            name = reinterpret_cast<const char*>(p);
            weak = (immediate & 0x1) != 0;
            while (p < end && *p != 0)
                ++p;
            if (p == end)
                loader_fails("truncated symbol name");
            ++p;
            break;
        case 0x50: // SET_TYPE_IMM
            if (immediate != 1)
                loader_fails("a bind of a type other than pointer");
            break;
        case 0x60: // SET_ADDEND_SLEB
            addend = sleb(p, end);
            break;
        case 0x70: // SET_SEGMENT_AND_OFFSET_ULEB
            address = segment_address(l, immediate, uleb(p, end));
            break;
        case 0x80: // ADD_ADDR_ULEB
            address += uleb(p, end);
            break;
        case 0x90: // DO_BIND
            apply();
            break;
        case 0xa0: // DO_BIND_ADD_ADDR_ULEB
            apply();
            address += uleb(p, end);
            break;
        case 0xb0: // DO_BIND_ADD_ADDR_IMM_SCALED
            apply();
            address += uint64_t{immediate} * 8;
            break;
        case 0xc0: { // DO_BIND_ULEB_TIMES_SKIPPING_ULEB
            const uint64_t count = uleb(p, end);
            const uint64_t skip = uleb(p, end);
            for (uint64_t k = 0; k < count; ++k) {
                apply();
                address += skip;
            }
            break;
        }
        default:
            loader_fails("an unknown bind opcode");
        }
    }
}

void protect(const loaded& l)
{
    for (int k = 0; k < l.segment_count; ++k) {
        const segment& s = l.segments[k];
        if (s.vmsize == 0 || (s.initprot == 0 && s.filesize == 0))
            continue;
        const int prot = ((s.initprot & 1) != 0 ? PROT_READ : 0) | ((s.initprot & 2) != 0 ? PROT_WRITE : 0) |
                         ((s.initprot & 4) != 0 ? PROT_EXEC : 0);
        if (mprotect(at_address(l, s.vmaddr), s.vmsize, prot) != 0)
            loader_fails("cannot protect a segment");
    }
    if (trampolines != nullptr && mprotect(trampolines, 4096, PROT_READ | PROT_EXEC) != 0)
        loader_fails("cannot protect the trampolines");
}

// The kernel's stack at the entry of an LC_UNIXTHREAD executable: argc, argv,
// NULL, envp, NULL, the apple strings, NULL. Only 8-byte alignment is
// promised, and this gives exactly that (rsp = 8 mod 16), so that a start
// routine that does not align the stack itself fails here as it may on a Mac.
[[noreturn]] void start_thread(uint64_t rip, int argc, char** argv, char** apple)
{
    constexpr size_t stack_size = size_t{8} << 20;
    void* stack = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED)
        loader_fails("cannot map a stack");
    size_t envc = 0;
    while (environ[envc] != nullptr)
        ++envc;
    const size_t words = 1 + static_cast<size_t>(argc) + 1 + envc + 1 + 1 + 1;
    uintptr_t top = reinterpret_cast<uintptr_t>(stack) + stack_size - 4096;
    uintptr_t sp = (top - words * 8) & ~uintptr_t{15};
    sp -= 8;
    auto* slot = reinterpret_cast<uint64_t*>(sp); // NOLINT(performance-no-int-to-ptr)
    *slot++ = static_cast<uint64_t>(argc);
    for (int k = 0; k < argc; ++k)
        *slot++ = reinterpret_cast<uint64_t>(argv[k]);
    *slot++ = 0;
    for (size_t k = 0; k < envc; ++k)
        *slot++ = reinterpret_cast<uint64_t>(environ[k]);
    *slot++ = 0;
    *slot++ = reinterpret_cast<uint64_t>(apple[0]);
    *slot = 0;
    std::fflush(nullptr);
    // rip in rax: any other register the compiler chose could be rbp, which
    // is zeroed (the end of the frame chain) before the jump.
    __asm__ volatile("movq %0, %%rsp\n\t"
                     "xorl %%ebp, %%ebp\n\t"
                     "jmpq *%%rax\n\t"
                     :
                     : "r"(sp), "a"(rip)
                     : "memory");
    __builtin_unreachable();
}

void read_release(const char* given)
{
    if (given != nullptr) {
        std::snprintf(release_text, sizeof release_text, "%s", given);
    } else {
        // The kernel knows its release even where the scenario makes the
        // uname() of programs fail: then from the simulated kernel's record.
        struct utsname record {};
        if (::uname(&record) == 0) {
            std::snprintf(release_text, sizeof release_text, "%s", record.release);
        } else {
            const int fd = open("/.sim/kernel/release", O_RDONLY | O_CLOEXEC);
            const ssize_t length = fd < 0 ? -1 : read(fd, release_text, sizeof release_text - 1);
            if (fd >= 0)
                close(fd);
            if (length <= 0)
                loader_fails("uname failed, and the simulated kernel has no release");
            release_text[std::strcspn(release_text, "\n")] = '\0';
        }
    }
    kernel_major = static_cast<int>(std::strtol(release_text, nullptr, 10));
}

const uint8_t* read_file(const char* path, size_t& size)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::fprintf(stderr, "sh: %s: %s\n", path, std::strerror(errno));
        std::exit(126);
    }
    size = static_cast<size_t>(st.st_size);
    void* bytes = mmap(nullptr, size ? size : 1, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (bytes == MAP_FAILED)
        loader_fails("cannot read the file");
    return static_cast<const uint8_t*>(bytes);
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    const char* release = nullptr;
    if (argc > 2 && std::strcmp(argv[1], "--release") == 0) {
        release = argv[2];
        first = 3;
    }
    if (argc <= first) {
        std::fputs("usage: macho-loader [--release R] PATH [ARGV0 [ARG...]]\n", stderr);
        return 2;
    }
    exe_path = argv[first];
    char** program_argv = argc > first + 1 ? argv + first + 1 : argv + first;
    const int program_argc = argc - static_cast<int>(program_argv - argv);
    read_release(release);

    size_t size = 0;
    const uint8_t* bytes = read_file(exe_path, size);
    const image file = thin_image(bytes, size);
    loaded l;
    read_commands(file, l);
    check_commands(file, l);
    map_segments(file, l);
    darwin_stdoutp = stdout;
    darwin_stack_chk_guard = 0x00E5A5C0FFEE5A11U ^ static_cast<uintptr_t>(getpid());
    rebase(file, l);
    bind(file, l, l.bind_off, l.bind_size, false);
    bind(file, l, l.lazy_off, l.lazy_size, true);
    protect(l);

    static char executable_path[4096];
    std::snprintf(executable_path, sizeof executable_path, "executable_path=%s", exe_path);
    char* apple[] = {executable_path, nullptr};
    if (l.has_main && kernel_major >= 12) {
        using main_t = int (*)(int, char**, char**, char**);
        const auto entry = reinterpret_cast<main_t>(at_address(l, l.text_vmaddr + l.entryoff));
        std::exit(entry(program_argc, program_argv, environ, apple));
    }
    start_thread(l.rip + static_cast<uint64_t>(l.slide), program_argc, program_argv, apple);
}
