#include "AES.h"

#include <climits>
#include <cstring>

namespace {

// The tables are computed by the compiler from the field arithmetic, so no hand-copied
// constant can be wrong and nothing runs at start-up.
constexpr uint8_t xtime(uint8_t x)
{
    return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

constexpr uint8_t mul(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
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
    return bytes == 0 ? w : (w >> (8 * bytes)) | (w << (32 - 8 * bytes));
}

constexpr std::array<uint8_t, 256> makeS()
{
    // Powers of the generator 3 give the multiplicative inverse without a search.
    std::array<uint8_t, 256> power{}, logarithm{};
    uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
        power[i] = x;
        logarithm[x] = uint8_t(i);
        x = uint8_t(x ^ xtime(x));
    }
    std::array<uint8_t, 256> s{};
    for (int a = 0; a < 256; ++a) {
        uint8_t inverse = a == 0 ? 0 : power[(255 - logarithm[a]) % 255];
        s[a] = uint8_t(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^ rotl8(inverse, 3) ^
                       rotl8(inverse, 4) ^ 0x63);
    }
    return s;
}

constexpr std::array<uint8_t, 256> makeSi()
{
    std::array<uint8_t, 256> s = makeS(), si{};
    for (int a = 0; a < 256; ++a)
        si[s[a]] = uint8_t(a);
    return si;
}

constexpr std::array<uint32_t, 256> makeT(int position)
{
    std::array<uint8_t, 256> s = makeS();
    std::array<uint32_t, 256> t{};
    for (int a = 0; a < 256; ++a)
        t[a] = rotr32(word(mul(s[a], 2), s[a], s[a], mul(s[a], 3)), position);
    return t;
}

// InvMixColumns column of one byte; through the inverse S-box for the round tables.
constexpr std::array<uint32_t, 256> makeInverseMix(int position, bool throughSi)
{
    std::array<uint8_t, 256> si = makeSi();
    std::array<uint32_t, 256> t{};
    for (int a = 0; a < 256; ++a) {
        uint8_t x = throughSi ? si[a] : uint8_t(a);
        t[a] = rotr32(word(mul(x, 14), mul(x, 9), mul(x, 13), mul(x, 11)), position);
    }
    return t;
}

constexpr std::array<uint8_t, 30> makeRcon()
{
    std::array<uint8_t, 30> r{};
    uint8_t x = 1;
    for (int i = 0; i < 30; ++i) {
        r[i] = x;
        x = xtime(x);
    }
    return r;
}

static_assert(makeS()[0x00] == 0x63 && makeS()[0x53] == 0xed, "S-box");
static_assert(makeT(0)[0x00] == 0xc66363a5u, "T1");
static_assert(makeRcon()[9] == 0x36 && makeRcon()[10] == 0x6c, "round constants");

const uint8_t kZeros[32] = {};

inline uint32_t load32(const uint8_t* p)
{
    return word(p[0], p[1], p[2], p[3]);
}

inline void store32(uint8_t* p, uint32_t w)
{
    p[0] = uint8_t(w >> 24);
    p[1] = uint8_t(w >> 16);
    p[2] = uint8_t(w >> 8);
    p[3] = uint8_t(w);
}

inline void xorBlock(uint8_t* out, const uint8_t* a, const uint8_t* b, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = uint8_t(a[i] ^ b[i]);
}

typedef const uint32_t (*RoundKeys)[8];

// AES proper: four columns, the ShiftRows of AES written into the indices.
struct Cipher16 {
    RoundKeys ke;
    RoundKeys kd;
    int rounds;

    int blockSize() const { return 16; }

    void encrypt(const uint8_t* in, uint8_t* out) const
    {
        const uint32_t* T1 = AES::sm_T1.data();
        const uint32_t* T2 = AES::sm_T2.data();
        const uint32_t* T3 = AES::sm_T3.data();
        const uint32_t* T4 = AES::sm_T4.data();
        const uint8_t* S = AES::sm_S.data();
        uint32_t s0 = load32(in) ^ ke[0][0];
        uint32_t s1 = load32(in + 4) ^ ke[0][1];
        uint32_t s2 = load32(in + 8) ^ ke[0][2];
        uint32_t s3 = load32(in + 12) ^ ke[0][3];
        for (int r = 1; r < rounds; ++r) {
            const uint32_t* k = ke[r];
            uint32_t t0 = T1[s0 >> 24] ^ T2[(s1 >> 16) & 0xff] ^ T3[(s2 >> 8) & 0xff] ^ T4[s3 & 0xff] ^ k[0];
            uint32_t t1 = T1[s1 >> 24] ^ T2[(s2 >> 16) & 0xff] ^ T3[(s3 >> 8) & 0xff] ^ T4[s0 & 0xff] ^ k[1];
            uint32_t t2 = T1[s2 >> 24] ^ T2[(s3 >> 16) & 0xff] ^ T3[(s0 >> 8) & 0xff] ^ T4[s1 & 0xff] ^ k[2];
            uint32_t t3 = T1[s3 >> 24] ^ T2[(s0 >> 16) & 0xff] ^ T3[(s1 >> 8) & 0xff] ^ T4[s2 & 0xff] ^ k[3];
            s0 = t0;
            s1 = t1;
            s2 = t2;
            s3 = t3;
        }
        const uint32_t* k = ke[rounds];
        store32(out, word(S[s0 >> 24], S[(s1 >> 16) & 0xff], S[(s2 >> 8) & 0xff], S[s3 & 0xff]) ^ k[0]);
        store32(out + 4, word(S[s1 >> 24], S[(s2 >> 16) & 0xff], S[(s3 >> 8) & 0xff], S[s0 & 0xff]) ^ k[1]);
        store32(out + 8, word(S[s2 >> 24], S[(s3 >> 16) & 0xff], S[(s0 >> 8) & 0xff], S[s1 & 0xff]) ^ k[2]);
        store32(out + 12, word(S[s3 >> 24], S[(s0 >> 16) & 0xff], S[(s1 >> 8) & 0xff], S[s2 & 0xff]) ^ k[3]);
    }

    void decrypt(const uint8_t* in, uint8_t* out) const
    {
        const uint32_t* T5 = AES::sm_T5.data();
        const uint32_t* T6 = AES::sm_T6.data();
        const uint32_t* T7 = AES::sm_T7.data();
        const uint32_t* T8 = AES::sm_T8.data();
        const uint8_t* Si = AES::sm_Si.data();
        uint32_t s0 = load32(in) ^ kd[0][0];
        uint32_t s1 = load32(in + 4) ^ kd[0][1];
        uint32_t s2 = load32(in + 8) ^ kd[0][2];
        uint32_t s3 = load32(in + 12) ^ kd[0][3];
        for (int r = 1; r < rounds; ++r) {
            const uint32_t* k = kd[r];
            uint32_t t0 = T5[s0 >> 24] ^ T6[(s3 >> 16) & 0xff] ^ T7[(s2 >> 8) & 0xff] ^ T8[s1 & 0xff] ^ k[0];
            uint32_t t1 = T5[s1 >> 24] ^ T6[(s0 >> 16) & 0xff] ^ T7[(s3 >> 8) & 0xff] ^ T8[s2 & 0xff] ^ k[1];
            uint32_t t2 = T5[s2 >> 24] ^ T6[(s1 >> 16) & 0xff] ^ T7[(s0 >> 8) & 0xff] ^ T8[s3 & 0xff] ^ k[2];
            uint32_t t3 = T5[s3 >> 24] ^ T6[(s2 >> 16) & 0xff] ^ T7[(s1 >> 8) & 0xff] ^ T8[s0 & 0xff] ^ k[3];
            s0 = t0;
            s1 = t1;
            s2 = t2;
            s3 = t3;
        }
        const uint32_t* k = kd[rounds];
        store32(out, word(Si[s0 >> 24], Si[(s3 >> 16) & 0xff], Si[(s2 >> 8) & 0xff], Si[s1 & 0xff]) ^ k[0]);
        store32(out + 4, word(Si[s1 >> 24], Si[(s0 >> 16) & 0xff], Si[(s3 >> 8) & 0xff], Si[s2 & 0xff]) ^ k[1]);
        store32(out + 8, word(Si[s2 >> 24], Si[(s1 >> 16) & 0xff], Si[(s0 >> 8) & 0xff], Si[s3 & 0xff]) ^ k[2]);
        store32(out + 12, word(Si[s3 >> 24], Si[(s2 >> 16) & 0xff], Si[(s1 >> 8) & 0xff], Si[s0 & 0xff]) ^ k[3]);
    }
};

// Rijndael with 6 or 8 columns: the row offsets come from the shift table.
struct CipherWide {
    RoundKeys ke;
    RoundKeys kd;
    int rounds;
    int columns;

    int blockSize() const { return 4 * columns; }

    void run(const uint8_t* in, uint8_t* out, RoundKeys k, int direction, const uint32_t* T1,
             const uint32_t* T2, const uint32_t* T3, const uint32_t* T4, const uint8_t* S) const
    {
        const int* row = &AES::sm_shifts[columns == 6 ? 1 : 2][0][0];
        int s1 = row[2 + direction], s2 = row[4 + direction], s3 = row[6 + direction];
        uint32_t a[8], t[8];
        for (int i = 0; i < columns; ++i)
            a[i] = load32(in + 4 * i) ^ k[0][i];
        for (int r = 1; r < rounds; ++r) {
            for (int i = 0; i < columns; ++i)
                t[i] = T1[a[i] >> 24] ^ T2[(a[(i + s1) % columns] >> 16) & 0xff] ^
                       T3[(a[(i + s2) % columns] >> 8) & 0xff] ^ T4[a[(i + s3) % columns] & 0xff] ^ k[r][i];
            std::memcpy(a, t, sizeof(uint32_t) * (size_t)columns);
        }
        for (int i = 0; i < columns; ++i)
            store32(out + 4 * i, word(S[a[i] >> 24], S[(a[(i + s1) % columns] >> 16) & 0xff],
                                      S[(a[(i + s2) % columns] >> 8) & 0xff], S[a[(i + s3) % columns] & 0xff]) ^
                                     k[rounds][i]);
    }

    void encrypt(const uint8_t* in, uint8_t* out) const
    {
        run(in, out, ke, 0, AES::sm_T1.data(), AES::sm_T2.data(), AES::sm_T3.data(), AES::sm_T4.data(),
            AES::sm_S.data());
    }

    void decrypt(const uint8_t* in, uint8_t* out) const
    {
        run(in, out, kd, 1, AES::sm_T5.data(), AES::sm_T6.data(), AES::sm_T7.data(), AES::sm_T8.data(),
            AES::sm_Si.data());
    }
};

} // namespace

const std::array<uint8_t, 256> AES::sm_S = makeS();
const std::array<uint8_t, 256> AES::sm_Si = makeSi();
const std::array<uint32_t, 256> AES::sm_T1 = makeT(0);
const std::array<uint32_t, 256> AES::sm_T2 = makeT(1);
const std::array<uint32_t, 256> AES::sm_T3 = makeT(2);
const std::array<uint32_t, 256> AES::sm_T4 = makeT(3);
const std::array<uint32_t, 256> AES::sm_T5 = makeInverseMix(0, true);
const std::array<uint32_t, 256> AES::sm_T6 = makeInverseMix(1, true);
const std::array<uint32_t, 256> AES::sm_T7 = makeInverseMix(2, true);
const std::array<uint32_t, 256> AES::sm_T8 = makeInverseMix(3, true);
const std::array<uint32_t, 256> AES::sm_U1 = makeInverseMix(0, false);
const std::array<uint32_t, 256> AES::sm_U2 = makeInverseMix(1, false);
const std::array<uint32_t, 256> AES::sm_U3 = makeInverseMix(2, false);
const std::array<uint32_t, 256> AES::sm_U4 = makeInverseMix(3, false);
const std::array<uint8_t, 30> AES::sm_rcon = makeRcon();
const int AES::sm_shifts[3][4][2] = {
    {{0, 0}, {1, 3}, {2, 2}, {3, 1}},
    {{0, 0}, {1, 5}, {2, 4}, {3, 3}},
    {{0, 0}, {1, 7}, {3, 5}, {4, 4}},
};
const char* const AES::s_nullChain = reinterpret_cast<const char*>(kZeros);

AES::AES() : m_keySet(false), m_Ke(), m_Kd(), mode(MODE_ECB), m_keyLength(-1), m_blockSize(-1), m_rounds(-1),
             m_lastBlock(), m_initialChain(), m_chain(), m_tk()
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
    m_keySet = false;
    if (!chain)
        chain = s_nullChain;
    std::memcpy(m_initialChain, chain, (size_t)blockSize);
    std::memcpy(m_chain, chain, (size_t)blockSize);

    const int kc = keyLength / 4;
    const int bc = blockSize / 4;
    const int rounds = (kc > bc ? kc : bc) + 6;
    const int total = (rounds + 1) * bc;
    const uint8_t* k = reinterpret_cast<const uint8_t*>(key);
    for (int i = 0; i < kc; ++i)
        m_tk[i] = load32(k + 4 * i);

    int t = 0;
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
    for (int r = 1; r < rounds; ++r) {
        for (int j = 0; j < bc; ++j) {
            uint32_t w = m_Kd[r][j];
            m_Kd[r][j] = sm_U1[w >> 24] ^ sm_U2[(w >> 16) & 0xff] ^ sm_U3[(w >> 8) & 0xff] ^ sm_U4[w & 0xff];
        }
    }

    m_keyLength = keyLength;
    m_blockSize = blockSize;
    m_rounds = rounds;
    m_keySet = true;
}

void AES::requireKey() const
{
    if (!m_keySet)
        throw Exception();
}

template <class Cipher>
void AES::runEncrypt(const Cipher& cipher, const uint8_t* in, uint8_t* out, int blocks)
{
    const int bs = cipher.blockSize();
    uint8_t work[32];
    switch (mode) {
    case MODE_CBC:
        for (int b = 0; b < blocks; ++b, in += bs, out += bs) {
            xorBlock(work, m_chain, in, bs);
            cipher.encrypt(work, out);
            std::memcpy(m_chain, out, (size_t)bs);
        }
        break;
    case MODE_CFB:
        for (int b = 0; b < blocks; ++b, in += bs, out += bs) {
            cipher.encrypt(m_chain, work);
            xorBlock(out, work, in, bs);
            std::memcpy(m_chain, out, (size_t)bs);
        }
        break;
    default:
        for (int b = 0; b < blocks; ++b, in += bs, out += bs)
            cipher.encrypt(in, out);
        break;
    }
}

template <class Cipher>
void AES::runDecrypt(const Cipher& cipher, const uint8_t* in, uint8_t* out, int blocks)
{
    const int bs = cipher.blockSize();
    uint8_t work[32], input[32];
    switch (mode) {
    case MODE_CBC:
        for (int b = 0; b < blocks; ++b, in += bs, out += bs) {
            std::memcpy(input, in, (size_t)bs);
            cipher.decrypt(input, work);
            xorBlock(out, work, m_chain, bs);
            std::memcpy(m_chain, input, (size_t)bs);
        }
        break;
    case MODE_CFB:
        for (int b = 0; b < blocks; ++b, in += bs, out += bs) {
            std::memcpy(input, in, (size_t)bs);
            cipher.encrypt(m_chain, work);
            xorBlock(out, work, input, bs);
            std::memcpy(m_chain, input, (size_t)bs);
        }
        break;
    default:
        for (int b = 0; b < blocks; ++b, in += bs, out += bs)
            cipher.decrypt(in, out);
        break;
    }
}

void AES::encryptBlocks(const uint8_t* in, uint8_t* out, int blocks)
{
    if (m_blockSize == 16)
        runEncrypt(Cipher16{m_Ke, m_Kd, m_rounds}, in, out, blocks);
    else
        runEncrypt(CipherWide{m_Ke, m_Kd, m_rounds, m_blockSize / 4}, in, out, blocks);
}

void AES::decryptBlocks(const uint8_t* in, uint8_t* out, int blocks)
{
    if (m_blockSize == 16)
        runDecrypt(Cipher16{m_Ke, m_Kd, m_rounds}, in, out, blocks);
    else
        runDecrypt(CipherWide{m_Ke, m_Kd, m_rounds, m_blockSize / 4}, in, out, blocks);
}

void AES::encryptBlock(const char* in, char* out)
{
    requireKey();
    const uint8_t* i = reinterpret_cast<const uint8_t*>(in);
    uint8_t* o = reinterpret_cast<uint8_t*>(out);
    if (m_blockSize == 16)
        Cipher16{m_Ke, m_Kd, m_rounds}.encrypt(i, o);
    else
        CipherWide{m_Ke, m_Kd, m_rounds, m_blockSize / 4}.encrypt(i, o);
}

void AES::decryptBlock(const char* in, char* out)
{
    requireKey();
    const uint8_t* i = reinterpret_cast<const uint8_t*>(in);
    uint8_t* o = reinterpret_cast<uint8_t*>(out);
    if (m_blockSize == 16)
        Cipher16{m_Ke, m_Kd, m_rounds}.decrypt(i, o);
    else
        CipherWide{m_Ke, m_Kd, m_rounds, m_blockSize / 4}.decrypt(i, o);
}

void AES::encrypt(const char* data, int length, ByteArray& out)
{
    requireKey();
    if (length <= 0 || !data) {
        out.setSize(0);
        return;
    }
    const int bs = m_blockSize;
    const int whole = length / bs;
    const int rest = length % bs;
    long long padded = (long long)(whole + (rest ? 1 : 0)) * bs;
    if (padded > INT_MAX)
        throw MemoryException();
    out.setSize((int)padded);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(data);
    uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
    encryptBlocks(in, o, whole);
    if (rest) {
        std::memset(m_lastBlock, 0, (size_t)bs);
        std::memcpy(m_lastBlock, in + (size_t)whole * bs, (size_t)rest);
        encryptBlocks(m_lastBlock, o + (size_t)whole * bs, 1);
    }
}

void AES::decrypt(const char* data, int length, ByteArray& out)
{
    requireKey();
    if (length <= 0 || !data) {
        out.setSize(0);
        return;
    }
    const int bs = m_blockSize;
    const int whole = length / bs;
    out.setSize(length);
    uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
    decryptBlocks(reinterpret_cast<const uint8_t*>(data), o, whole);
    // The Array may reuse an old buffer: never hand its earlier bytes back as plaintext.
    std::memset(o + (size_t)whole * bs, 0, (size_t)(length - whole * bs));
}
