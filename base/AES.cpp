/*
 * Encrypts and decrypts buffers with the Rijndael cipher, using lookup tables built at compile
 * time or, for 16-byte blocks, the processor's AES instructions. makeKey must come first: it
 * expands the key into one schedule per direction and stores the starting chain. encrypt, decrypt
 * and the single-block calls then go through process, which picks the hardware path, a Cipher16
 * for the round count or a CipherWide, and the run templates apply the mode around that cipher.
 * m_chain is read at the start of a run and written back at its end, so a message may be split
 * between calls at block boundaries.
 */
#include "AES.h"

#include "AESHardware.h"

#include <climits>
#include <cstring>

namespace {

// The tables are computed by the compiler from the field arithmetic, so no hand-copied
// constant can be wrong and nothing runs at start-up.
constexpr uint8_t xtime(uint8_t x)
{
    // Doubling in GF(2^8): when the top bit is shifted out, 0x1b folds it back in, so 0x80 gives
    // 0x1b.
    return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

constexpr uint8_t mul(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    // Shift-and-add multiplication, reading b from its lowest bit. For mul(0x80, 2) the first pass
    // adds nothing and turns a into 0x1b, which the second pass adds.
    while (b) {
        if (b & 1)
            product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr uint8_t rotl8(uint8_t x, int n)
{
    return uint8_t((x << n) | (x >> (8 - n)));
}

constexpr uint32_t word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return (uint32_t(b0) << 24) | (uint32_t(b1) << 16) | (uint32_t(b2) << 8) | uint32_t(b3);
}

constexpr uint32_t rotr32(uint32_t w, int bytes)
{
    // A shift by 32 bits is undefined, so zero bytes is a case of its own. One byte turns
    // 0xc66363a5 into 0xa5c66363.
    return bytes == 0 ? w : (w >> (8 * bytes)) | (w << (32 - 8 * bytes));
}

// One object, so the round code reaches all four tables of a direction from one base register.
struct Tables {
    uint8_t s[256];
    uint8_t si[256];
    uint32_t enc[4][256];
    uint32_t dec[4][256];
    uint32_t mix[4][256];
    // The most demanding case uses 29 of these: a 16-byte key with 32-byte blocks needs 120 words,
    // 4 from the key and 4 per constant.
    uint8_t rcon[30];
};

constexpr Tables makeTables()
{
    Tables t{};
    // Powers of the generator 3 give the multiplicative inverse without a search.
    uint8_t power[256] = {}, logarithm[256] = {};
    uint8_t x = 1;
    // x ^ xtime(x) is x times 3, so the powers run 1, 3, 5, 15 and reach each of the 255 non-zero
    // bytes once.
    for (int i = 0; i < 255; ++i) {
        power[i] = x;
        logarithm[x] = uint8_t(i);
        x = uint8_t(x ^ xtime(x));
    }
    for (int a = 0; a < 256; ++a) {
        // The inverse of 3^n is 3^(255-n). The remainder matters for a = 1, whose logarithm 0
        // would otherwise select power[255], which the loop above leaves at zero.
        uint8_t inverse = a == 0 ? 0 : power[(255 - logarithm[a]) % 255];
        t.s[a] = uint8_t(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^ rotl8(inverse, 3) ^
                         rotl8(inverse, 4) ^ 0x63);
    }
    // Inverting the S-box needs all of s filled, and the round tables below need both, hence the
    // separate passes.
    for (int a = 0; a < 256; ++a)
        t.si[t.s[a]] = uint8_t(a);
    for (int a = 0; a < 256; ++a) {
        uint8_t s = t.s[a], si = t.si[a], b = uint8_t(a);
        // Each entry joins the byte substitution with its share of MixColumns, so a round needs
        // only lookups and XORs. For a = 0, s is 0x63 and e is 0xc66363a5.
        uint32_t e = word(mul(s, 2), s, s, mul(s, 3));
        uint32_t d = word(mul(si, 14), mul(si, 9), mul(si, 13), mul(si, 11));
        // mix takes the plain byte, not its substitute, because makeKey needs InvMixColumns alone
        // for the round keys.
        uint32_t m = word(mul(b, 14), mul(b, 9), mul(b, 13), mul(b, 11));
        for (int position = 0; position < 4; ++position) {
            t.enc[position][a] = rotr32(e, position);
            t.dec[position][a] = rotr32(d, position);
            t.mix[position][a] = rotr32(m, position);
        }
    }
    x = 1;
    for (int i = 0; i < 30; ++i) {
        t.rcon[i] = x;
        x = xtime(x);
    }
    return t;
}

constexpr Tables kTables = makeTables();

static_assert(kTables.s[0x00] == 0x63 && kTables.s[0x53] == 0xed && kTables.si[0x63] == 0x00, "S-box");
static_assert(kTables.enc[0][0x00] == 0xc66363a5u && kTables.enc[1][0x00] == 0xa5c66363u, "T1, T2");
static_assert(kTables.dec[0][0x00] == 0x51f4a750u, "T5");
static_assert(kTables.rcon[9] == 0x36 && kTables.rcon[10] == 0x6c, "round constants");

const uint8_t kZeros[32] = {};

inline uint32_t load32(const uint8_t* p)
{
    uint32_t w;
    // memcpy lets p have any alignment.
    std::memcpy(&w, p, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    return w;
}

inline void store32(uint8_t* p, uint32_t w)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    std::memcpy(p, &w, 4);
}

typedef const uint32_t (*RoundKeys)[8];

// The ciphers work in place on the block as big-endian words, so the chain of CBC and CFB stays
// in registers instead of going through memory between blocks.

// One column of a full round: the row offsets o1 to o3 are the ShiftRows of the direction.
__attribute__((always_inline)) inline uint32_t roundColumn(const uint32_t (&T)[4][256], const uint32_t* s, int i, int o1, int o2, int o3, int n)
{
    // The column index wraps: with n = 4, i = 3 and o1 = 1, the second byte comes from column 0.
    // Every lookup needs the old state, so the result must go to another array than s.
    return T[0][s[i] >> 24] ^ T[1][(s[(i + o1) % n] >> 16) & 0xff] ^ T[2][(s[(i + o2) % n] >> 8) & 0xff] ^
           T[3][s[(i + o3) % n] & 0xff];
}

__attribute__((always_inline)) inline uint32_t lastRoundColumn(const uint8_t (&S)[256], const uint32_t* s, int i, int o1, int o2, int o3, int n)
{
    return word(S[s[i] >> 24], S[(s[(i + o1) % n] >> 16) & 0xff], S[(s[(i + o2) % n] >> 8) & 0xff],
                S[s[(i + o3) % n] & 0xff]);
}

// AES proper: four columns. The round count and the offsets are template arguments, so the
// rounds unroll, the round keys become fixed offsets and the whole state stays in registers.
template <int rounds>
struct Cipher16 {
    RoundKeys ke;
    RoundKeys kd;

    int columns() const { return 4; }

    template <int o1, int o2, int o3>
    __attribute__((always_inline)) static void run(uint32_t* a, RoundKeys k, const uint32_t (&T)[4][256],
                                                   const uint8_t (&S)[256])
    {
        uint32_t s[4], t[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            s[i] = a[i] ^ k[0][i];
#pragma GCC unroll 14
        for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i)
                t[i] = roundColumn(T, s, i, o1, o2, o3, 4) ^ k[r][i];
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i)
                s[i] = t[i];
        }
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            a[i] = lastRoundColumn(S, s, i, o1, o2, o3, 4) ^ k[rounds][i];
    }

    // Decryption shifts the rows the other way: right by 1 is left by 3 modulo 4, hence the
    // reversed offsets. kd is already in reverse round order.
    __attribute__((always_inline)) void encrypt(uint32_t* a) const { run<1, 2, 3>(a, ke, kTables.enc, kTables.s); }
    __attribute__((always_inline)) void decrypt(uint32_t* a) const { run<3, 2, 1>(a, kd, kTables.dec, kTables.si); }
};

// Rijndael with 6 or 8 columns: the row offsets come from the shift table.
struct CipherWide {
    RoundKeys ke;
    RoundKeys kd;
    int rounds;
    int width;

    int columns() const { return width; }

    void run(uint32_t* a, RoundKeys k, int direction, const uint32_t (&T)[4][256], const uint8_t (&S)[256]) const
    {
        // The table is read flat as pairs, so row r sits at 2 * r + direction. With 8 columns,
        // decryption gets the offsets 7, 5 and 4.
        const int* row = &AES::sm_shifts[width == 6 ? 1 : 2][0][0];
        const int o1 = row[2 + direction], o2 = row[4 + direction], o3 = row[6 + direction];
        const int n = width;
        uint32_t s[8], t[8];
        for (int i = 0; i < n; ++i)
            s[i] = a[i] ^ k[0][i];
        for (int r = 1; r < rounds; ++r) {
            for (int i = 0; i < n; ++i)
                t[i] = roundColumn(T, s, i, o1, o2, o3, n) ^ k[r][i];
            std::memcpy(s, t, sizeof(uint32_t) * (size_t)n);
        }
        for (int i = 0; i < n; ++i)
            a[i] = lastRoundColumn(S, s, i, o1, o2, o3, n) ^ k[rounds][i];
    }

    void encrypt(uint32_t* a) const { run(a, ke, 0, kTables.enc, kTables.s); }
    void decrypt(uint32_t* a) const { run(a, kd, 1, kTables.dec, kTables.si); }
};

inline void loadBlock(uint32_t* words, const uint8_t* bytes, int columns)
{
#pragma GCC unroll 8
    for (int i = 0; i < columns; ++i)
        words[i] = load32(bytes + 4 * i);
}

inline void storeBlock(uint8_t* bytes, const uint32_t* words, int columns)
{
#pragma GCC unroll 8
    for (int i = 0; i < columns; ++i)
        store32(bytes + 4 * i, words[i]);
}

} // namespace

const uint8_t (&AES::sm_S)[256] = kTables.s;
const uint8_t (&AES::sm_Si)[256] = kTables.si;
const uint32_t (&AES::sm_T1)[256] = kTables.enc[0];
const uint32_t (&AES::sm_T2)[256] = kTables.enc[1];
const uint32_t (&AES::sm_T3)[256] = kTables.enc[2];
const uint32_t (&AES::sm_T4)[256] = kTables.enc[3];
const uint32_t (&AES::sm_T5)[256] = kTables.dec[0];
const uint32_t (&AES::sm_T6)[256] = kTables.dec[1];
const uint32_t (&AES::sm_T7)[256] = kTables.dec[2];
const uint32_t (&AES::sm_T8)[256] = kTables.dec[3];
const uint32_t (&AES::sm_U1)[256] = kTables.mix[0];
const uint32_t (&AES::sm_U2)[256] = kTables.mix[1];
const uint32_t (&AES::sm_U3)[256] = kTables.mix[2];
const uint32_t (&AES::sm_U4)[256] = kTables.mix[3];
const uint8_t (&AES::sm_rcon)[30] = kTables.rcon;
const int AES::sm_shifts[3][4][2] = {
    {{0, 0}, {1, 3}, {2, 2}, {3, 1}},
    {{0, 0}, {1, 5}, {2, 4}, {3, 3}},
    {{0, 0}, {1, 7}, {3, 5}, {4, 4}},
};
const char* const AES::s_nullChain = reinterpret_cast<const char*>(kZeros);
bool AES::s_tablesOnly = false;

AES::AES() : m_keySet(false), m_Ke(), m_Kd(), m_hardwareKe(), m_hardwareKd(), mode(MODE_ECB), m_keyLength(-1),
             m_blockSize(-1), m_rounds(-1), m_lastBlock(), m_initialChain(), m_chain(), m_tk()
{
}

AES::~AES() {}

void AES::makeKey(const char* key, const char* chain, int keyLength, int blockSize)
{
    // A wrong length would run the schedule past its fixed arrays.
    bool lengthsValid = (keyLength == 16 || keyLength == 24 || keyLength == 32) &&
                        (blockSize == 16 || blockSize == 24 || blockSize == 32);
    if (!key || !lengthsValid)
        throw Exception();
    // The arguments are checked before this point, so a rejected call leaves the earlier key and
    // chain usable.
    m_keySet = false;
    if (!chain)
        chain = s_nullChain;
    std::memcpy(m_initialChain, chain, (size_t)blockSize);
    std::memcpy(m_chain, chain, (size_t)blockSize);

    const int kc = keyLength / 4;
    const int bc = blockSize / 4;
    // The longer of key and block decides: 16 and 16 bytes give 10 rounds and 44 schedule words, a
    // 32-byte key with 16-byte blocks 14 rounds and 60.
    const int rounds = (kc > bc ? kc : bc) + 6;
    const int total = (rounds + 1) * bc;
    const uint8_t* k = reinterpret_cast<const uint8_t*>(key);
    for (int i = 0; i < kc; ++i)
        m_tk[i] = load32(k + 4 * i);

    int t = 0;
    // Copies the current kc words into both schedules, the decryption one with its rounds
    // reversed. The bound on t cuts the last group short: a 24-byte key with 16-byte blocks needs
    // 52 words, so the ninth group supplies only 4.
    auto place = [&]() {
        for (int j = 0; j < kc && t < total; ++j, ++t) {
            m_Ke[t / bc][t % bc] = m_tk[j];
            m_Kd[rounds - t / bc][t % bc] = m_tk[j];
        }
    };
    place();
    int rcon = 0;
    while (t < total) {
        uint32_t last = m_tk[kc - 1];
        m_tk[0] ^= word(sm_S[(last >> 16) & 0xff], sm_S[(last >> 8) & 0xff], sm_S[last & 0xff], sm_S[last >> 24]) ^
                   (uint32_t(sm_rcon[rcon++]) << 24);
        if (kc != 8) {
            for (int i = 1; i < kc; ++i)
                m_tk[i] ^= m_tk[i - 1];
        } else {
            // A 32-byte key has one more substitution, without rotation, halfway through the
            // group. Word 4 depends on the new word 3, so the loop is split.
            for (int i = 1; i < 4; ++i)
                m_tk[i] ^= m_tk[i - 1];
            uint32_t middle = m_tk[3];
            m_tk[4] ^= word(sm_S[middle >> 24], sm_S[(middle >> 16) & 0xff], sm_S[(middle >> 8) & 0xff],
                            sm_S[middle & 0xff]);
            for (int i = 5; i < 8; ++i)
                m_tk[i] ^= m_tk[i - 1];
        }
        place();
    }
    // The decryption tables apply InvMixColumns before the round key is XORed in, so the inner
    // round keys must have had it too. The first and last are used without mixing and stay as they
    // are.
    for (int r = 1; r < rounds; ++r) {
        for (int j = 0; j < bc; ++j) {
            uint32_t w = m_Kd[r][j];
            m_Kd[r][j] = sm_U1[w >> 24] ^ sm_U2[(w >> 16) & 0xff] ^ sm_U3[(w >> 8) & 0xff] ^ sm_U4[w & 0xff];
        }
    }
    // Always, whatever the path now: the choice is read per call.
    if (bc == 4) {
        // Must follow the mixing above, since the decryption instructions expect the same mixed
        // keys. store32 gives the byte order in which the processor loads them.
        for (int r = 0; r <= rounds; ++r) {
            for (int j = 0; j < 4; ++j) {
                store32(m_hardwareKe[r] + 4 * j, m_Ke[r][j]);
                store32(m_hardwareKd[r] + 4 * j, m_Kd[r][j]);
            }
        }
    }

    m_keyLength = keyLength;
    m_blockSize = blockSize;
    m_rounds = rounds;
    // Set last, so that the object counts as keyed only when schedules and sizes are complete.
    m_keySet = true;
}

void AES::requireKey() const
{
    if (!m_keySet)
        throw Exception();
}

// The direction is a template argument: each mode keeps a loop of its own per direction, since
// one loop for both makes the compiler merge the inlined rounds and spill the state.
template <bool decrypting, class Cipher>
void AES::run(const Cipher& cipher, const uint8_t* in, uint8_t* out, int blocks)
{
    const int n = cipher.columns();
    const int bs = 4 * n;
    uint32_t chain[8], a[8], input[8];
    loadBlock(chain, m_chain, n);
    switch (mode) {
    case MODE_CBC:
        for (; blocks > 0; --blocks, in += bs, out += bs) {
            // The ciphertext is kept in input because it becomes the next chain, and storing the
            // result overwrites it when in and out are the same buffer.
            loadBlock(input, in, n);
            if constexpr (decrypting) {
#pragma GCC unroll 8
                for (int i = 0; i < n; ++i)
                    a[i] = input[i];
                cipher.decrypt(a);
#pragma GCC unroll 8
                for (int i = 0; i < n; ++i) {
                    a[i] ^= chain[i];
                    chain[i] = input[i];
                }
            } else {
#pragma GCC unroll 8
                for (int i = 0; i < n; ++i)
                    a[i] = input[i] ^ chain[i];
                cipher.encrypt(a);
#pragma GCC unroll 8
                for (int i = 0; i < n; ++i)
                    chain[i] = a[i];
            }
            storeBlock(out, a, n);
        }
        break;
    case MODE_CFB:
        // Both directions run the cipher forwards over the chain.
        for (; blocks > 0; --blocks, in += bs, out += bs) {
            loadBlock(input, in, n);
            cipher.encrypt(chain);
#pragma GCC unroll 8
            for (int i = 0; i < n; ++i) {
                a[i] = chain[i] ^ input[i];
                // The chain is the ciphertext in both directions: the input when decrypting, the
                // result when encrypting.
                chain[i] = decrypting ? input[i] : a[i];
            }
            storeBlock(out, a, n);
        }
        break;
    default:
        for (; blocks > 0; --blocks, in += bs, out += bs) {
            loadBlock(a, in, n);
            if constexpr (decrypting)
                cipher.decrypt(a);
            else
                cipher.encrypt(a);
            storeBlock(out, a, n);
        }
        break;
    }
    storeBlock(m_chain, chain, n);
}

template <class Cipher>
void AES::run(const Cipher& cipher, bool decrypting, const uint8_t* in, uint8_t* out, int blocks)
{
    if (decrypting)
        run<true>(cipher, in, out, blocks);
    else
        run<false>(cipher, in, out, blocks);
}

void AES::process(bool decrypting, const uint8_t* in, uint8_t* out, int blocks)
{
    // makeKey fills the hardware schedules only for 16-byte blocks, so the block size must be
    // tested here.
    if (m_blockSize == 16 && AESHardware::available && !s_tablesOnly) {
        AESHardware::run(m_hardwareKe, m_hardwareKd, m_rounds, mode, decrypting, m_chain, in, out, blocks);
        return;
    }
    // Wider blocks can also have 12 or 14 rounds, so they are mapped to 0 to keep them out of
    // Cipher16.
    switch (m_blockSize == 16 ? m_rounds : 0) {
    case 10:
        run(Cipher16<10>{m_Ke, m_Kd}, decrypting, in, out, blocks);
        break;
    case 12:
        run(Cipher16<12>{m_Ke, m_Kd}, decrypting, in, out, blocks);
        break;
    case 14:
        run(Cipher16<14>{m_Ke, m_Kd}, decrypting, in, out, blocks);
        break;
    default:
        run(CipherWide{m_Ke, m_Kd, m_rounds, m_blockSize / 4}, decrypting, in, out, blocks);
        break;
    }
}

// One block without chaining is one ECB block; the chain is left as it was.
void AES::processBlock(bool decrypting, const char* in, char* out)
{
    requireKey();
    // process takes the mode from the member, so it is swapped for the call and put back.
    int saved = mode;
    mode = MODE_ECB;
    process(decrypting, reinterpret_cast<const uint8_t*>(in), reinterpret_cast<uint8_t*>(out), 1);
    mode = saved;
}

void AES::encryptBlock(const char* in, char* out)
{
    processBlock(false, in, out);
}

void AES::decryptBlock(const char* in, char* out)
{
    processBlock(true, in, out);
}

bool AES::hasWork(const char* data, int length, ByteArray& out) const
{
    // The key is checked first, so even an empty call throws without one. A null pointer or a
    // length of zero or less counts as no data.
    requireKey();
    if (length > 0 && data)
        return true;
    out.setSize(0);
    return false;
}

void AES::encrypt(const char* data, int length, ByteArray& out)
{
    if (!hasWork(data, length, out))
        return;
    const int bs = m_blockSize;
    const int whole = length / bs;
    const int rest = length % bs;
    // Computed in 64 bits because rounding up can pass INT_MAX: 2147483647 bytes in 16-byte blocks
    // need 2147483648. A length of 20 gives whole = 1, rest = 4 and 32 bytes out.
    long long padded = (long long)(whole + (rest ? 1 : 0)) * bs;
    if (padded > INT_MAX)
        throw MemoryException();
    out.setSize((int)padded);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(data);
    uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
    // Whole blocks go first, because the padded block continues from the chain they leave in
    // m_chain.
    process(false, in, o, whole);
    if (rest) {
        // The rest is copied out so that the cipher does not read past the end of data.
        std::memset(m_lastBlock, 0, (size_t)bs);
        std::memcpy(m_lastBlock, in + (size_t)whole * bs, (size_t)rest);
        process(false, m_lastBlock, o + (size_t)whole * bs, 1);
    }
}

void AES::decrypt(const char* data, int length, ByteArray& out)
{
    if (!hasWork(data, length, out))
        return;
    const int bs = m_blockSize;
    const int whole = length / bs;
    out.setSize(length);
    uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
    process(true, reinterpret_cast<const uint8_t*>(data), o, whole);
    // The Array may reuse an old buffer: never hand its earlier bytes back as plaintext.
    std::memset(o + (size_t)whole * bs, 0, (size_t)(length - whole * bs));
}
