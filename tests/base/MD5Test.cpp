/*
 * Compares the MD5 class with published digests and with OpenSSL. The same bytes go through the
 * one-call functions and through an object that is fed with update(), closed with finalize() and
 * read with getDigest(), in that order, and both ways must agree. Digests are compared as text, so
 * a mismatch can be read in the output.
 */
#include "base/MD5.h"

#include "TestBytes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

namespace {

// Hashes the data repeat times in a row as one message, so a very long message needs only one
// chunk in memory.
std::string opensslMD5(const unsigned char* data, size_t n, size_t repeat = 1)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    for (size_t i = 0; i < repeat; ++i)
        EVP_DigestUpdate(ctx, data, n);
    unsigned char digest[16];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    return toHex(digest, length);
}

// Finalizes the object it is given, so it can take no more data afterwards.
std::string contextHex(MD5& md5)
{
    md5.finalize();
    return toHex(md5.getDigest(), 16);
}

} // namespace

TEST(MD5, matchesTheRfcTestSuite)
{
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ByteArray raw;
        MD5::digest(c.text, raw);
        EXPECT_EQ(toHex(raw), c.digest);
        MD5 md5;
        md5.update(c.text);
        EXPECT_EQ(contextHex(md5), c.digest);
    }
}

// Every length up to three blocks, so each padding case (1 to 64 bytes) occurs, fed in uneven pieces.
TEST(MD5, matchesOpenSSLForEveryLengthAndSplit)
{
    // 4096 + 77 bytes are 65 whole blocks of 64 and 13 bytes more; the loop uses the first 200,
    // the last check all of them.
    Bytes data = randomBytes(4096 + 77, 7);
    // The tight spot is 55 to 56 bytes: 55 and one padding byte and the 8-byte length fill a block
    // exactly, while 56 need a second block.
    for (size_t length = 0; length <= 200; ++length) {
        std::string expected = opensslMD5(data.data(), length);
        ByteArray raw;
        MD5::digest(data.data(), (int)length, raw);
        ASSERT_EQ(toHex(raw), expected) << length;
        // 63 and 65 make the pieces drift across the block borders, 64 meets them exactly and 1
        // fills the buffer byte by byte.
        for (size_t step : {1u, 7u, 63u, 64u, 65u}) {
            MD5 md5;
            for (size_t at = 0; at < length; at += step)
                md5.update(data.data() + at, (int)std::min(step, length - at));
            ASSERT_EQ(contextHex(md5), expected) << length << " in steps of " << step;
        }
    }
    ByteArray all;
    all.append(chars(data), (int)data.size());
    ByteArray raw;
    MD5::digest(all, raw);
    EXPECT_EQ(toHex(raw), opensslMD5(data.data(), data.size()));
}

// Past 512 MiB the bit count carries into its high word.
TEST(MD5, countsBitsPastTheLowWord)
{
    Bytes chunk = randomBytes(1 << 20, 9);
    // 512 MiB are 2^32 bits, just too many for the low word. The 513th chunk adds 2^23 more, so
    // both words of the count are non-zero; a lost carry would leave only 2^23.
    const size_t repeat = 513;
    MD5 md5;
    for (size_t i = 0; i < repeat; ++i)
        md5.update(chunk.data(), (int)chunk.size());
    EXPECT_EQ(contextHex(md5), opensslMD5(chunk.data(), chunk.size(), repeat));
}

TEST(MD5, finalizeFreezesTheDigest)
{
    MD5 md5;
    md5.update("abc");
    md5.finalize();
    // Ignored, because the digest is already fixed; the finalize() that follows must not pad and
    // hash again either.
    md5.update("more");
    md5.finalize();
    EXPECT_EQ(toHex(md5.getDigest(), 16), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MD5, hashesCStringsWithoutTheirTerminatorAndArraysWithZeroBytes)
{
    // The array has no terminator of its own, but as a C string it ends at the zero in the middle,
    // so only "a" is hashed. The forms that take a length hash all three bytes.
    const char text[] = {'a', 0, 'b'};
    ByteArray raw;
    MD5::digest(text, raw);
    EXPECT_EQ(toHex(raw), "0cc175b9c0f1b6a831c399e269772661");

    ByteArray bytes;
    bytes.append(text, 3);
    MD5::digest(bytes, raw);
    EXPECT_EQ(toHex(raw), opensslMD5(reinterpret_cast<const unsigned char*>(text), 3));

    MD5 md5;
    md5.update(text, 3);
    EXPECT_EQ(contextHex(md5), toHex(raw));

    // A null text counts as an empty one; the cast selects the C string form among the overloads.
    MD5::digest((const char*)nullptr, raw);
    EXPECT_EQ(toHex(raw), "d41d8cd98f00b204e9800998ecf8427e");
}

// Base64 expectations from the openssl and base64 command-line tools.
TEST(MD5, givesTheDigestAsHexOrBase64TextThroughEveryForm)
{
    struct Case {
        const char* text;
        const char* hex;
        const char* base64;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "1B2M2Y8AsgTpgAmY7PhCfg=="},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "kAFQmDzST7DWlj99KOF/cg=="},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "+WtpfXy3k41SWi8xqvFh0A=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ByteArray bytes;
        bytes.append(c.text, (int)std::strlen(c.text));
        const unsigned char* data = reinterpret_cast<const unsigned char*>(c.text);
        const int length = (int)std::strlen(c.text);
        for (bool hex : {true, false}) {
            const char* expected = hex ? c.hex : c.base64;
            // Filled beforehand to show that the result replaces the old content and is not
            // appended to it.
            String out("stale");
            EXPECT_STREQ(MD5::digestText(c.text, hex).c_str(), expected);
            EXPECT_STREQ(MD5::digestText(bytes, hex).c_str(), expected);
            EXPECT_STREQ(MD5::digestText(data, length, hex).c_str(), expected);
            MD5::digestText(c.text, out, hex);
            EXPECT_STREQ(out.c_str(), expected);
            MD5::digestText(bytes, out, hex);
            EXPECT_STREQ(out.c_str(), expected);
            MD5::digestText(data, length, out, hex);
            EXPECT_STREQ(out.c_str(), expected);
        }
    }
    EXPECT_STREQ(MD5::digestText((const char*)nullptr, true).c_str(), "d41d8cd98f00b204e9800998ecf8427e");
}
