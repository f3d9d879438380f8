/*
 * Runs the cipher for 16-byte blocks on the x86 AES instructions, from round keys that the caller
 * has already expanded to bytes. Two flags set at start-up say what the processor can do:
 * available for the basic instructions, kWideAvailable for the 256-bit ones. run turns the round
 * count into a template argument, and runRounds picks the key schedule and the mode. Where blocks
 * are independent, they go sixteen at a time through the wide functions if possible, then eight,
 * then one; CBC and CFB encryption goes one by one. On other processors only a false flag and an
 * empty run remain.
 */
#include "AESHardware.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

namespace AESHardware {

namespace {

bool detect()
{
    // Needed because this runs while static objects are being initialised, possibly before the
    // feature data has been set up.
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
}

// The instructions on 256-bit registers, two blocks each (VAES with AVX2).
bool detectWide()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    __builtin_cpu_init();
    // The CPUID call returns 0 when the processor has no leaf 7, and c is then not consulted. Bit
    // 9 of c reports VAES.
    return detect() && __builtin_cpu_supports("avx2") && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (c & (1u << 9));
}

const bool kWideAvailable = detectWide();

// The target attribute allows these instructions here without requiring them of the whole program,
// so such code may run only after detect has returned true.
#define AES_TARGET __attribute__((target("aes,sse2"), always_inline)) inline

// Eight blocks in flight hide the instructions' latency where blocks do not depend on each other.
const int kWide = 8;

template <int rounds>
struct Keys {
    __m128i k[rounds + 1];
};

template <int rounds>
AES_TARGET Keys<rounds> loadKeys(const uint8_t (*bytes)[16])
{
    Keys<rounds> keys;
    for (int r = 0; r <= rounds; ++r)
        keys.k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes[r]));
    return keys;
}

AES_TARGET __m128i load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

AES_TARGET void store(uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// n independent blocks through the cipher, round by round across the blocks.
template <bool decrypting, int rounds, int n>
AES_TARGET void cipher(const Keys<rounds>& keys, __m128i* s)
{
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i)
        s[i] = _mm_xor_si128(s[i], keys.k[0]);
#pragma GCC unroll 14
    // aesdec applies InvMixColumns before XORing the key, so with decrypting set the keys must be
    // the reversed, already mixed schedule that AES::makeKey builds.
    for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 8
        for (int i = 0; i < n; ++i)
            s[i] = decrypting ? _mm_aesdec_si128(s[i], keys.k[r]) : _mm_aesenc_si128(s[i], keys.k[r]);
    }
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i)
        s[i] = decrypting ? _mm_aesdeclast_si128(s[i], keys.k[rounds]) : _mm_aesenclast_si128(s[i], keys.k[rounds]);
}

// For code that needs kWideAvailable. ecbWide and chainedDecryptWide stay ordinary calls, since
// runRounds is compiled without VAES and cannot inline them.
#define WIDE_TARGET __attribute__((target("vaes,avx2,aes")))

template <int rounds>
struct WideKeys {
    __m256i k[rounds + 1];
};

// Each round key in both halves of a 256-bit register.
template <int rounds>
WIDE_TARGET __attribute__((always_inline)) inline WideKeys<rounds> loadWideKeys(const uint8_t (*bytes)[16])
{
    WideKeys<rounds> keys;
    for (int r = 0; r <= rounds; ++r)
        keys.k[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes[r])));
    return keys;
}

// Sixteen independent blocks, two to a register, through the cipher.
template <bool decrypting, int rounds>
WIDE_TARGET __attribute__((always_inline)) inline void cipherWide(const WideKeys<rounds>& keys, __m256i* s)
{
#pragma GCC unroll 8
    // The epi128 instructions treat each half of a register as a block of its own, so eight
    // registers carry sixteen blocks.
    for (int i = 0; i < 8; ++i)
        s[i] = _mm256_xor_si256(s[i], keys.k[0]);
#pragma GCC unroll 14
    for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            s[i] = decrypting ? _mm256_aesdec_epi128(s[i], keys.k[r]) : _mm256_aesenc_epi128(s[i], keys.k[r]);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
        s[i] = decrypting ? _mm256_aesdeclast_epi128(s[i], keys.k[rounds])
                          : _mm256_aesenclast_epi128(s[i], keys.k[rounds]);
}

// ECB sixteen blocks at a time; the rest is left to the caller. Returns the blocks done.
template <bool decrypting, int rounds>
WIDE_TARGET int ecbWide(const uint8_t (*keyBytes)[16], const uint8_t* in, uint8_t* out, int blocks)
{
    const WideKeys<rounds> keys = loadWideKeys<rounds>(keyBytes);
    // Rounds down to full groups: 37 blocks give 32 here and leave 5, and fewer than 16 give 0.
    const int wide = blocks / 16 * 16;
    for (int done = 0; done < wide; done += 16, in += 256, out += 256) {
        __m256i s[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            s[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * i));
        cipherWide<decrypting, rounds>(keys, s);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), s[i]);
    }
    return wide;
}

// CBC decryption and CFB decryption sixteen blocks at a time: both need each block's
// predecessor in the stream, the pair (C[2i-1], C[2i]) one block back from the pair's own place,
// and the chain for the first. Every load of a group comes before its stores, so in and out may
// be the same buffer; the chain leaves in *chain. Returns the blocks done.
template <bool cfb, int rounds>
WIDE_TARGET int chainedDecryptWide(const uint8_t (*keyBytes)[16], __m128i* chain, const uint8_t* in, uint8_t* out,
                                   int blocks)
{
    const WideKeys<rounds> keys = loadWideKeys<rounds>(keyBytes);
    const int wide = blocks / 16 * 16;
    // Keeps the last ciphertext block of the previous group in a register, because with in and out
    // the same buffer its place in memory already holds plaintext.
    __m128i last = *chain;
    for (int done = 0; done < wide; done += 16, in += 256, out += 256) {
        __m256i c[8], before[8], s[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            c[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * i));
        // Pair 0 has the predecessors (chain, C0). For i = 1 the load below starts at in + 16 and
        // gets (C1, C2), the predecessors of C2 and C3.
        before[0] = _mm256_inserti128_si256(_mm256_castsi128_si256(last), _mm256_castsi256_si128(c[0]), 1);
#pragma GCC unroll 8
        for (int i = 1; i < 8; ++i)
            before[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * i - 16));
        last = _mm256_extracti128_si256(c[7], 1);
#pragma GCC unroll 8
        // CBC deciphers the ciphertext and XORs the predecessor; CFB enciphers the predecessor and
        // XORs the ciphertext. Hence the direction !cfb below, and keyBytes must be the schedule
        // that matches it.
        for (int i = 0; i < 8; ++i)
            s[i] = cfb ? before[i] : c[i];
        cipherWide<!cfb, rounds>(keys, s);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            const __m256i plain = _mm256_xor_si256(s[i], cfb ? c[i] : before[i]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), plain);
        }
    }
    *chain = last;
    return wide;
}

template <bool decrypting, int rounds>
AES_TARGET void ecb(const Keys<rounds>& keys, const uint8_t* in, uint8_t* out, int blocks)
{
    for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += 16 * kWide) {
        __m128i s[kWide];
#pragma GCC unroll 8
        for (int i = 0; i < kWide; ++i)
            s[i] = load(in + 16 * i);
        cipher<decrypting, rounds, kWide>(keys, s);
#pragma GCC unroll 8
        for (int i = 0; i < kWide; ++i)
            store(out + 16 * i, s[i]);
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        __m128i s = load(in);
        cipher<decrypting, rounds, 1>(keys, &s);
        store(out, s);
    }
}

// Encryption chains each block on the last: one at a time.
template <int rounds>
AES_TARGET __m128i cbcEncrypt(const Keys<rounds>& keys, __m128i chain, const uint8_t* in, uint8_t* out, int blocks)
{
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        // chain is both state and result: after the cipher it is the ciphertext, which the next
        // block is XORed with.
        chain = _mm_xor_si128(chain, load(in));
        cipher<false, rounds, 1>(keys, &chain);
        store(out, chain);
    }
    return chain;
}

// Every input is loaded before any output is stored, so in and out may be the same buffer.
template <int rounds>
AES_TARGET __m128i cbcDecrypt(const Keys<rounds>& keys, __m128i chain, const uint8_t* in, uint8_t* out, int blocks)
{
    for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += 16 * kWide) {
        __m128i c[kWide], s[kWide];
#pragma GCC unroll 8
        // c keeps the ciphertext, since the cipher overwrites s and the stores may overwrite in.
        // Blocks 1 to 7 and the next chain are taken from it.
        for (int i = 0; i < kWide; ++i)
            s[i] = c[i] = load(in + 16 * i);
        cipher<true, rounds, kWide>(keys, s);
        store(out, _mm_xor_si128(s[0], chain));
#pragma GCC unroll 8
        for (int i = 1; i < kWide; ++i)
            store(out + 16 * i, _mm_xor_si128(s[i], c[i - 1]));
        chain = c[kWide - 1];
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        __m128i c = load(in), s = c;
        cipher<true, rounds, 1>(keys, &s);
        store(out, _mm_xor_si128(s, chain));
        chain = c;
    }
    return chain;
}

template <int rounds>
AES_TARGET __m128i cfbEncrypt(const Keys<rounds>& keys, __m128i chain, const uint8_t* in, uint8_t* out, int blocks)
{
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        // Enciphering the chain gives the key stream; XORed with the input it becomes the
        // ciphertext, which is also the next chain.
        cipher<false, rounds, 1>(keys, &chain);
        chain = _mm_xor_si128(chain, load(in));
        store(out, chain);
    }
    return chain;
}

// The chain of each block is the previous ciphertext, which is the input: all in parallel.
template <int rounds>
AES_TARGET __m128i cfbDecrypt(const Keys<rounds>& keys, __m128i chain, const uint8_t* in, uint8_t* out, int blocks)
{
    for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += 16 * kWide) {
        __m128i c[kWide], s[kWide];
#pragma GCC unroll 8
        for (int i = 0; i < kWide; ++i)
            c[i] = load(in + 16 * i);
        // Shifts the ciphertext by one block: the incoming chain feeds block 0, c[0] feeds block
        // 1, and c[7] is left for the next group.
        s[0] = chain;
#pragma GCC unroll 8
        for (int i = 1; i < kWide; ++i)
            s[i] = c[i - 1];
        cipher<false, rounds, kWide>(keys, s);
#pragma GCC unroll 8
        for (int i = 0; i < kWide; ++i)
            store(out + 16 * i, _mm_xor_si128(s[i], c[i]));
        chain = c[kWide - 1];
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        __m128i c = load(in), s = chain;
        cipher<false, rounds, 1>(keys, &s);
        store(out, _mm_xor_si128(s, c));
        chain = c;
    }
    return chain;
}

template <int rounds>
__attribute__((target("aes,sse2"))) void runRounds(const uint8_t (*encryptionKeys)[16],
    const uint8_t (*decryptionKeys)[16], int mode, bool decrypting, uint8_t* chainBytes, const uint8_t* in,
    uint8_t* out, int blocks)
{
    // CFB runs the cipher forwards in both directions.
    const bool inverse = decrypting && mode != 2;
    const Keys<rounds> keys = loadKeys<rounds>(inverse ? decryptionKeys : encryptionKeys);
    __m128i chain = load(chainBytes);
    int done = 0;
    // mode arrives as a plain number: 1 and 2 are MODE_CBC and MODE_CFB of AES and must stay in
    // step with them. Other values act as ECB.
    switch (mode) {
    case 1:
        // The wide code takes the full groups of sixteen and moves chain on; the narrow code
        // resumes at block done. Of 45 blocks, 32 go wide, then 8 together, then 5 singly. Without
        // the wide instructions done stays 0.
        if (decrypting && kWideAvailable)
            done = chainedDecryptWide<false, rounds>(decryptionKeys, &chain, in, out, blocks);
        chain = decrypting ? cbcDecrypt(keys, chain, in + 16 * done, out + 16 * done, blocks - done)
                           : cbcEncrypt(keys, chain, in, out, blocks);
        break;
    case 2:
        if (decrypting && kWideAvailable)
            done = chainedDecryptWide<true, rounds>(encryptionKeys, &chain, in, out, blocks);
        chain = decrypting ? cfbDecrypt(keys, chain, in + 16 * done, out + 16 * done, blocks - done)
                           : cfbEncrypt(keys, chain, in, out, blocks);
        break;
    default: {
        // ECB blocks are independent in both directions, so encryption can use the wide code too.
        if (kWideAvailable)
            done = decrypting ? ecbWide<true, rounds>(decryptionKeys, in, out, blocks)
                              : ecbWide<false, rounds>(encryptionKeys, in, out, blocks);
        if (decrypting)
            ecb<true>(keys, in + 16 * done, out + 16 * done, blocks - done);
        else
            ecb<false>(keys, in + 16 * done, out + 16 * done, blocks - done);
        break;
    }
    }
    // Hands the chain back for the next call; ECB stores the same bytes it loaded.
    store(chainBytes, chain);
}

} // namespace

// Reads as false until this initialiser has run, so a cipher used earlier during start-up takes
// the table code in AES::process.
const bool available = detect();

void run(const uint8_t (*encryptionKeys)[16], const uint8_t (*decryptionKeys)[16], int rounds, int mode,
    bool decrypting, uint8_t* chain, const uint8_t* in, uint8_t* out, int blocks)
{
    // A constant round count lets the compiler unroll the rounds. AES::makeKey gives 10, 12 or 14
    // for 16-byte blocks, so the default stands for 14.
    switch (rounds) {
    case 10:
        runRounds<10>(encryptionKeys, decryptionKeys, mode, decrypting, chain, in, out, blocks);
        break;
    case 12:
        runRounds<12>(encryptionKeys, decryptionKeys, mode, decrypting, chain, in, out, blocks);
        break;
    default:
        runRounds<14>(encryptionKeys, decryptionKeys, mode, decrypting, chain, in, out, blocks);
        break;
    }
}

} // namespace AESHardware

#else

namespace AESHardware {

// With this flag AES::process always takes the table code, so the empty run below only has to
// exist for the linker.
const bool available = false;

void run(const uint8_t (*)[16], const uint8_t (*)[16], int, int, bool, uint8_t*, const uint8_t*, uint8_t*, int)
{
}

} // namespace AESHardware

#endif
