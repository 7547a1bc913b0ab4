// The simulated Mac's kernel and dyld for x86-64 Mach-O executables: starts
// the very file that a Mac would start, on Linux, under the loading rules of
// the scenario's release, or refuses it with that release's words.
//
//   macho-loader [--release R] [--random HEX,...] PATH [ARGV0 [ARG...]]
//
// The release is uname()'s (in the simulated Mac, the scenario's), or R.
// The kernel's random values (the apple strings') are getentropy's, after
// the words of /.sim/kernel/random (the scenario's) or of --random.
// sim/loader/darwin_exec.cpp starts this in place of any Mach-O that a process of the
// simulated Mac executes; no program of the host is started through it.
//
// What it does, in a Mac's order (sim/README.md gives each rule with its
// releases and its source):
// - the kernel's rules (xnu's mach_loader.c), in parse_machfile's passes:
//   the thread commands, then the segments (their file ranges, the page
//   zero, overlaps, more file pages than memory pages to 10.10, the
//   entry), then the entry's check and the dylinker, then from 10.10 the
//   hard page zero. Up to 10.9 as the Mac's sh reports the exec's errno
//   (126, or 127 for ENOENT); from 10.10 a refusal inside load_machfile
//   kills the process (SIGKILL, 137 in sh) with nothing said;
// - dyld's: the segment checks of sniffLoadCommands (from 10.11), a
//   required load command the release's dyld does not know, a required
//   library other than libSystem (a weak one is left out), a bad library
//   ordinal, an import libSystem lacks or gained only in a later release
//   (two-level or flat): dyld's message, then its halt (int3, SIGTRAP, to
//   10.11; abort_with_payload, SIGABRT, from 10.12);
// - the segments mapped at a slide (the binary is position-independent),
//   rebased and every bind applied; lazy pointers are left to the
//   program's own __stub_helper, which calls a dyld_stub_binder of the
//   loader's at the first call of each, as the release's dyld's does: it
//   saves the argument registers with movdqa, which faults where the
//   caller left the stack misaligned (10.9's, on a CPU with AVX, with
//   vmovdqu, which does not), and an import libSystem lacks fails there;
// - Darwin's ABI where it differs from glibc's: uname()'s record of 5 x 256
//   bytes, the signal numbers, __stdoutp, __stack_chk_guard; a fault named
//   as xnu names it (SIGBUS for a protection failure off the stack);
// - the start: for LC_UNIXTHREAD, the kernel's stack as
//   exec_copyout_strings lays it (the strings, the release's apple strings
//   among them, then argc, argv, envp and the apple pointers below them,
//   so that rsp is 8-aligned and which half of 16 it is follows from the
//   strings' sizes) and a jump to rip plus the slide; for LC_MAIN,
//   main(argc, argv, envp, apple), then exit() with its result.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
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

#include "apple_strings.h"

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
constexpr uint32_t lc_code_signature = 0x1d;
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
int kernel_minor = 0; // 14.5.0's 5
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

// dyld-239's binder (10.9) where the commpage says the CPU has AVX: the
// vector registers saved whole with vmovdqu, which needs no alignment, so
// a caller's misaligned stack does not fault here. The loader's own C++
// is then called on a 16-byte aligned stack (dyld's is not: what its code
// would do there is not modelled).
extern "C" void tovi_stub_binder_avx();
__asm__(".text\n"
        ".globl tovi_stub_binder_avx\n"
        ".type tovi_stub_binder_avx, @function\n"
        "tovi_stub_binder_avx:\n"
        "    pushq %rbp\n"
        "    movq %rsp, %rbp\n"
        "    subq $320, %rsp\n"
        "    movq %rdi, 0x00(%rsp)\n"
        "    movq %rsi, 0x08(%rsp)\n"
        "    movq %rdx, 0x10(%rsp)\n"
        "    movq %rcx, 0x18(%rsp)\n"
        "    movq %r8, 0x20(%rsp)\n"
        "    movq %r9, 0x28(%rsp)\n"
        "    movq %rax, 0x30(%rsp)\n"
        "    vmovdqu %ymm0, 64(%rsp)\n"
        "    vmovdqu %ymm1, 96(%rsp)\n"
        "    vmovdqu %ymm2, 128(%rsp)\n"
        "    vmovdqu %ymm3, 160(%rsp)\n"
        "    vmovdqu %ymm4, 192(%rsp)\n"
        "    vmovdqu %ymm5, 224(%rsp)\n"
        "    vmovdqu %ymm6, 256(%rsp)\n"
        "    vmovdqu %ymm7, 288(%rsp)\n"
        "    movq 8(%rbp), %rdi\n"
        "    movq 16(%rbp), %rsi\n"
        "    movq %rsp, %rax\n"
        "    andq $-16, %rsp\n"
        "    subq $16, %rsp\n"
        "    movq %rax, 0(%rsp)\n"
        "    call tovi_fast_bind\n"
        "    movq %rax, %r11\n"
        "    movq 0(%rsp), %rsp\n"
        "    vmovdqu 64(%rsp), %ymm0\n"
        "    vmovdqu 96(%rsp), %ymm1\n"
        "    vmovdqu 128(%rsp), %ymm2\n"
        "    vmovdqu 160(%rsp), %ymm3\n"
        "    vmovdqu 192(%rsp), %ymm4\n"
        "    vmovdqu 224(%rsp), %ymm5\n"
        "    vmovdqu 256(%rsp), %ymm6\n"
        "    vmovdqu 288(%rsp), %ymm7\n"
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
        ".size tovi_stub_binder_avx, .-tovi_stub_binder_avx\n");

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

// The binder a release's dyld has: dyld-132 to dyld-210 (10.6 to 10.8)
// save with movdqa, which faults on a misaligned stack; dyld-239 (10.9)
// too, but with vmovdqu where _COMM_PAGE_CPU_CAPABILITIES has kHasAVX1_0
// (here: where the host's CPU has AVX, as __builtin_cpu_supports says);
// from dyld-353 (10.10) it tests the stack first and faults on purpose
// (_stack_not_16_byte_aligned_error: movdqa).
void* export_address(const export_entry& entry)
{
    if (entry.address == reinterpret_cast<void*>(&tovi_stub_binder) && kernel_major == 13 &&
        __builtin_cpu_supports("avx"))
        return reinterpret_cast<void*>(&tovi_stub_binder_avx);
    return entry.address;
}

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
    char name[17];
};

struct dylib {
    const char* path;
    bool weak;  // LC_LOAD_WEAK_DYLIB: dyld starts the program without it
    bool found; // only libSystem is there
};

struct loaded {
    uint8_t* base = nullptr;
    int64_t slide = 0;
    segment segments[16]{};
    int segment_count = 0;
    uint64_t text_vmaddr = 0;
    bool has_main = false, has_chained_fixups = false;
    uint64_t rip = 0, entryoff = 0;
    uint32_t version_min = 0;
    uint32_t sdk = 0; // LC_VERSION_MIN_MACOSX's or LC_BUILD_VERSION's
    uint32_t rebase_off = 0, rebase_size = 0, bind_off = 0, bind_size = 0, lazy_off = 0, lazy_size = 0;
    dylib dylibs[16]{};
    int dylib_count = 0;
    uint32_t signing_off = 0, signing_size = 0; // LC_CODE_SIGNATURE's data
};

constexpr uint64_t page_size = 0x1000;

constexpr uint64_t trunc_page(uint64_t address)
{
    return address & ~(page_size - 1);
}

constexpr uint64_t round_page(uint64_t address)
{
    return (address + page_size - 1) & ~(page_size - 1);
}

// ---- the kernel: load_machfile and parse_machfile, in their order ----

// The kernel's view of the file, as parse_machfile builds it.
struct kernel_result {
    int thread_count = 0;
    bool using_lcmain = false; // LC_MAIN (from 10.8): the entry is dyld's business
    bool validentry = false;
    bool hard_pagezero = false;
    uint64_t entry = 0; // the thread state's rip
    struct range {
        uint64_t start, end;
    } mapped[16]{};
    int mapped_count = 0;
    uint64_t min_offset = 0; // raised by a page zero
    size_t dylinker = 0;     // the LC_LOAD_DYLINKER's offset, 0: none
};

// load_unixthread's walk of a thread command's states (load_threadstack,
// load_threadentry and load_threadstate walk it alike): each is a flavor,
// a count and count words, to the command's end. One that overruns the
// command is LOAD_BADMACHO; one that thread_setstatus refuses, among them
// the zeros after the state where cmdsize is larger than it (flavor 0),
// LOAD_FAILURE. Of the flavors the loader takes only x86_THREAD_STATE64
// with its count; the float, exception and debug states, which a Mac
// would also set, are refused here (not modelled). Returns the entry, rip.
uint64_t load_threadstate(const image& file, size_t at, uint32_t cmdsize)
{
    uint64_t entry = 0;
    size_t offset = at + 8;
    uint64_t total = cmdsize - 8;
    while (total > 0) {
        if (total < 8)
            load_fails(load_return::badmacho);
        const auto flavor = read_at<uint32_t>(file, offset);
        const auto count = read_at<uint32_t>(file, offset + 4);
        const uint64_t entry_size = (uint64_t{count} + 2) * 4;
        if (entry_size > total)
            load_fails(load_return::badmacho);
        if (flavor != x86_thread_state64 || count != x86_thread_state64_count)
            load_fails(load_return::failure);
        entry = read_at<uint64_t>(file, offset + 8 + size_t{8} * rip_index);
        total -= entry_size;
        offset += entry_size;
    }
    return entry;
}

// Pass 1: the thread commands. load_unixthread and (from xnu-2050, 10.8)
// load_main: "already have a thread", LOAD_FAILURE; 10.6's and 10.7's
// kernels ignore LC_MAIN.
void kernel_threads(const image& file, kernel_result& r)
{
    for_each_command(file, [&](uint32_t cmd, size_t at, uint32_t cmdsize) {
        if (cmd == lc_unixthread) {
            if (r.thread_count != 0)
                load_fails(load_return::failure);
            r.entry = load_threadstate(file, at, cmdsize);
            ++r.thread_count;
        } else if (cmd == lc_main && kernel_major >= 12) {
            if (cmdsize < 24)
                load_fails(load_return::badmacho);
            if (r.thread_count != 0)
                load_fails(load_return::failure);
            r.using_lcmain = true;
            ++r.thread_count;
        }
    });
}

// xnu-2782.40.9 (10.10.5, Darwin 14.5) on: the entry's segment must also be
// readable and executable. The loader knows the release, not the build, so
// 14.5.0 stands for 10.10.5.
bool entry_needs_rx()
{
    return kernel_major > 14 || (kernel_major == 14 && kernel_minor >= 5);
}

// What load_segment reads of an LC_SEGMENT_64.
struct segment_command {
    uint64_t vmaddr, vmsize, fileoff, filesize;
    uint32_t maxprot, initprot, nsects;
};

segment_command read_segment(const image& file, size_t at, uint32_t cmdsize)
{
    if (cmdsize < 72)
        load_fails(load_return::badmacho);
    segment_command c{read_at<uint64_t>(file, at + 24), read_at<uint64_t>(file, at + 32),
                      read_at<uint64_t>(file, at + 40), read_at<uint64_t>(file, at + 48),
                      read_at<uint32_t>(file, at + 56), read_at<uint32_t>(file, at + 60),
                      read_at<uint32_t>(file, at + 64)};
    // What the file holds is the segment's, whole; its sections fit the
    // command; it starts on a page of the file.
    if (c.fileoff + c.filesize < c.fileoff || c.fileoff + c.filesize > file.size || (cmdsize - 72) / 80 < c.nsects ||
        (c.fileoff & (page_size - 1)) != 0)
        load_fails(load_return::badmacho);
    return c;
}

// Through xnu-2782 (10.10) seg_size, map_size and map_addr, page-rounded;
// xnu-3248 (10.11) reworked load_segment.
bool rounded_sizes()
{
    return kernel_major <= 14;
}

// A page zero: no file pages and no access at all, at trunc_page(vmaddr) 0
// through xnu-2782, at vmaddr 0 from xnu-3248. It raises the map's minimum
// and is not mapped.
bool is_page_zero(const segment_command& c)
{
    const bool no_access = (c.initprot & 7) == 0 && (c.maxprot & 7) == 0;
    if (rounded_sizes())
        return trunc_page(c.vmaddr) == 0 && round_page(c.filesize) == 0 && no_access;
    return c.vmaddr == 0 && c.filesize == 0 && no_access;
}

// The pages the segment is mapped to. Through xnu-2782 the file's pages,
// then the zero-fill part, seg_size - map_size, unsigned: more file pages
// than memory pages make it wrap, and its mapping fails (LOAD_NOSPACE).
// From xnu-3248, map_segment maps the file's pages from the segment's
// start, however many, then zero-fill to the memory size's end.
kernel_result::range segment_pages(const segment_command& c)
{
    const uint64_t start = trunc_page(c.vmaddr);
    const uint64_t file_end = start + round_page(c.filesize);
    if (rounded_sizes()) {
        if (round_page(c.filesize) > round_page(c.vmsize))
            load_fails(load_return::nospace);
        return {start, start + round_page(c.vmsize)};
    }
    const uint64_t vm_end = round_page(c.vmaddr + c.vmsize);
    return {start, file_end > vm_end ? file_end : vm_end};
}

// The entry: through xnu-2782 in the file-backed pages, from xnu-3248
// anywhere in vmsize; from xnu-2782.40.9 only in a readable and executable
// segment (the last segment whose range holds it decides).
void note_entry(const segment_command& c, kernel_result& r)
{
    if (r.thread_count == 0 || r.using_lcmain)
        return;
    const bool holds = rounded_sizes()
                           ? r.entry >= trunc_page(c.vmaddr) && r.entry < trunc_page(c.vmaddr) + round_page(c.filesize)
                           : r.entry >= c.vmaddr && r.entry < c.vmaddr + c.vmsize;
    if (holds)
        r.validentry = !entry_needs_rx() || (c.initprot & 5) == 5;
}

// Pass 2: load_segment for each LC_SEGMENT_64, in the file's order.
void kernel_segments(const image& file, kernel_result& r)
{
    for_each_command(file, [&](uint32_t cmd, size_t at, uint32_t cmdsize) {
        if (cmd != lc_segment_64)
            return;
        const segment_command c = read_segment(file, at, cmdsize);
        if ((rounded_sizes() ? round_page(c.vmsize) : c.vmsize) == 0)
            return;
        if (is_page_zero(c)) {
            const uint64_t end = round_page(c.vmsize);
            r.min_offset = end > r.min_offset ? end : r.min_offset;
            r.hard_pagezero = true;
            return;
        }
        const kernel_result::range pages = segment_pages(c);
        // VM_FLAGS_FIXED: below the raised minimum or over a segment mapped
        // before, the mapping fails, LOAD_NOSPACE.
        if (pages.start < r.min_offset)
            load_fails(load_return::nospace);
        for (int k = 0; k < r.mapped_count; ++k)
            if (pages.start < r.mapped[k].end && r.mapped[k].start < pages.end)
                load_fails(load_return::nospace);
        if (r.mapped_count == 16)
            loader_fails("more than 16 segments");
        r.mapped[r.mapped_count++] = pages;
        note_entry(c, r);
    });
}

// load_machfile's checks, as each release makes them.
void kernel_loads(const image& file)
{
    kernel_result r;
    kernel_threads(file, r);
    kernel_segments(file, r);
    // Pass 3 starts with the entry: from xnu-2050 (10.8); xnu-1699's check
    // is CONFIG_EMBEDDED only, and 10.6's kernel has none.
    if (kernel_major >= 12 && !r.using_lcmain && !r.validentry)
        load_fails(load_return::failure);
    int dylinkers = 0;
    for_each_command(file, [&](uint32_t cmd, size_t at, uint32_t) {
        if (cmd == 0xe) { // LC_LOAD_DYLINKER: a second one is LOAD_FAILURE
            if (++dylinkers > 1)
                load_fails(load_return::failure);
            r.dylinker = at;
        }
    });
    if (r.using_lcmain && r.dylinker == 0)
        load_fails(load_return::failure);
    if (r.dylinker != 0) {
        // load_dylinker: the name NUL-ended inside the command, then looked
        // up (get_macho_vnode): any path but dyld's is not there, ENOENT.
        const auto cmdsize = read_at<uint32_t>(file, r.dylinker + 4);
        const auto name = read_at<uint32_t>(file, r.dylinker + 8);
        if (cmdsize < 12 || name >= cmdsize ||
            std::memchr(file.bytes + r.dylinker + name, 0, cmdsize - name) == nullptr)
            load_fails(load_return::badmacho);
        if (std::strcmp(reinterpret_cast<const char*>(file.bytes + r.dylinker + name), "/usr/lib/dyld") != 0)
            load_fails(load_return::enoent);
    }
    if (r.thread_count == 0)
        load_fails(load_return::failure);
    // From xnu-2782 (10.10), every 64-bit executable: vm_map_has_hard_pagezero(map, 0x1000).
    if (kernel_major >= 14 && !r.hard_pagezero)
        load_fails(load_return::badmacho);
}

// ---- dyld ----

void read_commands(const image& file, loaded& l)
{
    for_each_command(file, [&](uint32_t cmd, size_t at, uint32_t cmdsize) {
        switch (cmd) {
        case lc_segment_64: {
            if (l.segment_count == 16)
                loader_fails("more than 16 segments");
            segment& s = l.segments[l.segment_count++];
            std::memcpy(s.name, file.bytes + at + 8, 16);
            s.vmaddr = read_at<uint64_t>(file, at + 24);
            s.vmsize = read_at<uint64_t>(file, at + 32);
            s.fileoff = read_at<uint64_t>(file, at + 40);
            s.filesize = read_at<uint64_t>(file, at + 48);
            s.initprot = read_at<uint32_t>(file, at + 60);
            if (std::strcmp(s.name, "__TEXT") == 0)
                l.text_vmaddr = s.vmaddr;
            break;
        }
        case lc_unixthread:
            l.rip = read_at<uint64_t>(file, at + 16 + size_t{8} * rip_index);
            break;
        case lc_main:
            l.has_main = true;
            l.entryoff = read_at<uint64_t>(file, at + 8);
            break;
        case lc_version_min_macosx:
            l.version_min = read_at<uint32_t>(file, at + 8);
            l.sdk = read_at<uint32_t>(file, at + 12);
            break;
        case lc_build_version:
            l.sdk = read_at<uint32_t>(file, at + 16);
            break;
        case lc_dyld_chained_fixups:
            l.has_chained_fixups = true;
            break;
        case lc_code_signature:
            l.signing_off = read_at<uint32_t>(file, at + 8);
            l.signing_size = read_at<uint32_t>(file, at + 12);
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
            dylib& d = l.dylibs[l.dylib_count++];
            d.path = reinterpret_cast<const char*>(file.bytes + at + name);
            d.weak = cmd == lc_load_weak_dylib;
            d.found = std::strcmp(d.path, libsystem) == 0;
            break;
        }
        default:
            break;
        }
    });
}

// sniffLoadCommands' checks of a segment that the loader models: from
// dyld-360 (10.11) a file size past the memory size; from dyld-732 (10.15),
// for a file built with the 10.15 SDK or later (strictMachORequired, set
// before the main executable is read; dyld-421 to dyld-655 set it only
// after), a memory size that differs from the file size where dyld wants
// them equal.
void dyld_checks_segment(const loaded& l, const segment& s)
{
    if (kernel_major == 15 && s.filesize > s.vmsize && s.vmsize != 0)
        dyld_halts("malformed mach-o image: segment load command %s filesize is larger than vmsize", s.name);
    if (kernel_major >= 16 && s.filesize > round_page(s.vmsize) && s.vmsize != 0)
        dyld_halts("malformed mach-o image: segment load command %s filesize (0x%0lX) is larger than vmsize (0x%0lX)",
                   s.name, static_cast<long>(s.filesize), static_cast<long>(s.vmsize));
    const bool strict = kernel_major >= 19 && l.sdk >= ((10U << 16) | (15U << 8));
    if (!strict || s.vmsize == s.filesize)
        return;
    if (s.initprot == 0) {
        if (s.filesize != 0 && s.vmsize != 0)
            dyld_halts("malformed mach-o image: unaccessable segment %s has non-zero filesize and vmsize", s.name);
        return;
    }
    if (s.vmsize < s.filesize)
        dyld_halts("malformed mach-o image: segment %s has vmsize < filesize", s.name);
    if ((s.initprot & 4) != 0)
        dyld_halts("malformed mach-o image: segment %s has vmsize != filesize and is executable", s.name);
}

// dyld's checks of the load commands, in their order.
void check_commands(const image& file, const loaded& l)
{
    int segment_index = 0;
    uint32_t unknown = 0;
    for_each_command(file, [&](uint32_t cmd, size_t, uint32_t) {
        if (cmd == lc_segment_64 && unknown == 0)
            dyld_checks_segment(l, l.segments[segment_index++]);
        if (unknown == 0 && (cmd & lc_req_dyld) != 0 && !dyld_knows(cmd))
            unknown = cmd;
    });
    if (unknown != 0) {
        if (kernel_major < 12)
            dyld_halts("unknown required load command 0x%08X", unknown);
        // dyld-210 on: the first unknown one, with the version the file
        // was built for from LC_VERSION_MIN_MACOSX alone (dyld-210 to
        // dyld-750 do not read LC_BUILD_VERSION there), never compared
        // with the running release.
        const char* leaf = std::strrchr(exe_path, '/') != nullptr ? std::strrchr(exe_path, '/') + 1 : exe_path;
        if (l.version_min != 0)
            dyld_halts("cannot load '%s' because it was built for OS version %u.%u (load command 0x%08X is unknown)",
                       leaf, l.version_min >> 16, (l.version_min >> 8) & 0xff, unknown);
        dyld_halts("cannot load '%s' (load command 0x%08X is unknown)", leaf, unknown);
    }
    if (l.has_chained_fixups)
        loader_fails("chained fixups, which 10.15's dyld applies and this loader does not");
    // A required library that is not there; a weak one is left out
    // (recursiveLoadLibraries: required is cmd != LC_LOAD_WEAK_DYLIB).
    for (int k = 0; k < l.dylib_count; ++k)
        if (!l.dylibs[k].found && !l.dylibs[k].weak)
            dyld_halts("Library not loaded: %s\n  Referenced from: %s\n  Reason: image not found", l.dylibs[k].path,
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
        const uint64_t size = s.filesize > s.vmsize ? s.filesize : s.vmsize;
        low = trunc_page(s.vmaddr) < low ? trunc_page(s.vmaddr) : low;
        high = round_page(s.vmaddr + size) > high ? round_page(s.vmaddr + size) : high;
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
        if (s.filesize != 0)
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

// What the binder needs of the image: kept once it is loaded.
const image* the_file = nullptr;
const loaded* the_image = nullptr;

// A failed bind, in dyld's words: at load (eachBind) the message with
// " in " and the image's path added; at a lazy pointer's first call
// (fastBindLazySymbol) the message logged, then halt() with it.
[[noreturn]] void bind_fails(bool lazy, const char* format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void bind_fails(bool lazy, const char* format, ...) // NOLINT(cert-dcl50-cpp)
{
    static char message[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (lazy) {
        std::fprintf(stderr, "dyld: lazy symbol binding failed: %s\n", message);
        dyld_halts("%s", message);
    }
    dyld_halts("%s in %s", message, absolute_exe_path);
}

// throwSymbolNotFound; expected_in is the library's path, or "flat
// namespace" for a flat lookup (resolveFlat).
[[noreturn]] void symbol_not_found(bool lazy, const char* name, const char* expected_in)
{
    bind_fails(lazy, "Symbol not found: %s\n  Referenced from: %s\n  Expected in: %s\n", name, absolute_exe_path,
               expected_in);
}

// An import that libSystem lacks, bound lazily: dyld would fail at its first
// call. Each gets a small trampoline that says which.
struct missing_import {
    const char* name;
    const char* expected_in;
};
missing_import missing_lazy[64];
int missing_lazy_count = 0;
uint8_t* trampolines = nullptr;

[[noreturn]] void lazy_missing(int index)
{
    symbol_not_found(true, missing_lazy[index].name, missing_lazy[index].expected_in);
}

void* trampoline_for(const char* name, const char* expected_in)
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
    missing_lazy[index] = {name, expected_in};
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

// ImageLoaderMachOCompressed::resolve: the library ordinal first, then the
// symbol in that library, or in every image for a flat lookup (here
// libSystem is the only one). dyld-132 to dyld-239 (10.6 to 10.9) print
// the ordinal with %u, dyld-353 (10.10) on with %ld.
void* resolve(const char* name, int64_t ordinal, bool weak, bool lazy)
{
    const bool unsigned_words = kernel_major <= 13;
    const char* expected_in = libsystem;
    if (ordinal == -2) {
        expected_in = "flat namespace";
    } else if (ordinal == 0 || ordinal == -1 || (ordinal == -3 && kernel_major >= 18)) {
        // The executable itself, and from dyld-625 (10.14) a weak lookup.
        loader_fails(
            "an import bound to the executable itself or by a weak lookup, which this loader does not look up");
    } else if (ordinal < 0) {
        if (unsigned_words)
            bind_fails(lazy, "bad mach-o binary, unknown special library ordinal (%u) too big for symbol %s in %s",
                       static_cast<unsigned>(ordinal), name, absolute_exe_path);
        bind_fails(lazy, "bad mach-o binary, unknown special library ordinal (%ld) too big for symbol %s in %s",
                   static_cast<long>(ordinal), name, absolute_exe_path);
    } else if (ordinal > the_image->dylib_count) {
        if (unsigned_words)
            bind_fails(lazy, "bad mach-o binary, library ordinal (%u) too big (max %u) for symbol %s in %s",
                       static_cast<unsigned>(ordinal), static_cast<unsigned>(the_image->dylib_count), name,
                       absolute_exe_path);
        bind_fails(lazy, "bad mach-o binary, library ordinal (%ld) too big (max %u) for symbol %s in %s",
                   static_cast<long>(ordinal), static_cast<unsigned>(the_image->dylib_count), name, absolute_exe_path);
    } else if (!the_image->dylibs[ordinal - 1].found) {
        // A weak library left out: a weak import of it is NULL.
        if (weak)
            return nullptr;
        if (unsigned_words)
            bind_fails(lazy, "can't resolve symbol %s in %s because dependent dylib #%d could not be loaded", name,
                       absolute_exe_path, static_cast<int>(ordinal));
        bind_fails(lazy, "can't resolve symbol %s in %s because dependent dylib #%ld could not be loaded", name,
                   absolute_exe_path, static_cast<long>(ordinal));
    }
    const export_entry* entry = find_export(name);
    if (entry != nullptr && entry->first_major <= kernel_major)
        return export_address(*entry);
    if (weak)
        return nullptr;
    if (lazy && !bind_lazily)
        return trampoline_for(name, expected_in);
    symbol_not_found(lazy, name, expected_in);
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
// exec_copyout_strings lays it below the stack's top (layout, layout_10_6
// below): the strings, then the pointers (argv, NULL, envp, NULL, apple,
// NULL) and argc's slot below them. dyld then jumps to the entry with that
// stack, the argc slot at rsp. So rsp is 8-aligned, and which half of 16 it
// lands on follows from the strings' sizes and the release's layout, as on
// a Mac: a start routine that does not align the stack itself fails for
// about half of all environments, and 10.7's 13 more slots than apple[0]
// alone (88 bytes of strings, two pointers) give the other half than
// 10.8's 16 (104 bytes, three pointers).
uintptr_t copy_string(uintptr_t at, const char* text)
{
    const size_t length = std::strlen(text) + 1;
    // at lies inside the stack map_stack mapped, which the analyser cannot follow.
    // NOLINTNEXTLINE(performance-no-int-to-ptr,clang-analyzer-core.NonNullParamChecker)
    std::memcpy(reinterpret_cast<char*>(at), text, length);
    return at + length;
}

constexpr uintptr_t padded(uintptr_t size)
{
    return (size + 7) & ~uintptr_t{7};
}

// Where exec_copyout_strings puts things below the stack's top: rsp (the
// argc slot, the pointers above it), apple[0]'s string, the argument and
// environment strings, the other apple strings.
struct stack_layout {
    uintptr_t sp, path, arguments, apple;
};

// xnu-1699 (10.7) on: the string area is apple[0]'s string padded to 8,
// the argument and environment strings padded together to 8, the other
// apple strings padded together to 8; below it one pointer per string and
// the three NULLs, then argc's slot.
stack_layout layout(uintptr_t top, uintptr_t path, uintptr_t arguments, uintptr_t apple, size_t pointers)
{
    const uintptr_t string_area = top - padded(path) - padded(arguments) - padded(apple);
    return {string_area - (pointers + 3) * 8 - 8, string_area, string_area + padded(path),
            string_area + padded(path) + padded(arguments)};
}

// xnu-1504 (10.6): exec_extract_strings' "hack for binary compatibility"
// adds the strings' length rounded to 4 to their end, not padding to it,
// so that the area exec_copyout_strings keeps is twice theirs, rounded to
// 8, and a pointer's 8 bytes more; apple[0]'s string (the path area) below
// it, padded to 8; then the pointers (argv, NULL, envp, NULL, path, NULL)
// and argc's slot. There are no other apple strings.
stack_layout layout_10_6(uintptr_t top, uintptr_t path, uintptr_t arguments, size_t pointers)
{
    const uintptr_t strings = path + arguments;
    const uintptr_t string_area = top - padded(strings + ((strings + 3) & ~uintptr_t{3})) - 8;
    const uintptr_t path_area = string_area - padded(path);
    return {path_area - (pointers + 3) * 8 - 8, path_area, string_area, 0};
}

constexpr size_t stack_size = size_t{8} << 20;

// The main thread's stack, as create_unix_stack maps it before the apple
// strings are made (main_stack= names it): its top, a page boundary as
// USRSTACK64 is.
uintptr_t map_stack()
{
    void* stack = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED)
        loader_fails("cannot map a stack");
    return reinterpret_cast<uintptr_t>(stack) + stack_size;
}

// How a Mac names a fault: xnu's user_trap makes a page fault
// EXC_BAD_ACCESS with vm_fault's return, and a general protection fault
// (movdqa on a misaligned stack) EXC_BAD_ACCESS with EXC_I386_GPFLT, which
// machine_exception maps to SIGSEGV; ux_exception then gives SIGSEGV for
// KERN_INVALID_ADDRESS (nothing mapped there) and SIGBUS for the rest,
// KERN_PROTECTION_FAILURE (a mapped page its protection refuses: a jump
// into __DATA, a write to __TEXT), but where that address lies within
// MAXSSIZ below the stack's top (an overflow), which is SIGSEGV again.
// Linux says SIGSEGV for all, with SEGV_ACCERR for a protection failure.
uintptr_t fault_stack_top = 0;

void mac_fault(int /*signal*/, siginfo_t* info, void* /*context*/)
{
    constexpr uintptr_t maxssiz = uintptr_t{64} << 20;
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    const bool overflow = address < fault_stack_top && address >= fault_stack_top - maxssiz;
    if (info->si_code == SEGV_ACCERR && !overflow) {
        std::signal(SIGBUS, SIG_DFL);
        std::raise(SIGBUS);
    }
    // SA_RESETHAND left SIGSEGV's default: the instruction faults again.
}

void fault_as_a_mac(uintptr_t stack_top)
{
    fault_stack_top = stack_top;
    struct sigaction action {};
    action.sa_sigaction = mac_fault;
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
}

[[noreturn]] void start_thread(uintptr_t top, uint64_t rip, int argc, char** argv, const char* const* apple)
{
    const char* const executable = apple[0] != nullptr ? apple[0] : "";
    size_t applec = 0;
    uintptr_t apple_strings = 0;
    while (apple[applec] != nullptr)
        ++applec;
    for (size_t k = 1; k < applec; ++k)
        apple_strings += std::strlen(apple[k]) + 1;
    size_t envc = 0;
    while (environ[envc] != nullptr)
        ++envc;
    uintptr_t argument_strings = 0;
    for (int k = 0; k < argc; ++k)
        argument_strings += std::strlen(argv[k]) + 1;
    for (size_t k = 0; k < envc; ++k)
        argument_strings += std::strlen(environ[k]) + 1;
    const uintptr_t path = std::strlen(executable) + 1;
    const size_t pointers = static_cast<size_t>(argc) + envc + applec;
    const stack_layout at = kernel_major == 10 ? layout_10_6(top, path, argument_strings, pointers)
                                               : layout(top, path, argument_strings, apple_strings, pointers);
    if (top - at.sp > stack_size / 2)
        loader_fails("the arguments and environment do not fit the stack");
    auto* slot = reinterpret_cast<uint64_t*>(at.sp); // NOLINT(performance-no-int-to-ptr)
    *slot++ = static_cast<uint64_t>(argc);
    uintptr_t text = at.arguments;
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
    copy_string(at.path, executable);
    *slot++ = at.path;
    text = at.apple;
    for (size_t k = 1; k < applec; ++k) {
        *slot++ = text;
        text = copy_string(text, apple[k]);
    }
    *slot = 0;
    std::fflush(nullptr);
    // rip in rax: any other register the compiler chose could be rbp, which
    // is zeroed (the end of the frame chain) before the jump.
    __asm__ volatile("movq %0, %%rsp\n\t"
                     "xorl %%ebp, %%ebp\n\t"
                     "jmpq *%%rax\n\t"
                     :
                     : "r"(at.sp), "a"(rip)
                     : "memory");
    __builtin_unreachable();
}

// What exec_add_apple_strings reads besides the random values: the stack,
// its soft limit, the files (the loader's own standing for dyld's), and the
// executable's signature.
apple_facts apple_facts_of(const image& file, const loaded& l, uintptr_t top)
{
    apple_facts facts{kernel_major, top, 8 << 20, 0, 0, 0, 0, nullptr, 0};
    struct rlimit limit {};
    if (getrlimit(RLIMIT_STACK, &limit) == 0)
        facts.stack_limit = limit.rlim_cur;
    struct stat st {};
    if (stat(exe_path, &st) == 0) {
        facts.file_fsid = st.st_dev;
        facts.file_id = st.st_ino;
    }
    if (stat("/proc/self/exe", &st) == 0) {
        facts.dyld_fsid = st.st_dev;
        facts.dyld_id = st.st_ino;
    }
    if (l.signing_size != 0 && size_t{l.signing_off} + l.signing_size <= file.size) {
        facts.signing = file.bytes + l.signing_off;
        facts.signing_size = l.signing_size;
    }
    return facts;
}

// The simulated kernel's random words, where the scenario fixes them.
const char* simulated_random()
{
    static char words[512];
    const int fd = open("/.sim/kernel/random", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    const ssize_t length = read(fd, words, sizeof words - 1);
    close(fd);
    words[length > 0 ? length : 0] = '\0';
    words[std::strcspn(words, "\n")] = '\0';
    return words;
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
    char* rest = nullptr;
    kernel_major = static_cast<int>(std::strtol(release_text, &rest, 10));
    kernel_minor = *rest == '.' ? static_cast<int>(std::strtol(rest + 1, nullptr, 10)) : 0;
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
    const char* random = nullptr;
    for (; argc > first + 1; first += 2) {
        if (std::strcmp(argv[first], "--release") == 0)
            release = argv[first + 1];
        else if (std::strcmp(argv[first], "--random") == 0)
            random = argv[first + 1];
        else
            break;
    }
    if (argc <= first) {
        std::fputs("usage: macho-loader [--release R] [--random HEX,...] PATH [ARGV0 [ARG...]]\n", stderr);
        return 2;
    }
    set_kernel_random(random != nullptr ? random : simulated_random());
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
    kernel_loads(file);
    static loaded l;
    read_commands(file, l);
    check_commands(file, l);
    map_segments(file, l);
    darwin_stdoutp = stdout;
    darwin_stack_chk_guard = 0x00E5A5C0FFEE5A11U ^ static_cast<uintptr_t>(getpid());
    rebase(file, l);
    the_file = &file;
    the_image = &l;
    static_cast<void>(bind(file, l, l.bind_off, l.bind_size, false));
    if (!bind_lazily)
        static_cast<void>(bind(file, l, l.lazy_off, l.lazy_size, true));
    protect(l);

    // apple[0]: the path as exec was given it, with the "executable_path="
    // key from xnu-3247 (10.11) on.
    static char executable_path[4096];
    std::snprintf(executable_path, sizeof executable_path, "%s%s", kernel_major >= 15 ? "executable_path=" : "",
                  exe_path);
    const char* apple[2 + apple_strings_max] = {executable_path};
    const uintptr_t top = map_stack();
    kernel_apple_strings(apple_facts_of(file, l, top), apple + 1);
    fault_as_a_mac(top);
    if (l.has_main && kernel_major >= 12) {
        using main_t = int (*)(int, char**, char**, const char**);
        const auto entry = reinterpret_cast<main_t>(at_address(l, l.text_vmaddr + l.entryoff));
        std::exit(entry(program_argc, program_argv, environ, apple));
    }
    start_thread(top, l.rip + static_cast<uint64_t>(l.slide), program_argc, program_argv, apple);
}
