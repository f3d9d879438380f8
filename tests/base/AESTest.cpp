/*
 * Checks the AES class against fixed vectors, OpenSSL, mcrypt and its own second code path. The
 * helpers at the top give the two libraries and the class under test the same shape: key, chain
 * and data in, bytes out. Expected ciphertext is computed over input that zeroPadded has already
 * filled up, because AES::encrypt is expected to pad with zeros by itself. The static switch
 * AES::s_tablesOnly picks the code path for the whole program, so a test that sets it has to put
 * it back to false before the next one runs.
 */
#include "base/AES.h"
#include "base/AESHardware.h"

#include "TestBytes.h"

#include <gtest/gtest.h>
#include <mcrypt.h>
#include <openssl/evp.h>

#include <cstring>
#include <tuple>

namespace {

// A null chain is handed on as a null pointer. The comparisons with OpenSSL use 16 zero bytes in
// that case, so they also pin down that no chain means a zero chain.
void makeKey(AES& aes, const Bytes& key, const Bytes* chain, int blockSize)
{
    aes.makeKey(chars(key), chain ? chars(*chain) : nullptr, (int)key.size(), blockSize);
}

Bytes zeroPadded(Bytes data, size_t blockSize)
{
    // Rounds up to whole blocks: with 16-byte blocks 17 becomes 32, while 16 and 0 stay as they
    // are, so full data gets no extra block.
    data.resize((data.size() + blockSize - 1) / blockSize * blockSize, 0);
    return data;
}

// Key lengths other than 16 and 24 fall through to the 256-bit ciphers, and modes other than CBC
// and CFB to ECB. CFB has to be the cfb128 variant, which feeds back a whole block like the class
// under test; cfb8 or cfb1 would give other bytes.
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
    // With its default padding OpenSSL would add a full block to aligned data when encrypting, and
    // look for padding to strip when decrypting. Switching it off means data must already be whole
    // blocks, which callers get from zeroPadded.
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
    // The number in mcrypt's algorithm name is the block size in bits, not the key size. It is
    // taken from the length of iv, so even an ECB caller must pass an iv as long as a block.
    const char* algorithm = iv.size() == 16 ? "rijndael-128" : iv.size() == 24 ? "rijndael-192" : "rijndael-256";
    const char* modeName = mode == AES::MODE_CBC ? "cbc" : mode == AES::MODE_CFB ? "ncfb" : "ecb";
    MCRYPT td = mcrypt_module_open(const_cast<char*>(algorithm), nullptr, const_cast<char*>(modeName), nullptr);
    EXPECT_TRUE(td != MCRYPT_FAILED);
    // mcrypt takes non-const pointers for key and iv, so it gets copies. It also works in place,
    // which is why data comes in by value and is returned as the result.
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

// Runs a check on the processor's AES instructions, where it has them, and on the table code.
template <class Check>
void forEachPath(Check check)
{
    for (bool tables : {false, true}) {
        // Without the instructions the first pass would only run the table code twice.
        if (!tables && !AESHardware::available)
            continue;
        AES::s_tablesOnly = tables;
        SCOPED_TRACE(tables ? "table code" : "AES instructions");
        check();
    }
    // A failed ASSERT in the check returns from the caller's lambda alone, so the switch is still
    // put back here.
    AES::s_tablesOnly = false;
}

// Each call keys a fresh AES object, so the chain starts from its initial value and a decryption
// does not depend on the encryption before it.
Bytes run(int mode, bool encrypting, const Bytes& key, const Bytes* chain, const Bytes& data)
{
    AES aes;
    makeKey(aes, key, chain, 16);
    aes.mode = mode;
    ByteArray out;
    if (encrypting)
        aes.encrypt(chars(data), (int)data.size(), out);
    else
        aes.decrypt(chars(data), (int)data.size(), out);
    return toBytes(out);
}

} // namespace

TEST(AES, blocksMatchTheStandardsVectors)
{
    forEachPath([&] {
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
            // The key's 32-bit words plus 6: keys of 16, 24 and 32 bytes give 10, 12 and 14
            // rounds.
            EXPECT_EQ(aes.getRounds(), (int)key.size() / 4 + 6);
            unsigned char block[16];
            aes.encryptBlock(chars(plain), reinterpret_cast<char*>(block));
            EXPECT_EQ(toHex(block, 16), c.cipher);
            // Input and output are the same buffer, so this also covers decrypting a block in
            // place.
            aes.decryptBlock(reinterpret_cast<char*>(block), reinterpret_cast<char*>(block));
            EXPECT_EQ(toHex(block, 16), c.plain);
            ByteArray out;
            // One whole block through encrypt must match the single-block call, with no padding
            // block after it.
            aes.encrypt(chars(plain), 16, out);
            EXPECT_EQ(toHex(out), c.cipher);
        }
    });
}

// key length, mode, with an initial chain
class AESPeer : public ::testing::TestWithParam<std::tuple<int, int, bool>> {};

// Data is given in two calls, so the chain must carry from one call to the next.
TEST_P(AESPeer, matchesOpenSSLAcrossCalls)
{
    forEachPath([&] {
        const int keyLength = std::get<0>(GetParam());
        const int mode = std::get<1>(GetParam());
        const bool withChain = std::get<2>(GetParam());
        for (size_t length : {1u, 15u, 16u, 17u, 100u, 4099u}) {
            SCOPED_TRACE(length);
            Bytes key = randomBytes((size_t)keyLength, 1 + (uint32_t)length);
            Bytes iv = withChain ? randomBytes(16, 2 + (uint32_t)length) : Bytes(16, 0);
            Bytes plain = randomBytes(length, 3 + (uint32_t)length);
            // The split must fall on a block boundary, since a partial block in the first call
            // would be padded in the middle of the data. Length 100 splits into 48 and 52 bytes,
            // 4099 into 2048 and 2051; lengths up to 17 give 0, so the first call is empty and
            // must leave the chain alone.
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
            // Stops this path's remaining lengths on a mismatch, as decrypting wrong ciphertext
            // would tell nothing more.
            ASSERT_EQ(toHex(ours), toHex(openssl(mode, true, key, iv, padded)));

            // Decryption needs its own object: the chain in enc has already moved on to the end of
            // the message.
            AES dec;
            makeKey(dec, key, withChain ? &iv : nullptr, 16);
            dec.mode = mode;
            dec.decrypt(chars(ours), (int)first, a);
            dec.decrypt(chars(ours) + first, (int)(ours.size() - first), b);
            Bytes back = toBytes(a);
            second = toBytes(b);
            back.insert(back.end(), second.begin(), second.end());
            // decrypt does not know the original length, so the zero padding comes back with the
            // plaintext.
            EXPECT_EQ(toHex(back), toHex(padded));
        }
    });
}

// SP 800-38A's examples: four blocks chained, with its initial chain.
TEST(AES, modesMatchTheStandardsExamples)
{
    const char* plain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
    struct Case {
        const char* key;
        int mode;
        const char* cipher;
    } cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", AES::MODE_ECB,
         "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
         "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
        {"2b7e151628aed2a6abf7158809cf4f3c", AES::MODE_CBC,
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"2b7e151628aed2a6abf7158809cf4f3c", AES::MODE_CFB,
         "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
         "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", AES::MODE_ECB,
         "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
         "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", AES::MODE_CBC,
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", AES::MODE_CFB,
         "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
         "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471"},
    };
    const Bytes chain = fromHex("000102030405060708090a0b0c0d0e0f");
    forEachPath([&] {
        for (const Case& c : cases) {
            // The key alone does not name a case, because each key appears once per mode.
            SCOPED_TRACE(testing::Message() << c.key << " mode " << c.mode);
            const Bytes key = fromHex(c.key);
            // The chain is passed for ECB too, where the expected bytes show that it must have no
            // effect.
            EXPECT_EQ(toHex(run(c.mode, true, key, &chain, fromHex(plain))), c.cipher);
            EXPECT_EQ(toHex(run(c.mode, false, key, &chain, fromHex(c.cipher))), plain);
        }
    });
}

// The instructions' path against the table code, bit for bit: every mode and key length, with
// and without a chain, over lengths on both sides of the eight blocks processed at once, split
// over two calls so the chain carries between paths' calls.
TEST(AES, instructionsGiveTheTableCodesBytes)
{
    if (!AESHardware::available)
        GTEST_SKIP() << "no AES instructions";
    for (int keyLength : {16, 24, 32}) {
        for (int mode : {AES::MODE_ECB, AES::MODE_CBC, AES::MODE_CFB}) {
            for (bool withChain : {false, true}) {
                for (int blocks : {1, 7, 8, 9, 16, 23, 1000}) {
                    SCOPED_TRACE(testing::Message() << keyLength << " mode " << mode << " chain " << withChain
                                                    << " blocks " << blocks);
                    // withChain is left out of the sum, so the runs with and without a chain use
                    // the same key and plaintext.
                    const uint32_t seed = (uint32_t)(keyLength * 1000 + mode * 100 + blocks);
                    const Bytes key = randomBytes((size_t)keyLength, seed);
                    const Bytes chain = randomBytes(16, seed + 1);
                    // Three bytes short of whole blocks, so the last block is always partial: 1
                    // block means 13 bytes, 23 blocks mean 365.
                    const Bytes plain = randomBytes((size_t)blocks * 16 - 3, seed + 2);
                    // 16 blocks split into 8 and 8, 23 into 11 and 12; a single block leaves the
                    // first call empty.
                    const int first = blocks / 2 * 16;
                    // First index: 0 for the instructions, 1 for the table code. Second index: 0
                    // for the ciphertext, 1 for what it decrypts to.
                    Bytes results[2][2];
                    for (bool tables : {false, true}) {
                        AES::s_tablesOnly = tables;
                        // Encryption must come first, because the decrypting pass reads the
                        // ciphertext it stored. Each path thus decrypts its own output.
                        for (bool encrypting : {true, false}) {
                            const Bytes& in = encrypting ? plain : results[tables][0];
                            AES aes;
                            makeKey(aes, key, withChain ? &chain : nullptr, 16);
                            aes.mode = mode;
                            ByteArray a, b;
                            if (encrypting) {
                                aes.encrypt(chars(in), first, a);
                                aes.encrypt(chars(in) + first, (int)in.size() - first, b);
                            } else {
                                aes.decrypt(chars(in), first, a);
                                aes.decrypt(chars(in) + first, (int)in.size() - first, b);
                            }
                            Bytes& out = results[tables][encrypting ? 0 : 1];
                            out = toBytes(a);
                            Bytes rest = toBytes(b);
                            out.insert(out.end(), rest.begin(), rest.end());
                        }
                    }
                    AES::s_tablesOnly = false;
                    EXPECT_EQ(toHex(results[0][0]), toHex(results[1][0]));
                    EXPECT_EQ(toHex(results[0][1]), toHex(results[1][1]));
                    // Two paths could agree and both be wrong; this ties the decrypted bytes to
                    // the plaintext, and through the line above it covers the table code as well.
                    EXPECT_EQ(toHex(results[0][1]), toHex(zeroPadded(plain, 16)));
                }
            }
        }
    }
    AES aes;
    Bytes key = randomBytes(16, 7);
    makeKey(aes, key, nullptr, 16);
    unsigned char block[16], tables[16];
    std::memcpy(block, randomBytes(16, 8).data(), 16);
    // The table code goes first and writes to a separate buffer, because the second call encrypts
    // block in place and destroys the input.
    AES::s_tablesOnly = true;
    aes.encryptBlock(reinterpret_cast<char*>(block), reinterpret_cast<char*>(tables));
    AES::s_tablesOnly = false;
    aes.encryptBlock(reinterpret_cast<char*>(block), reinterpret_cast<char*>(block));
    EXPECT_EQ(toHex(block, 16), toHex(tables, 16));
}

// 3 key lengths, 3 modes and 2 chain settings make 18 cases, each run on the available code paths.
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
    // Seven blocks and 5 bytes make the last block partial: 173 bytes pad to 192 with 24-byte
    // blocks, 229 to 256 with 32-byte ones.
    Bytes plain = randomBytes((size_t)blockSize * 7 + 5, 13);
    Bytes padded = zeroPadded(plain, (size_t)blockSize);

    AES aes;
    makeKey(aes, key, &iv, blockSize);
    aes.mode = mode;
    ByteArray out;
    aes.encrypt(chars(plain), (int)plain.size(), out);
    // The class gets the unpadded data and mcrypt the padded, so equality also proves the padding
    // for wide blocks.
    ASSERT_EQ(toHex(out), toHex(mcrypt(mode, true, key, iv, padded)));

    AES dec;
    makeKey(dec, key, &iv, blockSize);
    dec.mode = mode;
    ByteArray back;
    dec.decrypt(out.data(), out.size(), back);
    EXPECT_EQ(toHex(back), toHex(padded));
}

// Block size 16 is absent here because AESPeer compares it with OpenSSL.
INSTANTIATE_TEST_SUITE_P(KeysBlocksModes, AESWideBlock,
                         ::testing::Combine(::testing::Values(16, 24, 32), ::testing::Values(24, 32),
                                            ::testing::Values(AES::MODE_ECB, AES::MODE_CBC, AES::MODE_CFB)));

TEST(AES, zeroPadsAPartialLastBlock)
{
    forEachPath([&] {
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
        // The byte left over after the first block, followed by 15 zeros: what encrypt should have
        // built for its last block.
        unsigned char last[16] = {plain[16]};
        unsigned char expected[16];
        // Comparing with a lone encryptBlock works only while blocks are independent, so this
        // relies on the mode a new AES object starts with.
        aes.encryptBlock(reinterpret_cast<char*>(last), reinterpret_cast<char*>(expected));
        EXPECT_EQ(toHex(reinterpret_cast<unsigned char*>(out.data()) + 16, 16), toHex(expected, 16));
    });
}

TEST(AES, onlyChainingModesHideRepeatedBlocks)
{
    forEachPath([&] {
        Bytes key = randomBytes(16, 31);
        Bytes twice = randomBytes(16, 32);
        twice.insert(twice.end(), twice.begin(), twice.end());
        for (int mode : {AES::MODE_ECB, AES::MODE_CBC, AES::MODE_CFB}) {
            AES aes;
            makeKey(aes, key, nullptr, 16);
            aes.mode = mode;
            ByteArray out;
            aes.encrypt(chars(twice), 32, out);
            // Equal plaintext blocks encrypt alike in ECB. CBC and CFB bring the first ciphertext
            // block into the second, so there the halves must differ.
            bool same = std::memcmp(out.data(), out.data() + 16, 16) == 0;
            EXPECT_EQ(same, mode == AES::MODE_ECB) << mode;
        }
    });
}

TEST(AES, makeKeyRestartsTheChain)
{
    forEachPath([&] {
        Bytes key = randomBytes(32, 41);
        Bytes plain = randomBytes(48, 42);
        AES aes;
        // Set once and before the first makeKey, so the test also relies on makeKey leaving the
        // mode alone; in ECB the two outputs below would be equal.
        aes.mode = AES::MODE_CBC;
        makeKey(aes, key, nullptr, 16);
        ByteArray first, second;
        aes.encrypt(chars(plain), 48, first);
        // Same key and plaintext, but the chain goes on from the last block of the first call, so
        // the bytes must differ.
        aes.encrypt(chars(plain), 48, second);
        EXPECT_NE(toHex(first), toHex(second));
        // Keying again, even with the same key, must bring back the initial chain and with it the
        // first output.
        makeKey(aes, key, nullptr, 16);
        aes.encrypt(chars(plain), 48, second);
        EXPECT_EQ(toHex(first), toHex(second));
    });
}

// An output Array keeps its old buffer; its earlier bytes must not come back as plaintext.
TEST(AES, decryptZeroesATrailingPartialBlock)
{
    forEachPath([&] {
        Bytes key = randomBytes(16, 51);
        Bytes plain = randomBytes(16, 52);
        for (int mode : {AES::MODE_ECB, AES::MODE_CBC, AES::MODE_CFB}) {
            AES enc, dec;
            makeKey(enc, key, nullptr, 16);
            makeKey(dec, key, nullptr, 16);
            enc.mode = dec.mode = mode;
            ByteArray cipher;
            enc.encrypt(chars(plain), 16, cipher);
            // Five bytes that are no whole block follow the valid one, making 21 bytes of input.
            cipher.append("\x11\x22\x33\x44\x55", 5);

            ByteArray out;
            // Plants 0xAA in a buffer larger than the 21 bytes needed, then sets the size to 0. If
            // decrypt left the tail unwritten, the old bytes could show up in it.
            out.setSize(64);
            std::memset(out.data(), 0xAA, 64);
            out.setSize(0);
            dec.decrypt(cipher.data(), cipher.size(), out);
            // Has to be an ASSERT, since the checks below read up to byte 21 of out.
            ASSERT_EQ(out.size(), 21);
            EXPECT_EQ(toHex(reinterpret_cast<unsigned char*>(out.data()), 16), toHex(plain)) << mode;
            // Ten hex digits are the five tail bytes, which must be zero rather than 0xAA or the
            // undecrypted input.
            EXPECT_EQ(toHex(reinterpret_cast<unsigned char*>(out.data()) + 16, 5), "0000000000") << mode;
        }
    });
}

TEST(AES, refusesUseWithoutAValidKey)
{
    AES aes;
    // XPacketFilterZipAes asks isKeySet before it encrypts or decrypts, so a new object must
    // answer false.
    EXPECT_FALSE(aes.isKeySet());
    EXPECT_EQ(aes.getBlockSize(), -1);
    ByteArray out;
    char block[16] = {};
    EXPECT_THROW(aes.encrypt(block, 16, out), Exception);
    EXPECT_THROW(aes.decrypt(block, 16, out), Exception);
    EXPECT_THROW(aes.encryptBlock(block, block), Exception);

    // The array holds 64 bytes, so the calls below are refused for the lengths they name, not for
    // a lack of key bytes.
    Bytes key(64, 1);
    EXPECT_THROW(aes.makeKey(chars(key), nullptr, 64, 16), Exception);
    // Here the key length of 16 is valid and only the block size of 20 is wrong.
    EXPECT_THROW(aes.makeKey(chars(key), nullptr, 16, 20), Exception);
    EXPECT_THROW(aes.makeKey(nullptr, nullptr, 16, 16), Exception);
    // A refused makeKey must not leave the object looking keyed.
    EXPECT_FALSE(aes.isKeySet());
}
