// The kernel's apple strings after apple[0], as each release's
// exec_add_apple_strings adds them for an execve (sim/README.md's stack row
// gives the keys, their releases and the source lines).
#pragma once

#include <cstddef>
#include <cstdint>

struct apple_facts {
    int kernel_major;       // Darwin's: 10 is OS X 10.6
    uint64_t stack_top;     // the main thread's stack as the kernel laid it
    uint64_t stack_limit;   // RLIMIT_STACK's soft limit
    uint64_t file_fsid;     // the executable's file system and file
    uint64_t file_id;       //   (executable_file=, from 10.13)
    uint64_t dyld_fsid;     // dyld's (dyld_file=); here the loader's, which
    uint64_t dyld_id;       //   stands in for it
    const uint8_t* signing; // the executable's LC_CODE_SIGNATURE data, or nullptr
    size_t signing_size;
};

// The kernel's read_random and random(): the words of the simulated
// kernel's record (/.sim/kernel/random) or of --random, in order, then
// getentropy's. "HEX,HEX,...", as a test fixes them.
void set_kernel_random(const char* words);

// Points out[0..] at the strings (static storage) and gives their count,
// at most apple_strings_max.
constexpr int apple_strings_max = 8;
int kernel_apple_strings(const apple_facts& facts, const char** out);
