#include "AESHardware.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace AESHardware {

namespace {

bool detect()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
}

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
    for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 8
        for (int i = 0; i < n; ++i)
            s[i] = decrypting ? _mm_aesdec_si128(s[i], keys.k[r]) : _mm_aesenc_si128(s[i], keys.k[r]);
    }
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i)
        s[i] = decrypting ? _mm_aesdeclast_si128(s[i], keys.k[rounds]) : _mm_aesenclast_si128(s[i], keys.k[rounds]);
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
    switch (mode) {
    case 1:
        chain = decrypting ? cbcDecrypt(keys, chain, in, out, blocks) : cbcEncrypt(keys, chain, in, out, blocks);
        break;
    case 2:
        chain = decrypting ? cfbDecrypt(keys, chain, in, out, blocks) : cfbEncrypt(keys, chain, in, out, blocks);
        break;
    default:
        if (decrypting)
            ecb<true>(keys, in, out, blocks);
        else
            ecb<false>(keys, in, out, blocks);
        break;
    }
    store(chainBytes, chain);
}

} // namespace

const bool available = detect();

void run(const uint8_t (*encryptionKeys)[16], const uint8_t (*decryptionKeys)[16], int rounds, int mode,
    bool decrypting, uint8_t* chain, const uint8_t* in, uint8_t* out, int blocks)
{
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

const bool available = false;

void run(const uint8_t (*)[16], const uint8_t (*)[16], int, int, bool, uint8_t*, const uint8_t*, uint8_t*, int)
{
}

} // namespace AESHardware

#endif
