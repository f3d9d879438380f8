/*
 * Holds Zip and ZipCompressor against zlib called directly: their packed bytes must equal those of
 * compress2, and each side must inflate what the other deflates. The helpers build the input and
 * drive zlib's own functions. The remaining tests cover refusals, the size limit and the file
 * forms, with an eye on what a failed call leaves in the output: compressing nothing keeps it,
 * while a failed uncompress empties it.
 */
#include "base/Zip.h"

#include "TemporaryDirectory.h"
#include "TestBytes.h"
#include "base/FileSystem.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace {

// Flat areas with a few noisy rows, like a captured screen.
Bytes screenLike(size_t n)
{
    Bytes noise = randomBytes(n, 5);
    Bytes out(n);
    // In every five blocks of 4096 bytes the first is noise; elsewhere a value lasts for 300
    // bytes. Byte 5000 lies in block 1 and so is 5000 / 300 = 16.
    for (size_t i = 0; i < n; ++i)
        out[i] = (i / 4096) % 5 == 0 ? noise[i] : (unsigned char)((i / 300) & 0xff);
    return out;
}

Bytes systemUncompress(const ByteArray& in, size_t expected)
{
    // The spare byte lets a stream that is one byte too long inflate, so that the caller's
    // comparison then shows the wrong length.
    Bytes out(expected + 1);
    // Goes in as the room available and comes back as the number of bytes written.
    uLongf length = out.size();
    EXPECT_EQ(::uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(in.data()), (uLong)in.size()), Z_OK);
    out.resize(length);
    return out;
}

// A stream laid out unlike compress2's: small window, flushes between pieces, a chosen strategy.
Bytes systemDeflate(const Bytes& in, int level, int windowBits, int memLevel, int strategy)
{
    // Zeroed so that zlib finds null allocator fields and uses its default ones.
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, windowBits, memLevel, strategy), Z_OK);
    // The bound is meant for deflating in one go. Each sync flush adds a few bytes, nine times for
    // 100000 bytes in pieces of 10000, and the extra 1024 pay for them.
    Bytes out(deflateBound(&s, (uLong)in.size()) + 1024);
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    const size_t piece = 10000;
    // Every piece but the last ends in a sync flush; only the last, where at + n reaches the size,
    // finishes the stream and writes its check value.
    for (size_t at = 0; at < in.size(); at += piece) {
        size_t n = std::min(piece, in.size() - at);
        s.next_in = const_cast<Bytef*>(in.data() + at);
        s.avail_in = (uInt)n;
        EXPECT_NE(deflate(&s, at + n < in.size() ? Z_SYNC_FLUSH : Z_FINISH), Z_STREAM_ERROR);
    }
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

} // namespace

TEST(Zip, compressedBytesAreTheSystemZlibsAndInflateThere)
{
    Bytes plain = screenLike(200000);
    // Level 0 stores without compressing, so it is covered along with the default, the fastest and
    // the strongest.
    for (int level : {Zip::COMPRESSION_DEFAULT, 0, Zip::COMPRESSION_FAST, 6, Zip::COMPRESSION_MAX}) {
        SCOPED_TRACE(level);
        ByteArray packed;
        ASSERT_TRUE(Zip::compress(chars(plain), (int)plain.size(), packed, level));

        Bytes reference(compressBound((uLong)plain.size()));
        uLongf length = reference.size();
        ASSERT_EQ(compress2(reference.data(), &length, plain.data(), (uLong)plain.size(), level), Z_OK);
        reference.resize(length);
        // Equal bytes are a stricter demand than a stream that merely inflates; the two round
        // trips below then test each reader.
        EXPECT_EQ(toBytes(packed), reference);

        EXPECT_EQ(systemUncompress(packed, plain.size()), plain);
        ByteArray back;
        ASSERT_TRUE(Zip::uncompress(packed, back));
        EXPECT_EQ(toBytes(back), plain);
    }
}

// One compressor over payloads of every size and a change of level gives, call for call, the
// bytes of compress2; a failed call leaves it fit for the next.
TEST(ZipCompressor, givesCompress2sBytesCallAfterCall)
{
    Bytes screen = screenLike(20008), noise = randomBytes(20008, 9);
    struct Call {
        Bytes data;
        // The order matters: long inputs are followed by very short ones, the level changes and
        // returns, and level 12, which zlib refuses, stands in the middle so that the calls after
        // it show the compressor still works.
        int level;
    } calls[] = {
        {screen, Zip::COMPRESSION_DEFAULT},
        {Bytes(screen.begin(), screen.begin() + 12), Zip::COMPRESSION_DEFAULT},
        {noise, Zip::COMPRESSION_DEFAULT},
        {Bytes(1, 'a'), Zip::COMPRESSION_DEFAULT},
        {screen, Zip::COMPRESSION_FAST},
        {screen, Zip::COMPRESSION_FAST},
        {screen, 0},
        {screen, 12},
        {Bytes(noise.begin(), noise.begin() + 300), Zip::COMPRESSION_MAX},
        {screen, Zip::COMPRESSION_DEFAULT},
    };
    // Lives through all calls, so anything left over from one would show as different bytes in the
    // next.
    ZipCompressor compressor;
    for (const Call& call : calls) {
        SCOPED_TRACE(testing::Message() << call.data.size() << " bytes at level " << call.level);
        ByteArray packed;
        Bytes reference(compressBound((uLong)call.data.size()));
        uLongf length = reference.size();
        bool made = compress2(reference.data(), &length, call.data.data(), (uLong)call.data.size(), call.level) == Z_OK;
        // For the refused level the reference becomes empty, so the comparison below also demands
        // an empty output from the failed call.
        reference.resize(made ? length : 0);
        EXPECT_EQ(compressor.compress(chars(call.data), (int)call.data.size(), packed, call.level), made);
        EXPECT_EQ(toBytes(packed), reference);
    }
    ByteArray out;
    out.append("keep", 4);
    EXPECT_FALSE(compressor.compress("x", 0, out, Zip::COMPRESSION_DEFAULT));
    EXPECT_EQ(out.size(), 4);
}

TEST(Zip, inflatesStreamsTheSystemDeflatesOtherwise)
{
    Bytes plain = screenLike(100000);
    // A windowBits of 9 means a window of 512 bytes and 15 one of 32768; the reader has to cope
    // with whatever the stream was made with.
    struct Case {
        int level, windowBits, memLevel, strategy;
    } cases[] = {
        {9, 9, 1, Z_DEFAULT_STRATEGY},
        {6, 15, 9, Z_FILTERED},
        {6, 15, 8, Z_HUFFMAN_ONLY},
        {6, 12, 8, Z_RLE},
        {1, 15, 8, Z_FIXED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strategy);
        Bytes packed = systemDeflate(plain, c.level, c.windowBits, c.memLevel, c.strategy);
        ByteArray back;
        ASSERT_TRUE(Zip::uncompress(chars(packed), (int)packed.size(), back));
        EXPECT_EQ(toBytes(back), plain);
    }
}

TEST(Zip, compressingNothingFailsAndKeepsOut)
{
    ByteArray out;
    out.append("keep", 4);
    EXPECT_FALSE(Zip::compress("x", 0, out, Zip::COMPRESSION_DEFAULT));
    EXPECT_FALSE(Zip::compress(ByteArray(), out, Zip::COMPRESSION_DEFAULT));
    ASSERT_EQ(out.size(), 4);
    EXPECT_EQ(std::memcmp(out.data(), "keep", 4), 0);
    // Unlike an empty input, which is turned down with the output untouched, a bad level with real
    // input empties it.
    EXPECT_FALSE(Zip::compress("x", 1, out, 12));
    EXPECT_EQ(out.size(), 0);
}

TEST(Zip, growsTheOutputForAThousandfoldExpansion)
{
    Bytes plain(2 << 20, 0);
    ByteArray packed, back;
    ASSERT_TRUE(Zip::compress(chars(plain), (int)plain.size(), packed, Zip::COMPRESSION_MAX));
    // Makes sure the input is as extreme as intended: 2097152 zero bytes must pack into less than
    // 2100, so a guess based on the packed size falls far short.
    ASSERT_GT(plain.size() / (size_t)packed.size(), 1000u);
    ASSERT_TRUE(Zip::uncompress(packed, back));
    EXPECT_EQ(toBytes(back), plain);

    // A buffer the Array already has serves as the first guess.
    ASSERT_TRUE(Zip::uncompress(packed, back));
    // The second call replaces the content; appending would have doubled the size.
    EXPECT_EQ(back.size(), (int)plain.size());
}

TEST(Zip, rejectsWhatIsNotACompleteStream)
{
    Bytes plain = screenLike(50000);
    ByteArray good;
    ASSERT_TRUE(Zip::compress(chars(plain), (int)plain.size(), good, Zip::COMPRESSION_DEFAULT));
    Bytes packed = toBytes(good);

    Bytes truncated(packed.begin(), packed.begin() + packed.size() / 2);
    Bytes badCheck = packed;
    // The last byte belongs to the Adler-32 check at the end of the stream. All the data still
    // inflates, and only the check reveals the damage.
    badCheck.back() ^= 1;
    Bytes notZlib = randomBytes(1000, 3);
    // Two bytes are just the zlib header, with no data after it.
    Bytes headerOnly(packed.begin(), packed.begin() + 2);
    // A stream that needs a preset dictionary, which the one-call form never has.
    Bytes needsDictionary;
    {
        z_stream s{};
        deflateInit(&s, 6);
        // Has to come after deflateInit and before the first deflate, so that the header announces
        // the dictionary.
        deflateSetDictionary(&s, reinterpret_cast<const Bytef*>("dictionary"), 10);
        needsDictionary.resize(1000);
        s.next_in = const_cast<Bytef*>(plain.data());
        s.avail_in = 100;
        s.next_out = needsDictionary.data();
        s.avail_out = 1000;
        deflate(&s, Z_FINISH);
        needsDictionary.resize(s.total_out);
        deflateEnd(&s);
    }
    struct Case {
        const char* name;
        const Bytes& input;
    } cases[] = {
        {"truncated", truncated}, {"bad check", badCheck},   {"not zlib", notZlib},
        {"header only", headerOnly}, {"needs dictionary", needsDictionary},
    };
    for (const Case& c : cases) {
        ByteArray out;
        // Old content shows that a failure empties the output and leaves neither the previous
        // bytes nor a partial result.
        out.append("old", 3);
        EXPECT_FALSE(Zip::uncompress(chars(c.input), (int)c.input.size(), out)) << c.name;
        EXPECT_EQ(out.size(), 0) << c.name;
    }
    ByteArray out;
    EXPECT_FALSE(Zip::uncompress("", 0, out));
    EXPECT_FALSE(Zip::uncompress(ByteArray(), out));
}

TEST(Zip, stopsAtTheLimitAndFreesTheOutput)
{
    const int content = 1 << 20;
    Bytes plain(content, 'z');
    ByteArray packed;
    ASSERT_TRUE(Zip::compress(chars(plain), content, packed, Zip::COMPRESSION_MAX));

    // The limit is inclusive: 1048576 bytes pass with a limit of 1048576 and fail with 1048575.
    struct Case {
        int limit;
        bool accepted;
    } cases[] = {{content, true}, {content + 1, true}, {content - 1, false}, {4096, false}, {1, false}};
    for (const Case& c : cases) {
        ByteArray out;
        EXPECT_EQ(Zip::uncompress(packed, out, c.limit), c.accepted) << c.limit;
        EXPECT_EQ(out.size(), c.accepted ? content : 0) << c.limit;
        if (!c.accepted) {
            // A size of 0 would not be enough: the buffer grown before the limit was hit has to be
            // released too.
            EXPECT_EQ(out.capacity(), 0) << c.limit;
        }
    }
    ByteArray out;
    EXPECT_EQ(Zip::DEFAULT_UNCOMPRESSED_LIMIT, 256 << 20);
    // Zero is a real limit that this stream exceeds, not a way to ask for none.
    EXPECT_FALSE(Zip::uncompress(packed, out, 0));
}

TEST(Zip, filesHoldTheZlibStream)
{
    TemporaryDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.path() + "/record.z";
    Bytes plain = screenLike(30000);
    ByteArray in, out;
    in.append(chars(plain), (int)plain.size());

    ASSERT_TRUE(Zip::compressToFile(in, path.c_str(), Zip::COMPRESSION_DEFAULT));
    ByteArray stored;
    ASSERT_TRUE(readFile(path.c_str(), stored));
    // The file can be inflated by zlib directly, so it holds the bare stream with no header or
    // length of our own.
    EXPECT_EQ(systemUncompress(stored, plain.size()), plain);
    ASSERT_TRUE(Zip::uncompressFile(path.c_str(), out));
    EXPECT_EQ(toBytes(out), plain);
    // The limit applies to files as well: 30000 bytes do not fit into 1000.
    EXPECT_FALSE(Zip::uncompressFile(path.c_str(), out, 1000));
    EXPECT_EQ(out.size(), 0);

    const std::string missing = dir.path() + "/missing.z", noDirectory = dir.path() + "/none/x.z";
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {{"null", nullptr}, {"empty", ""}, {"missing", missing.c_str()}};
    for (const Case& c : cases) {
        // Refilled in each round, because the failure before has emptied it.
        out.append("old", 3);
        EXPECT_FALSE(Zip::uncompressFile(c.path, out)) << c.name;
        EXPECT_EQ(out.size(), 0) << c.name;
    }
    EXPECT_FALSE(Zip::compressToFile(in, nullptr, Zip::COMPRESSION_DEFAULT));
    EXPECT_FALSE(Zip::compressToFile(in, "", Zip::COMPRESSION_DEFAULT));
    EXPECT_FALSE(Zip::compressToFile(in, noDirectory.c_str(), Zip::COMPRESSION_DEFAULT));
    EXPECT_FALSE(Zip::compressToFile(ByteArray(), (dir.path() + "/nothing.z").c_str(), Zip::COMPRESSION_DEFAULT));

    // A file that is not a zlib stream fails and leaves the file as it was.
    ASSERT_TRUE(writeFile(path.c_str(), "plain text", 10));
    // The text starts with "p", 0x70, whose low four bits are 0 where a zlib header has 8 for
    // deflate, so it is refused at the first byte.
    EXPECT_FALSE(Zip::uncompressFile(path.c_str(), out));
    ASSERT_TRUE(readFile(path.c_str(), stored));
    EXPECT_EQ(stored.size(), 10);
}
