#include "apple_strings.h"

#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

uint64_t given_words[16];
int given_count = 0;
int given_next = 0;

uint64_t kernel_random()
{
    if (given_next < given_count)
        return given_words[given_next++];
    uint64_t word = 0;
    if (getentropy(&word, sizeof word) != 0) {
        std::fputs("macho-loader: no entropy for the apple strings\n", stderr);
        std::exit(125);
    }
    return word;
}

// xnu-1699 to xnu-3248's random_hex_str: "0x" and 16 digits, the lowest
// nibble first (the loop shifts the value right as it writes).
void random_hex(char* at, uint64_t value)
{
    at[0] = '0';
    at[1] = 'x';
    for (int k = 2; k < 18; ++k, value >>= 4)
        at[k] = "0123456789abcdef"[value & 0xF];
    at[18] = '\0';
}

// ---- SHA-256 (FIPS 180-4), for the code directory's hash

constexpr uint32_t sha_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

void sha256_block(uint32_t* h, const uint8_t* block)
{
    uint32_t w[64];
    for (size_t t = 0; t < 16; ++t)
        w[t] = uint32_t{block[4 * t]} << 24 | uint32_t{block[4 * t + 1]} << 16 | uint32_t{block[4 * t + 2]} << 8 |
               block[4 * t + 3];
    for (int t = 16; t < 64; ++t)
        w[t] = (rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10)) + w[t - 7] +
               (rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3)) + w[t - 16];
    uint32_t v[8];
    std::memcpy(v, h, sizeof v);
    for (int t = 0; t < 64; ++t) {
        const uint32_t t1 = v[7] + (rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25)) +
                            ((v[4] & v[5]) ^ (~v[4] & v[6])) + sha_k[t] + w[t];
        const uint32_t t2 =
            (rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22)) + ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
        std::memmove(v + 1, v, 7 * sizeof v[0]);
        v[4] += t1;
        v[0] = t1 + t2;
    }
    for (int k = 0; k < 8; ++k)
        h[k] += v[k];
}

void sha256(const uint8_t* data, size_t size, uint8_t* digest)
{
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    size_t done = 0;
    for (; size - done >= 64; done += 64)
        sha256_block(h, data + done);
    uint8_t tail[128] = {};
    const size_t left = size - done;
    std::memcpy(tail, data + done, left);
    tail[left] = 0x80;
    const size_t blocks = left + 9 > 64 ? 2 : 1;
    const uint64_t bits = uint64_t{size} * 8;
    for (size_t k = 0; k < 8; ++k)
        tail[blocks * 64 - 1 - k] = static_cast<uint8_t>(bits >> (8 * k));
    for (size_t b = 0; b < blocks; ++b)
        sha256_block(h, tail + 64 * b);
    for (int k = 0; k < 32; ++k)
        digest[k] = static_cast<uint8_t>(h[k / 4] >> (24 - 8 * (k % 4)));
}

uint32_t big_endian_at(const uint8_t* at)
{
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// The code directory of an embedded signature (its super blob's slot 0),
// hashed: the cdhash is its first 20 bytes. The kernel hashes with the
// directory's own type; here it is SHA-256, which ld64 and lld sign with
// (a SHA-1 directory gets another value of the same length: not modelled).
bool cdhash(const uint8_t* signing, size_t size, uint8_t* digest)
{
    constexpr uint32_t super_blob = 0xfade0cc0;
    constexpr uint32_t code_directory = 0xfade0c02;
    if (signing == nullptr || size < 12 || big_endian_at(signing) != super_blob)
        return false;
    const uint32_t count = big_endian_at(signing + 8);
    for (uint32_t k = 0; k < count && 12 + 8 * size_t{k} + 8 <= size; ++k) {
        const uint8_t* index = signing + 12 + 8 * size_t{k};
        const uint32_t offset = big_endian_at(index + 4);
        if (big_endian_at(index) != 0 || size_t{offset} + 8 > size)
            continue;
        const uint8_t* blob = signing + offset;
        const uint32_t length = big_endian_at(blob + 4);
        if (big_endian_at(blob) != code_directory || length > size - offset)
            return false;
        sha256(blob, length, digest);
        return true;
    }
    return false;
}

char pfz[32];
char guard[64];
char entropy[64];
char munge[64];
char main_stack[128];
char executable_file[80];
char dyld_file[80];
char executable_cdhash[64];

} // namespace

void set_kernel_random(const char* words)
{
    given_count = given_next = 0;
    while (words != nullptr && *words != '\0' && given_count < 16) {
        char* end = nullptr;
        given_words[given_count++] = std::strtoull(words, &end, 16);
        words = *end == ',' ? end + 1 : nullptr;
    }
}

int kernel_apple_strings(const apple_facts& facts, const char** out)
{
    const int major = facts.kernel_major;
    int count = 0;
    if (major < 11)
        return 0;
    // From xnu-2050 (10.8): the commpage text's address.
    if (major >= 12) {
        std::snprintf(pfz, sizeof pfz, "pfz=0x%llx", 0x7fffffe01000ULL);
        out[count++] = pfz;
    }
    if (major < 16) {
        // xnu-1699 to xnu-3248: random_hex_str, the guard's second byte zero.
        char value[20];
        random_hex(value, kernel_random() & ~(0xffULL << 8));
        std::snprintf(guard, sizeof guard, "stack_guard=%s", value);
        out[count++] = guard;
        random_hex(value, kernel_random());
        char second[20];
        random_hex(second, kernel_random());
        std::snprintf(entropy, sizeof entropy, "malloc_entropy=%s,%s", value, second);
        out[count++] = entropy;
        return count;
    }
    // xnu-3789 (10.12) on: exec_add_entropy_key's "0x%llx", whose length
    // follows the random value's leading zeros.
    std::snprintf(guard, sizeof guard, "stack_guard=0x%llx",
                  static_cast<unsigned long long>(kernel_random() & ~(0xffULL << 8)));
    out[count++] = guard;
    const uint64_t first = kernel_random();
    std::snprintf(entropy, sizeof entropy, "malloc_entropy=0x%llx,0x%llx", static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(kernel_random()));
    out[count++] = entropy;
    if (major >= 18) { // xnu-4903 (10.14)
        std::snprintf(munge, sizeof munge, "ptr_munge=0x%llx", static_cast<unsigned long long>(kernel_random()));
        out[count++] = munge;
    }
    // load_unixthread's stack (rsp 0 in the state): create_unix_stack
    // reserves MAXSSIZ below its top, the size the soft limit.
    constexpr uint64_t maxssiz = 64 << 20;
    const uint64_t limit = facts.stack_limit < maxssiz ? facts.stack_limit : maxssiz;
    std::snprintf(main_stack, sizeof main_stack, "main_stack=0x%llx,0x%llx,0x%llx,0x%llx",
                  static_cast<unsigned long long>(facts.stack_top), static_cast<unsigned long long>(limit),
                  static_cast<unsigned long long>((facts.stack_top - maxssiz) & ~0xFFFULL),
                  static_cast<unsigned long long>(maxssiz));
    out[count++] = main_stack;
    if (major >= 17) { // xnu-4570 (10.13)
        std::snprintf(executable_file, sizeof executable_file, "executable_file=0x%llx,0x%llx",
                      static_cast<unsigned long long>(facts.file_fsid), static_cast<unsigned long long>(facts.file_id));
        out[count++] = executable_file;
        std::snprintf(dyld_file, sizeof dyld_file, "dyld_file=0x%llx,0x%llx",
                      static_cast<unsigned long long>(facts.dyld_fsid), static_cast<unsigned long long>(facts.dyld_id));
        out[count++] = dyld_file;
        uint8_t digest[32];
        if (cdhash(facts.signing, facts.signing_size, digest)) {
            char* at =
                executable_cdhash + std::snprintf(executable_cdhash, sizeof executable_cdhash, "executable_cdhash=");
            for (int k = 0; k < 20; ++k)
                at += std::snprintf(at, 3, "%02x", digest[k]);
            out[count++] = executable_cdhash;
        }
    }
    return count;
}
