// The simulated Mac's kernel and dyld for x86-64 Mach-O executables: starts
// the very file that a Mac would start, on Linux, under the loading rules of
// the scenario's release, or refuses it with that release's words.
//
//   macho-loader [--release R] PATH [ARGV0 [ARG...]]
//
// The release is uname()'s (in the simulated Mac, the scenario's), or R.
// sim/loader/darwin_exec.cpp starts this in place of any Mach-O that a process of the
// simulated Mac executes; no program of the host is started through it.
//
// What it does, in a Mac's order (sim/README.md gives each rule with its
// releases and its source):
// - the kernel's rules (xnu's mach_loader.c): up to 10.9 as the Mac's sh
//   reports the exec's errno (126, or 127 for ENOENT); from 10.10 a refusal
//   inside load_machfile kills the process (SIGKILL, 137 in sh) with
//   nothing said;
// - dyld's: a required load command the release's dyld does not know, a
//   library other than libSystem, an import libSystem lacks or gained only
//   in a later release: dyld's message, then its halt (int3, SIGTRAP, to
//   10.11; abort_with_payload, SIGABRT, from 10.12);
// - the segments mapped at a slide (the binary is position-independent),
//   rebased and every bind applied; lazy pointers are left to the
//   program's own __stub_helper, which calls a dyld_stub_binder of the
//   loader's at the first call of each, as dyld's does: it saves the
//   argument registers with movdqa, which faults where the caller left the
//   stack misaligned, and an import libSystem lacks fails there;
// - Darwin's ABI where it differs from glibc's: uname()'s record of 5 x 256
//   bytes, the signal numbers, __stdoutp, __stack_chk_guard;
// - the start: for LC_UNIXTHREAD, the kernel's stack as
//   exec_copyout_strings lays it (the strings, then argc, argv, envp and
//   the apple pointers below them, so that rsp is 8-aligned and which half
//   of 16 it is follows from the strings' sizes) and a jump to rip plus the
//   slide; for LC_MAIN, main(argc, argv, envp, apple), then exit() with its
//   result.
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
constexpr uint32_t lc_build_version = 0x32;
constexpr uint32_t lc_dyld_exports_trie = 0x80000033;
constexpr uint32_t lc_dyld_chained_fixups = 0x80000034;
constexpr uint32_t x86_thread_state64 = 4;
constexpr uint32_t x86_thread_state64_count = 42;
constexpr int rip_index = 16;
constexpr const char* libsystem = "/usr/lib/libSystem.B.dylib";

const char* exe_path = "";
int kernel_major = 0;
char release_text[256];

[[noreturn]] void kernel_refuses(const char* reason, int status = 126)
{
    // What the Mac's /bin/sh prints when execve fails with EBADEXEC,
    // EBADMACHO, EBADARCH or ENOMEM (126), or ENOENT (127); Linux's errno
    // of the same numbers means something else.
    std::fprintf(stderr, "sh: %s: %s\n", exe_path, reason);
    std::exit(status);
}

// What load_machfile returns when it fails, as exec_mach_imgact turns it
// into an errno (kern_exec.c, load_return_to_errno).
enum class load_return { badmacho, failure, nospace, enoent };

// Set once exec_mach_imgact's own checks of the header have passed and
// load_machfile reads the file.
bool in_load_machfile = false;

// A refusal inside load_machfile. From xnu-2782 (10.10) exec_mach_imgact
// goes to badtoolate, which for an execve (not posix_spawn) sends the
// process SIGKILL and returns 0: nothing is said, and the shell sees the
// child killed by signal 9 (status 137). Up to xnu-2422 (10.9) the errno
// comes back to the shell.
[[noreturn]] void load_fails(load_return why)
{
    if (kernel_major >= 14) {
        std::fflush(nullptr);
        std::raise(SIGKILL);
    }
    switch (why) {
    case load_return::badmacho:
        kernel_refuses("Malformed Mach-o file");
    case load_return::nospace:
        kernel_refuses("Cannot allocate memory");
    case load_return::enoent:
        kernel_refuses("No such file or directory", 127);
    case load_return::failure:
        break;
    }
    kernel_refuses("Bad executable (or shared library)");
}

// How dyld's halt ends the process: dyld_fatal_error is an int3 (SIGTRAP,
// status 133) in dyld-132 to dyld-360 (10.6 to 10.11), and from dyld-421
// (10.12) abort_with_payload, which the kernel ends with SIGABRT (134).
[[noreturn]] void dyld_fatal_error()
{
    std::fflush(stderr);
    if (kernel_major <= 15) {
        __asm__ volatile("int3");
        std::_Exit(133); // not reached: SIGTRAP's default ends the process
    }
    std::abort();
}

// dyld's own words are printf formats, as in dyld; halt() prints
// "dyld: MESSAGE" and a line end.
[[noreturn]] void dyld_halts(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void dyld_halts(const char* format, ...) // NOLINT(cert-dcl50-cpp)
{
    std::fputs("dyld: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    dyld_fatal_error();
}

// The main executable's path as dyld names it: a relative one made
// absolute with the working folder, "/" and the path (dyld's _main).
char absolute_exe_path[8192];

[[noreturn]] void loader_fails(const char* what)
{
    std::fprintf(stderr, "macho-loader: %s: %s\n", exe_path, what);
    std::exit(125);
}

// The required load commands each release's dyld knows: dyld-132 (10.6)
// the first four, dyld-195 (10.7) upward dylibs too, dyld-210 (10.8) and
// later LC_MAIN too, dyld-732 (10.15) the exports trie and chained fixups.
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
    case lc_dyld_exports_trie:
    case lc_dyld_chained_fixups:
        return kernel_major >= 19;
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

// dyld_stub_binder, as dyld's (dyld_stub_binder.s, x86-64): the program's
// __stub_helper has pushed the lazy binding info's offset, then the
// address of its __dyld_private; the argument registers are saved (the
// vector ones with movdqa, which needs the 16-byte alignment that a caller
// keeps, and faults without it), the pointer is bound, and the target is
// jumped to with the caller's arguments and return address.
extern "C" uintptr_t tovi_fast_bind(uintptr_t* dyld_private, uintptr_t lazy_offset);
extern "C" void tovi_stub_binder();
__asm__(".text\n"
        ".globl tovi_stub_binder\n"
        ".type tovi_stub_binder, @function\n"
        "tovi_stub_binder:\n"
        "    pushq %rbp\n"
        "    movq %rsp, %rbp\n"
        "    subq $0xC0, %rsp\n"
        "    movq %rdi, 0x00(%rsp)\n"
        "    movq %rsi, 0x08(%rsp)\n"
        "    movq %rdx, 0x10(%rsp)\n"
        "    movq %rcx, 0x18(%rsp)\n"
        "    movq %r8, 0x20(%rsp)\n"
        "    movq %r9, 0x28(%rsp)\n"
        "    movq %rax, 0x30(%rsp)\n"
        "    movdqa %xmm0, 0x40(%rsp)\n"
        "    movdqa %xmm1, 0x50(%rsp)\n"
        "    movdqa %xmm2, 0x60(%rsp)\n"
        "    movdqa %xmm3, 0x70(%rsp)\n"
        "    movdqa %xmm4, 0x80(%rsp)\n"
        "    movdqa %xmm5, 0x90(%rsp)\n"
        "    movdqa %xmm6, 0xA0(%rsp)\n"
        "    movdqa %xmm7, 0xB0(%rsp)\n"
        "    movq 8(%rbp), %rdi\n"  // the image's __dyld_private
        "    movq 16(%rbp), %rsi\n" // the lazy binding info's offset
        "    call tovi_fast_bind\n"
        "    movq %rax, %r11\n"
        "    movdqa 0x40(%rsp), %xmm0\n"
        "    movdqa 0x50(%rsp), %xmm1\n"
        "    movdqa 0x60(%rsp), %xmm2\n"
        "    movdqa 0x70(%rsp), %xmm3\n"
        "    movdqa 0x80(%rsp), %xmm4\n"
        "    movdqa 0x90(%rsp), %xmm5\n"
        "    movdqa 0xA0(%rsp), %xmm6\n"
        "    movdqa 0xB0(%rsp), %xmm7\n"
        "    movq 0x00(%rsp), %rdi\n"
        "    movq 0x08(%rsp), %rsi\n"
        "    movq 0x10(%rsp), %rdx\n"
        "    movq 0x18(%rsp), %rcx\n"
        "    movq 0x20(%rsp), %r8\n"
        "    movq 0x28(%rsp), %r9\n"
        "    movq 0x30(%rsp), %rax\n"
        "    movq %rbp, %rsp\n"
        "    popq %rbp\n"
        "    addq $16, %rsp\n"
        "    jmpq *%r11\n"
        ".size tovi_stub_binder, .-tovi_stub_binder\n");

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
    {"dyld_stub_binder", 10, FUNCTION(tovi_stub_binder)},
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
    if (offset + sizeof(T) > file.size) {
        if (in_load_machfile)
            load_fails(load_return::badmacho);
        kernel_refuses("Malformed Mach-o file");
    }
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
    in_load_machfile = true;
    // parse_machfile: the load commands must lie inside the file.
    if (32 + size_t{file.sizeofcmds} > size)
        load_fails(load_return::badmacho);
    return file;
}

// Calls each(cmd, offset, cmdsize) for every load command.
template <typename F> void for_each_command(const image& file, F each)
{
    size_t offset = 32;
    for (uint32_t k = 0; k < file.ncmds; ++k) {
        const auto cmd = read_at<uint32_t>(file, offset);
        const auto cmdsize = read_at<uint32_t>(file, offset + 4);
        // parse_machfile's prevalidation of each command: LOAD_BADMACHO.
        if (cmdsize < 8 || offset + cmdsize > 32 + size_t{file.sizeofcmds})
            load_fails(load_return::badmacho);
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
    int unixthreads = 0;
    bool has_unixthread = false, has_main = false, has_chained_fixups = false;
    uint32_t build_minos = 0;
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
            ++l.unixthreads;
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
        case lc_build_version:
            l.build_minos = read_at<uint32_t>(file, at + 12);
            break;
        case lc_dyld_chained_fixups:
            l.has_chained_fixups = true;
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

bool entry_in_a_segment(const loaded& l)
{
    for (int k = 0; k < l.segment_count; ++k) {
        const segment& s = l.segments[k];
        if (s.vmsize != 0 && l.rip >= s.vmaddr && l.rip < s.vmaddr + s.vmsize)
            return true;
    }
    return false;
}

// A segment at address 0 of a page or more that no one may access: what
// vm_map_has_hard_pagezero(map, 0x1000) asks of the map.
bool has_hard_pagezero(const loaded& l)
{
    for (int k = 0; k < l.segment_count; ++k) {
        const segment& s = l.segments[k];
        if (s.vmaddr == 0 && s.vmsize >= 0x1000 && s.initprot == 0)
            return true;
    }
    return false;
}

// The kernel's checks of the load commands.
void kernel_checks(const loaded& l)
{
    // xnu's load_unixthread and (from xnu-2050, 10.8) load_main: "already
    // have a thread", LOAD_FAILURE.
    const bool main_known = kernel_major >= 12;
    if (l.unixthreads > 1 || (main_known && l.has_unixthread && l.has_main))
        load_fails(load_return::failure);
    const bool startable = l.has_unixthread || (main_known && l.has_main);
    if (!startable)
        load_fails(load_return::failure);
    // From xnu-1699 (10.7): the thread's entry must be inside a segment.
    if (kernel_major >= 11 && l.has_unixthread && !l.has_main && !entry_in_a_segment(l))
        load_fails(load_return::failure);
    // From xnu-2782 (10.10), for every 64-bit executable.
    if (kernel_major >= 14 && !has_hard_pagezero(l))
        load_fails(load_return::badmacho);
}

// The kernel's checks, then dyld's, of the load commands.
void check_commands(const image& file, const loaded& l)
{
    kernel_checks(l);
    uint32_t unknown = 0;
    for_each_command(file, [&](uint32_t cmd, size_t, uint32_t) {
        if (unknown == 0 && (cmd & lc_req_dyld) != 0 && !dyld_knows(cmd))
            unknown = cmd;
    });
    if (unknown != 0) {
        if (kernel_major < 12)
            dyld_halts("unknown required load command 0x%08X", unknown);
        // dyld-210 on: the first unknown one, with the version the file
        // was built for, never compared with the running release.
        const char* leaf = std::strrchr(exe_path, '/') != nullptr ? std::strrchr(exe_path, '/') + 1 : exe_path;
        const uint32_t built_for = l.version_min != 0 ? l.version_min : l.build_minos;
        if (built_for != 0)
            dyld_halts("cannot load '%s' because it was built for OS version %u.%u (load command 0x%08X is unknown)",
                       leaf, built_for >> 16, (built_for >> 8) & 0xff, unknown);
        dyld_halts("cannot load '%s' (load command 0x%08X is unknown)", leaf, unknown);
    }
    if (l.has_chained_fixups)
        loader_fails("chained fixups, which 10.15's dyld applies and this loader does not");
    for (int k = 0; k < l.dylib_count; ++k)
        if (std::strcmp(l.dylibs[k], libsystem) != 0)
            dyld_halts("Library not loaded: %s\n  Referenced from: %s\n  Reason: image not found", l.dylibs[k],
                       absolute_exe_path);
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
        // xnu's load_segment: LOAD_BADMACHO, the Mac's sh's "Malformed Mach-o file".
        if (s.fileoff + s.filesize > file.size || s.filesize > s.vmsize)
            load_fails(load_return::badmacho);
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

// dyld's fastBindLazySymbol: the message logged, then halt() with it.
[[noreturn]] void lazy_binding_fails(const char* name)
{
    std::fprintf(stderr,
                 "dyld: lazy symbol binding failed: Symbol not found: %s\n  Referenced from: %s\n  Expected in: %s\n\n",
                 name, absolute_exe_path, libsystem);
    dyld_halts("Symbol not found: %s\n  Referenced from: %s\n  Expected in: %s\n", name, absolute_exe_path, libsystem);
}

[[noreturn]] void lazy_missing(int index)
{
    lazy_binding_fails(missing_lazy[index]);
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

// Lazy pointers are bound at their first call, through the binder; with
// TOVI_LOADER_BIND_AT_LOAD=1 in the loader's environment, all at load (the
// missing ones to a trampoline that fails at the call), to compare.
bool bind_lazily = true;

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
    if (lazy && !bind_lazily)
        return trampoline_for(name);
    if (lazy)
        lazy_binding_fails(name);
    // ImageLoaderMachOCompressed's eachBind adds " in " and the image's path.
    dyld_halts("Symbol not found: %s\n  Referenced from: %s\n  Expected in: %s\n in %s", name, absolute_exe_path,
               libsystem, absolute_exe_path);
}

// The bind opcodes; the lazy ones are a run of such streams, each ended by
// BIND_OPCODE_DONE: all of them at load, or (only_one) the one that starts
// at off, as the binder asks. Returns the last value bound.
uint64_t bind(const image& file, const loaded& l, uint32_t off, uint32_t size, bool lazy, bool only_one = false)
{
    const uint8_t* p = file.bytes + off;
    const uint8_t* end = p + size;
    uint64_t bound = 0;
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
        bound = value;
    };
    while (p < end) {
        const uint8_t opcode = *p & 0xf0;
        const uint8_t immediate = *p & 0x0f;
        ++p;
        switch (opcode) {
        case 0x00: // BIND_OPCODE_DONE
            if (!lazy || only_one)
                return bound;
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
    return bound;
}

// What the binder needs of the image: kept once it is loaded.
const image* the_file = nullptr;
const loaded* the_image = nullptr;

extern "C" uintptr_t tovi_fast_bind(uintptr_t* /*dyld_private*/, uintptr_t lazy_offset)
{
    if (the_image == nullptr || lazy_offset >= the_image->lazy_size)
        dyld_halts("fast lazy binding from unknown image");
    return bind(*the_file, *the_image, the_image->lazy_off + static_cast<uint32_t>(lazy_offset),
                the_image->lazy_size - static_cast<uint32_t>(lazy_offset), true, true);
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

// The kernel's stack at the entry of an LC_UNIXTHREAD executable, as xnu's
// exec_copyout_strings lays it below the stack's top: the string area
// (apple[0]'s string padded to 8 bytes, argv's and envp's strings padded
// together to 8, the other apple strings, here none), then the pointers
// (argv, NULL, envp, NULL, apple, NULL) and argc's slot below them. dyld
// then jumps to the entry with that stack, the argc slot at rsp. So rsp is
// 8-aligned, and which half of 16 it lands on follows from the strings'
// sizes, as on a Mac: a start routine that does not align the stack
// itself fails here for about half of all environments, as it would there.
uintptr_t copy_string(uintptr_t at, const char* text)
{
    const size_t length = std::strlen(text) + 1;
    std::memcpy(reinterpret_cast<char*>(at), text, length); // NOLINT(performance-no-int-to-ptr)
    return at + length;
}

constexpr uintptr_t padded(uintptr_t size)
{
    return (size + 7) & ~uintptr_t{7};
}

[[noreturn]] void start_thread(uint64_t rip, int argc, char** argv, const char* apple0)
{
    constexpr size_t stack_size = size_t{8} << 20;
    void* stack = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED)
        loader_fails("cannot map a stack");
    size_t envc = 0;
    while (environ[envc] != nullptr)
        ++envc;
    // The string area's size first, then the strings at its start.
    uintptr_t strings = padded(std::strlen(apple0) + 1);
    uintptr_t argument_strings = 0;
    for (int k = 0; k < argc; ++k)
        argument_strings += std::strlen(argv[k]) + 1;
    for (size_t k = 0; k < envc; ++k)
        argument_strings += std::strlen(environ[k]) + 1;
    strings += padded(argument_strings);
    const uintptr_t top = reinterpret_cast<uintptr_t>(stack) + stack_size; // a page boundary, as USRSTACK64 is
    const uintptr_t string_area = top - strings;
    const size_t pointers = static_cast<size_t>(argc) + envc + 1 + 3;
    const uintptr_t sp = string_area - pointers * 8 - 8;
    if (strings + pointers * 8 + 8 > stack_size / 2)
        loader_fails("the arguments and environment do not fit the stack");
    auto* slot = reinterpret_cast<uint64_t*>(sp); // NOLINT(performance-no-int-to-ptr)
    *slot++ = static_cast<uint64_t>(argc);
    uintptr_t text = string_area + padded(std::strlen(apple0) + 1);
    for (int k = 0; k < argc; ++k) {
        *slot++ = text;
        text = copy_string(text, argv[k]);
    }
    *slot++ = 0;
    for (size_t k = 0; k < envc; ++k) {
        *slot++ = text;
        text = copy_string(text, environ[k]);
    }
    *slot++ = 0;
    copy_string(string_area, apple0);
    *slot++ = string_area;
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
    // Static: the binder reaches them for as long as the program runs.
    static image file{}; // assigned, not initialised here: no guard, so no libstdc++
    file = thin_image(bytes, size);
    if (exe_path[0] == '/' || getcwd(absolute_exe_path, sizeof absolute_exe_path - 2) == nullptr) {
        std::snprintf(absolute_exe_path, sizeof absolute_exe_path, "%s", exe_path);
    } else {
        const size_t length = std::strlen(absolute_exe_path);
        std::snprintf(absolute_exe_path + length, sizeof absolute_exe_path - length, "/%s", exe_path);
    }
    const char* at_load = std::getenv("TOVI_LOADER_BIND_AT_LOAD");
    bind_lazily = at_load == nullptr || std::strcmp(at_load, "1") != 0;
    static loaded l;
    read_commands(file, l);
    check_commands(file, l);
    map_segments(file, l);
    darwin_stdoutp = stdout;
    darwin_stack_chk_guard = 0x00E5A5C0FFEE5A11U ^ static_cast<uintptr_t>(getpid());
    rebase(file, l);
    static_cast<void>(bind(file, l, l.bind_off, l.bind_size, false));
    the_file = &file;
    the_image = &l;
    if (!bind_lazily)
        static_cast<void>(bind(file, l, l.lazy_off, l.lazy_size, true));
    protect(l);

    // apple[0]: the path as exec was given it, with the "executable_path="
    // key from xnu-3247 (10.11) on.
    static char executable_path[4096];
    std::snprintf(executable_path, sizeof executable_path, "%s%s", kernel_major >= 15 ? "executable_path=" : "",
                  exe_path);
    if (l.has_main && kernel_major >= 12) {
        char* apple[] = {executable_path, nullptr};
        using main_t = int (*)(int, char**, char**, char**);
        const auto entry = reinterpret_cast<main_t>(at_address(l, l.text_vmaddr + l.entryoff));
        std::exit(entry(program_argc, program_argv, environ, apple));
    }
    start_thread(l.rip + static_cast<uint64_t>(l.slide), program_argc, program_argv, executable_path);
}
