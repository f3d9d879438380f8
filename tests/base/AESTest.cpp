#include "base/AES.h"

#include "TestBytes.h"

#include <gtest/gtest.h>
#include <mcrypt.h>
#include <openssl/evp.h>

#include <cstring>
#include <tuple>

namespace {

void makeKey(AES& aes, const Bytes& key, const Bytes* chain, int blockSize)
{
    aes.makeKey(chars(key), chain ? chars(*chain) : nullptr, (int)key.size(), blockSize);
}

Bytes zeroPadded(Bytes data, size_t blockSize)
{
    data.resize((data.size() + blockSize - 1) / blockSize * blockSize, 0);
    return data;
}

const EVP_CIPHER* opensslCipher(int keyLength, int mode)
{
    switch (mode) {
    case AES::MODE_CBC:
        return keyLength == 16 ? EVP_aes_128_cbc() : keyLength == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    case AES::MODE_CFB:
        return keyLength == 16 ? EVP_aes_128_cfb128() : keyLength == 24 ? EVP_aes_192_cfb128() : EVP_aes_256_cfb128();
    default:
        return keyLength == 16 ? EVP_aes_128_ecb() : keyLength == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    }
}

Bytes openssl(int mode, bool encrypting, const Bytes& key, const Bytes& iv, const Bytes& data)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, opensslCipher((int)key.size(), mode), nullptr, key.data(), iv.data(), encrypting);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(data.size() + 32);
    int n = 0, tail = 0;
    EVP_CipherUpdate(ctx, out.data(), &n, data.data(), (int)data.size());
    EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize((size_t)(n + tail));
    return out;
}

// Rijndael with 24- and 32-byte blocks, which OpenSSL lacks; "ncfb" is CFB with full-block feedback.
Bytes mcrypt(int mode, bool encrypting, const Bytes& key, const Bytes& iv, Bytes data)
{
    const char* algorithm = iv.size() == 16 ? "rijndael-128" : iv.size() == 24 ? "rijndael-192" : "rijndael-256";
    const char* modeName = mode == AES::MODE_CBC ? "cbc" : mode == AES::MODE_CFB ? "ncfb" : "ecb";
    MCRYPT td = mcrypt_module_open(const_cast<char*>(algorithm), nullptr, const_cast<char*>(modeName), nullptr);
    EXPECT_TRUE(td != MCRYPT_FAILED);
    Bytes k = key, v = iv;
    EXPECT_EQ(mcrypt_generic_init(td, k.data(), (int)k.size(), v.data()), 0);
    if (encrypting)
        mcrypt_generic(td, data.data(), (int)data.size());
    else
        mdecrypt_generic(td, data.data(), (int)data.size());
    mcrypt_generic_deinit(td);
    mcrypt_module_close(td);
    return data;
}

} // namespace

TEST(AES, blocksMatchTheStandardsVectors)
{
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Bytes key = fromHex(c.key), plain = fromHex(c.plain);
        AES aes;
        makeKey(aes, key, nullptr, 16);
        EXPECT_EQ(aes.getRounds(), (int)key.size() / 4 + 6);
        unsigned char block[16];
        aes.encryptBlock(chars(plain), reinterpret_cast<char*>(block));
        EXPECT_EQ(toHex(block, 16), c.cipher);
        aes.decryptBlock(reinterpret_cast<char*>(block), reinterpret_cast<char*>(block));
        EXPECT_EQ(toHex(block, 16), c.plain);
        ByteArray out;
        aes.encrypt(chars(plain), 16, out);
        EXPECT_EQ(toHex(out), c.cipher);
    }
}

// key length, mode, with an initial chain
class AESPeer : public ::testing::TestWithParam<std::tuple<int, int, bool>> {};

// Data is given in two calls, so the chain must carry from one call to the next.
TEST_P(AESPeer, matchesOpenSSLAcrossCalls)
{
    const int keyLength = std::get<0>(GetParam());
    const int mode = std::get<1>(GetParam());
    const bool withChain = std::get<2>(GetParam());
    for (size_t length : {1u, 15u, 16u, 17u, 100u, 4099u}) {
        SCOPED_TRACE(length);
        Bytes key = randomBytes((size_t)keyLength, 1 + (uint32_t)length);
        Bytes iv = withChain ? randomBytes(16, 2 + (uint32_t)length) : Bytes(16, 0);
        Bytes plain = randomBytes(length, 3 + (uint32_t)length);
        size_t first = length / 32 * 16;

        AES enc;
        makeKey(enc, key, withChain ? &iv : nullptr, 16);
        enc.mode = mode;
        ByteArray a, b;
        enc.encrypt(chars(plain), (int)first, a);
        enc.encrypt(chars(plain) + first, (int)(length - first), b);
        Bytes ours = toBytes(a);
        Bytes second = toBytes(b);
        ours.insert(ours.end(), second.begin(), second.end());

        Bytes padded = zeroPadded(plain, 16);
        ASSERT_EQ(toHex(ours), toHex(openssl(mode, true, key, iv, padded)));

        AES dec;
        makeKey(dec, key, withChain ? &iv : nullptr, 16);
        dec.mode = mode;
        dec.decrypt(chars(ours), (int)first, a);
        dec.decrypt(chars(ours) + first, (int)(ours.size() - first), b);
        Bytes back = toBytes(a);
        second = toBytes(b);
        back.insert(back.end(), second.begin(), second.end());
        EXPECT_EQ(toHex(back), toHex(padded));
    }
}

INSTANTIATE_TEST_SUITE_P(KeysModesChains, AESPeer,
                         ::testing::Combine(::testing::Values(16, 24, 32),
                                            ::testing::Values(AES::MODE_ECB, AES::MODE_CBC, AES::MODE_CFB),
                                            ::testing::Bool()));

// key length, block size, mode
class AESWideBlock : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(AESWideBlock, matchesMcryptRijndael)
{
    const int keyLength = std::get<0>(GetParam());
    const int blockSize = std::get<1>(GetParam());
    const int mode = std::get<2>(GetParam());
    Bytes key = randomBytes((size_t)keyLength, 11);
    Bytes iv = randomBytes((size_t)blockSize, 12);
    Bytes plain = randomBytes((size_t)blockSize * 7 + 5, 13);
    Bytes padded = zeroPadded(plain, (size_t)blockSize);

    AES aes;
    makeKey(aes, key, &iv, blockSize);
    aes.mode = mode;
    ByteArray out;
    aes.encrypt(chars(plain), (int)plain.size(), out);
    ASSERT_EQ(toHex(out), toHex(mcrypt(mode, true, key, iv, padded)));

    AES dec;
    makeKey(dec, key, &iv, blockSize);
    dec.mode = mode;
    ByteArray back;
    dec.decrypt(out.data(), out.size(), back);
    EXPECT_EQ(toHex(back), toHex(padded));
}

INSTANTIATE_TEST_SUITE_P(KeysBlocksModes, AESWideBlock,
                         ::testing::Combine(::testing::Values(16, 24, 32), ::testing::Values(24, 32),
                                            ::testing::Values(AES::MODE_ECB, AES::MODE_CBC, AES::MODE_CFB)));

TEST(AES, zeroPadsAPartialLastBlock)
{
    Bytes key = randomBytes(16, 21);
    Bytes plain = randomBytes(32, 22);
    AES aes;
    makeKey(aes, key, nullptr, 16);
    struct Case {
        int length;
        int expected;
    } cases[] = {{0, 0}, {16, 16}, {17, 32}, {32, 32}};
    for (const Case& c : cases) {
        ByteArray out;
        aes.encrypt(chars(plain), c.length, out);
        EXPECT_EQ(out.size(), c.expected) << c.length;
    }

    ByteArray out;
    aes.encrypt(chars(plain), 17, out);
    unsigned char last[16] = {plain[16]};
    unsigned char expected[16];
    aes.encryptBlock(reinterpret_cast<char*>(last), reinterpret_cast<char*>(expected));
    EXPECT_EQ(toHex(reinterpret_cast<unsigned char*>(out.data()) + 16, 16), toHex(expected, 16));
}

TEST(AES, onlyChainingModesHideRepeatedBlocks)
{
    Bytes key = randomBytes(16, 31);
    Bytes twice = randomBytes(16, 32);
    twice.insert(twice.end(), twice.begin(), twice.end());
    for (int mode : {AES::MODE_ECB, AES::MODE_CBC, AES::MODE_CFB}) {
        AES aes;
        makeKey(aes, key, nullptr, 16);
        aes.mode = mode;
        ByteArray out;
        aes.encrypt(chars(twice), 32, out);
        bool same = std::memcmp(out.data(), out.data() + 16, 16) == 0;
        EXPECT_EQ(same, mode == AES::MODE_ECB) << mode;
    }
}

TEST(AES, makeKeyRestartsTheChain)
{
    Bytes key = randomBytes(32, 41);
    Bytes plain = randomBytes(48, 42);
    AES aes;
    aes.mode = AES::MODE_CBC;
    makeKey(aes, key, nullptr, 16);
    ByteArray first, second;
    aes.encrypt(chars(plain), 48, first);
    aes.encrypt(chars(plain), 48, second);
    EXPECT_NE(toHex(first), toHex(second));
    makeKey(aes, key, nullptr, 16);
    aes.encrypt(chars(plain), 48, second);
    EXPECT_EQ(toHex(first), toHex(second));
}

// An output Array keeps its old buffer; its earlier bytes must not come back as plaintext.
TEST(AES, decryptZeroesATrailingPartialBlock)
{
    Bytes key = randomBytes(16, 51);
    Bytes plain = randomBytes(16, 52);
    for (int mode : {AES::MODE_ECB, AES::MODE_CBC, AES::MODE_CFB}) {
        AES enc, dec;
        makeKey(enc, key, nullptr, 16);
        makeKey(dec, key, nullptr, 16);
        enc.mode = dec.mode = mode;
        ByteArray cipher;
        enc.encrypt(chars(plain), 16, cipher);
        cipher.append("\x11\x22\x33\x44\x55", 5);

        ByteArray out;
        out.setSize(64);
        std::memset(out.data(), 0xAA, 64);
        out.setSize(0);
        dec.decrypt(cipher.data(), cipher.size(), out);
        ASSERT_EQ(out.size(), 21);
        EXPECT_EQ(toHex(reinterpret_cast<unsigned char*>(out.data()), 16), toHex(plain)) << mode;
        EXPECT_EQ(toHex(reinterpret_cast<unsigned char*>(out.data()) + 16, 5), "0000000000") << mode;
    }
}

TEST(AES, refusesUseWithoutAValidKey)
{
    AES aes;
    EXPECT_FALSE(aes.isKeySet());
    EXPECT_EQ(aes.getBlockSize(), -1);
    ByteArray out;
    char block[16] = {};
    EXPECT_THROW(aes.encrypt(block, 16, out), Exception);
    EXPECT_THROW(aes.decrypt(block, 16, out), Exception);
    EXPECT_THROW(aes.encryptBlock(block, block), Exception);

    Bytes key(64, 1);
    EXPECT_THROW(aes.makeKey(chars(key), nullptr, 64, 16), Exception);
    EXPECT_THROW(aes.makeKey(chars(key), nullptr, 16, 20), Exception);
    EXPECT_THROW(aes.makeKey(nullptr, nullptr, 16, 16), Exception);
    EXPECT_FALSE(aes.isKeySet());
}
