/*
 * Pins down the frame format and its limits from both directions. Outgoing frames are mostly built
 * in memory with buildFrame and checked by their bytes: '#', a four-byte big-endian length, a
 * flags byte, a two-byte clear-prefix length, then the payload. Reading goes over a loopback pair,
 * where raw hex written to one end lets a test stop in the middle of a frame or forge a header.
 * The packet keeps a partly read frame between calls, so the order of sends, time-outs and reads
 * matters in those tests.
 */
#include "session/LZO.h"
#include "session/XPacket.h"
#include "session/XPacketZipAes.h"

#include "WireTools.h"

#include "base/SocketSystem.h"
#include "base/Zip.h"
#include "tests/base/Loopback.h"
#include "tests/base/SystemCalls.h"
#include "tests/base/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Leaves every payload unfiltered, counting the calls.
class RefusingFilter : public XPacket::IFilter {
public:
    int encode(const char*, int, ByteArray&) override
    {
        ++calls;
        // With 0 the filter claims no flags, so buildFrame sends the payload unchanged and leaves
        // byte 5 zero.
        return 0;
    }
    bool decode(const char*, int, ByteArray&, int) override { return false; }
    int calls = 0;
};

// Writes straight to the socket, past XPacket, so that partial and malformed frames can be sent.
void sendAll(int fd, const std::string& hex)
{
    ByteArray bytes = fromHex(hex);
    SocketSystem::send(fd, bytes.data(), bytes.size());
}

// Needed before encoding: aesEnabled is on by default, and buildFrame then throws NoKeyException
// if there is no key.
void keyed(XPacketZipAes& packet, int keyLength)
{
    ByteArray key = keyOf(keyLength);
    packet.zipAes.aes.makeKey(key.data(), nullptr, keyLength, 16);
}

// One byte more than a frame may carry, all zero: compresses a thousandfold.
ByteArray overTheBound()
{
    ByteArray zeros;
    // MAX_PAYLOAD is 0x04000000, so this makes 67108865 bytes.
    zeros.setSize(XPacket::MAX_PAYLOAD + 1);
    memset(zeros.data(), 0, (size_t)zeros.size());
    return zeros;
}

} // namespace

TEST(XPacket, buildsTheHeaderEvenWithoutFilter)
{
    XPacket packet;
    ByteArray frame;
    ByteArray hello = fromHex("0568656c6c6f");
    packet.buildFrame(hello.data(), hello.size(), frame);
    // 23 is '#', 00000006 the length of the six payload bytes, 00 the flags and 0000 the prefix
    // length.
    EXPECT_EQ(toHex(frame), "23000000060000000568656c6c6f");

    // A filter that declines still leaves the prefix length in bytes 6-7.
    RefusingFilter declining;
    packet.filter = &declining;
    packet.sendPrefixLength = 1;
    ByteArray ten = bytesOf("0123456789");
    packet.buildFrame(ten.data(), ten.size(), frame);
    EXPECT_EQ(toHex(frame).substr(0, 16), "230000000a000001");
    EXPECT_EQ(declining.calls, 1);

    // A prefix that covers the payload keeps the filter out.
    packet.sendPrefixLength = 10;
    packet.buildFrame(ten.data(), ten.size(), frame);
    // Still 1, since ten clear bytes out of ten leave encode nothing to work on. The frame is then
    // 8 header bytes plus 10.
    EXPECT_EQ(declining.calls, 1);
    EXPECT_EQ(frame.size(), 18);
}

TEST(XPacket, sendsNothingForAnEmptyPayload)
{
    Loopback loopback;
    ConnectedPair pair(loopback);
    XPacket packet(pair.client);
    packet.write("x", 0);
    packet.write(nullptr, 5);
    char c;
    // Not even a bare header may arrive: the peer would read it as a frame with an empty payload.
    EXPECT_EQ(SocketSystem::receive(pair.server, &c, 1, 50), 0);

    XPacket unconnected;
    EXPECT_THROW(unconnected.write("x", 1), SocketException);
    ByteArray out;
    EXPECT_THROW(unconnected.read(out), SocketException);
}

struct FilterCase {
    const char* name;
    int mode;
    int length;
    bool random;
    // The whole flags byte when expectedBody is given, otherwise just its top three bits.
    int expectedFlags;
    // Bytes after the header, padding included; -1 where the size depends on the compressor.
    int expectedBody;
};

class XPacketFilterZipAesFlags : public ::testing::TestWithParam<FilterCase> {};

TEST_P(XPacketFilterZipAesFlags, namesWhatItDid)
{
    const FilterCase& c = GetParam();
    XPacketZipAes packet;
    keyed(packet, 16);
    packet.zipAes.setCompressionMode(c.mode);
    ByteArray data = c.random ? randomBytes(c.length, 7) : ByteArray(screenLike(c.length, 7));
    ByteArray frame;
    packet.buildFrame(data.data(), data.size(), frame);
    // Compressed sizes vary, and with them the pad: check the class then.
    int flags = (unsigned char)frame[5];
    if (c.expectedBody >= 0) {
        EXPECT_EQ(flags, c.expectedFlags);
        EXPECT_EQ(frame.size() - XPacket::HEADER_SIZE, c.expectedBody);
    } else {
        EXPECT_EQ(flags & 0xE0, c.expectedFlags);
        EXPECT_LT(frame.size(), data.size());
    }
}

// One byte is padded to a 16-byte block, and the pad of 15 goes into the low bits: 0x80 | 0x0F =
// 0x8F. 32 and 4096 are multiples of 16, so their pad is 0 and the flags are exactly 0x80. Storing
// only adds zlib's own framing, so the original bytes are sent and 0x40 stays clear.
INSTANTIATE_TEST_SUITE_P(Cases, XPacketFilterZipAesFlags,
                         ::testing::Values(FilterCase{"oneByteLzo", 4, 1, true, 0x8F, 16},
                                           FilterCase{"oneByteZlib", 3, 1, true, 0x8F, 16},
                                           FilterCase{"incompressible32", 3, 32, true, 0x80, 32},
                                           FilterCase{"zlibStoreNeverShrinks", 0, 4096, false, 0x80, 4096},
                                           FilterCase{"screenZlib", 3, 4096, false, 0xC0, -1},
                                           FilterCase{"screenLzo", 4, 4096, false, 0xA0, -1},
                                           FilterCase{"noCompression", 9, 4096, false, 0x80, 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

struct GuessCase {
    const char* name;
    std::string data;
    bool hopeless;
};

// With 64 symbols each byte carries 6 bits, so entropy coding alone can bring 20008 bytes down to
// about 15006, with next to no help from matches.
std::string randomText(int n, unsigned seed, int symbols)
{
    ByteArray noise = randomBytes(n, seed);
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (char)('0' + (unsigned char)noise[i] % symbols);
    return out;
}

// Appends whole blocks, then cuts: a block of 3000 for n = 20008 is appended 7 times to 21000. The
// block must not be empty, or the loop never ends.
std::string repeated(const std::string& block, int n)
{
    std::string out;
    while ((int)out.size() < n)
        out += block;
    return out.substr(0, n);
}

class XPacketFilterZipAesGuess : public ::testing::TestWithParam<GuessCase> {};

// The guess may only skip what deflate cannot shrink: data that compresses by its byte
// frequencies alone, or by matches alone, still goes compressed.
TEST_P(XPacketFilterZipAesGuess, skipsOnlyTheDeflateThatCannotWin)
{
    const GuessCase& c = GetParam();
    const std::string& data = c.data;
    // Random data would go out with 0x80 even after a deflate that failed to shrink it. For that
    // case this direct call is what shows that the guess itself said no.
    EXPECT_EQ(c.hopeless, XPacketFilterZipAes::looksIncompressible(data.data(), (int)data.size()));
    XPacketZipAes packet;
    keyed(packet, 16);
    packet.zipAes.setCompressionMode(XPacketFilterZipAes::COMPRESSION_ZLIB_DEFAULT);
    packet.zipAes.setTestFirst(true);
    ByteArray frame;
    packet.buildFrame(data.data(), (int)data.size(), frame);
    int flags = (unsigned char)frame[5];
    EXPECT_EQ(c.hopeless ? 0x80 : 0xC0, flags & 0xE0);
    XPacketZipAes reader;
    keyed(reader, 16);
    ByteArray back;
    // The flags go in unmasked because their low bits tell how much padding to drop: the random
    // case grows from 20008 to 20016 bytes, a pad of 8, so its flags are 0x88.
    reader.decodePayload(frame.data() + XPacket::HEADER_SIZE, frame.size() - XPacket::HEADER_SIZE, flags, 0, back);
    EXPECT_EQ(data, std::string(back.data(), back.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Data, XPacketFilterZipAesGuess,
    ::testing::Values(GuessCase{"random", std::string(randomBytes(20008, 3).data(), 20008), true},
                      GuessCase{"screenLike", std::string(screenLike(20008, 3).data(), 20008), false},
                      GuessCase{"sixtyFourSymbols", randomText(20008, 4, 64), false},
                      GuessCase{"oneRandomBlockRepeated",
                                repeated(std::string(randomBytes(3000, 5).data(), 3000), 20008), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Payloads too short for any zlib stream to be shorter go uncompressed without a deflate; for
// every such length, content and level a deflate indeed never shrinks them.
TEST(XPacketFilterZipAes, shortPayloadsGoAsTheyAreAndDeflateCouldNotShrinkThem)
{
    // Pairs the packet's mode with the Zip level that does the same deflate. A mismatched pair
    // would compare two different compressions below.
    struct Mode {
        int mode;
        int level;
    };
    const Mode modes[] = {{XPacketFilterZipAes::COMPRESSION_ZLIB_FAST, Zip::COMPRESSION_FAST},
                          {XPacketFilterZipAes::COMPRESSION_ZLIB_DEFAULT, Zip::COMPRESSION_DEFAULT},
                          {XPacketFilterZipAes::COMPRESSION_ZLIB_MAX, Zip::COMPRESSION_MAX}};
    ZipCompressor deflater;
    // Runs one length past the limit as well. There no outcome is fixed in advance; the packet
    // only has to agree with the reference deflate.
    for (int length = 1; length <= XPacketFilterZipAes::ZLIB_NEVER_WINS_UP_TO + 1; ++length) {
        const std::string random(randomBytes(length, (unsigned)length).data(), (size_t)length);
        for (const std::string& data : {std::string((size_t)length, '\0'), repeated("ab", length), random}) {
            for (const Mode& m : modes) {
                ByteArray packed;
                const bool shrinks = deflater.compress(data.data(), length, packed, m.level) && packed.size() < length;
                if (length <= XPacketFilterZipAes::ZLIB_NEVER_WINS_UP_TO)
                    EXPECT_FALSE(shrinks) << length << " level " << m.level;
                XPacketZipAes packet;
                keyed(packet, 16);
                packet.zipAes.setCompressionMode(m.mode);
                ByteArray frame;
                packet.buildFrame(data.data(), length, frame);
                // The zlib bit must be set exactly when the reference deflate came out shorter; an
                // equal length counts as no gain.
                EXPECT_EQ((unsigned char)frame[5] & 0xE0, shrinks ? 0xC0 : 0x80) << length << " mode " << m.mode;
            }
        }
    }
}

TEST(XPacketFilterZipAes, refusesToSendInClearWhenKeyless)
{
    XPacketZipAes packet;
    ByteArray frame;
    // A missing key is an error and not a reason to fall back to clear text, which has to be
    // chosen by switching aesEnabled off.
    EXPECT_THROW(packet.buildFrame("abc", 3, frame), XPacketFilterZipAes::NoKeyException);
    packet.zipAes.aesEnabled = false;
    packet.buildFrame("abc", 3, frame);
    EXPECT_EQ(frame[5], 0);
}

TEST(XPacket, readsFramesResumingAfterTimeouts)
{
    Loopback loopback;
    ConnectedPair pair(loopback);
    XPacket packet(pair.client);
    packet.timeout = 0;
    ByteArray out;
    // Nothing pending: a poll fails at once.
    EXPECT_THROW(packet.read(out), TimeoutException);

    // Five of the eight header bytes, so the first interruption falls inside the header.
    sendAll(pair.server, "2300000006");
    EXPECT_THROW(packet.read(out), TimeoutException);
    // The last three header bytes and the first two of the payload, so the next interruption falls
    // inside the payload. Both parts must survive the time-outs for the first read below to return
    // all six bytes.
    sendAll(pair.server, "0000000568");
    packet.timeout = 20;
    EXPECT_THROW(packet.read(out), TimeoutException);
    // A length-0 frame behind the rest: an empty payload, then the stream goes on.
    sendAll(pair.server, "656c6c6f" "2300000000050000" "2300000001000000" "41");
    packet.read(out);
    EXPECT_EQ(toHex(out), "0568656c6c6f");
    packet.read(out);
    EXPECT_EQ(out.size(), 0);
    packet.read(out);
    EXPECT_EQ(toHex(out), "41");
}

// A frame that is all there costs one receive for its header and one for its payload, with no
// poll, whatever the time-out; and a read takes no byte of the frame behind it, which may be for
// the socket's next owner.
TEST(XPacket, readsAnArrivedFrameInTwoReceivesAndLeavesTheNextInTheSocket)
{
    for (int timeout : {0, 1000, -1}) {
        SCOPED_TRACE(timeout);
        Loopback loopback;
        ConnectedPair pair(loopback);
        XPacket packet(pair.client);
        packet.timeout = timeout;
        sendAll(pair.server, "2300000003000000" "616263" "2300000002000000" "6465");
        // 21 is (8 + 3) + (8 + 2), both frames. Reading before everything is there could need more
        // receives or a wait, and the counts below would vary.
        ASSERT_TRUE(waitUntil([&] { return SocketSystem::available(pair.client) == 21; }));
        SystemCalls& calls = SystemCalls::counted();
        ByteArray out;
        packet.read(out);
        EXPECT_EQ(toHex(out), "616263");
        EXPECT_EQ(calls.of(pair.client, SocketSystem::CALL_RECEIVE), 2);
        EXPECT_EQ(calls.of(pair.client, SocketSystem::CALL_WAIT), 0);
        // The second frame, 8 + 2 bytes, is still in the socket. Reading ahead would save receives
        // but take these bytes away.
        EXPECT_EQ(SocketSystem::available(pair.client), 10);
        packet.read(out);
        EXPECT_EQ(toHex(out), "6465");
    }
}

TEST(XPacket, reportsABadMagicOnlyAfterTheWholeHeaderWithoutResync)
{
    Loopback loopback;
    ConnectedPair pair(loopback);
    XPacket packet(pair.client);
    packet.timeout = 20;
    ByteArray out;
    // Seven of eight header bytes. The wrong first byte, 24, is already there, yet the read still
    // reports a time-out.
    sendAll(pair.server, "24000000010000");
    EXPECT_THROW(packet.read(out), TimeoutException);
    // The 00 completes the bad header, whose length field says 1, but no payload is skipped for
    // it. The next eight bytes, 41 23 00 00 00 01 00 00, are read as a header and fail on the 41.
    sendAll(pair.server, "00" "41" "2300000001000000" "42");
    EXPECT_THROW(packet.read(out), XPacket::FormatException);
    // The byte after the bad header starts the next header: no search for '#'.
    EXPECT_THROW(packet.read(out), XPacket::FormatException);
}

TEST(XPacket, refusesLengthsAboveTheBoundBeforeAllocating)
{
    // MAX_PAYLOAD + 1, then two lengths with the top bit set. As signed 32-bit values those are
    // negative, ffffffff being -1, so a check against the upper bound alone would let them
    // through.
    const char* headers[] = {"2304000001000000", "2380000000000000", "23ffffffff000000"};
    for (const char* header : headers) {
        Loopback loopback;
        ConnectedPair pair(loopback);
        XPacket packet(pair.client);
        packet.timeout = 1000;
        sendAll(pair.server, header);
        ByteArray out;
        EXPECT_THROW(packet.read(out), XPacket::FormatException) << header;
        EXPECT_LT(out.capacity(), 1024);
    }
    // The bound itself is accepted: a header of exactly MAX_PAYLOAD waits for its payload.
    Loopback loopback;
    ConnectedPair pair(loopback);
    XPacket packet(pair.client);
    packet.timeout = 0;
    sendAll(pair.server, "2304000000000000");
    ByteArray out;
    EXPECT_THROW(packet.read(out), TimeoutException);
}

TEST(XPacket, encryptedOnlyRefusesClearFrames)
{
    Loopback loopback;
    ConnectedPair pair(loopback);
    XPacketZipAes sender(pair.server), receiver(pair.client);
    keyed(sender, 32);
    keyed(receiver, 32);
    receiver.encryptedOnly = true;
    receiver.timeout = 1000;
    ByteArray out;
    sender.write("secret", 6);
    receiver.read(out);
    EXPECT_EQ(std::string(out.data(), (size_t)out.size()), "secret");

    // Flags of 05 are not zero but lack 0x80, so the frame still counts as clear.
    sendAll(pair.server, "2300000001050000" "41");
    EXPECT_THROW(receiver.read(out), XPacket::FormatException);
}

TEST(LZO, growsByDoublingAndStopsAtTheBound)
{
    ByteArray zeros = overTheBound();
    ByteArray packed, out;
    ASSERT_TRUE(LZO::compress(zeros, packed));
    ASSERT_LT(packed.size(), zeros.size() / 100);
    // One byte over the bound fails the whole call, and out is left empty instead of holding a
    // truncated result.
    EXPECT_FALSE(LZO::uncompress(packed, out, XPacket::MAX_PAYLOAD));
    EXPECT_EQ(out.size(), 0);

    // Exactly at the bound both directions succeed, so the limit is inclusive.
    ASSERT_TRUE(LZO::compress(zeros.data(), XPacket::MAX_PAYLOAD, packed));
    ASSERT_TRUE(LZO::uncompress(packed, out, XPacket::MAX_PAYLOAD));
    EXPECT_EQ(out.size(), XPacket::MAX_PAYLOAD);

    EXPECT_FALSE(LZO::compress(zeros.data(), 0, packed));
    EXPECT_FALSE(LZO::uncompress(packed.data(), 0, out));
    // The length is passed as 3 + 7 = 10 because the zero bytes would end a C string early.
    EXPECT_FALSE(LZO::uncompress("\x11\x00\x00garbage", 10, out));
}

TEST(XPacketFilterZipAes, stopsDecompressionBombsAtTheBound)
{
    ByteArray zeros = overTheBound();
    ByteArray zlibbed, lzoed, out;
    ASSERT_TRUE(Zip::compress(zeros, zlibbed, Zip::COMPRESSION_DEFAULT));
    ASSERT_TRUE(LZO::compress(zeros, lzoed));
    XPacketFilterZipAes filter;
    // The compressed body is tiny and would pass the header's length check, so the bound has to
    // hold during decompression too. The flags lack 0x80, so the filter needs no key here.
    EXPECT_FALSE(filter.decode(zlibbed.data(), zlibbed.size(), out, 0x40));
    EXPECT_FALSE(filter.decode(lzoed.data(), lzoed.size(), out, 0x20));
}
