#include "SessionTools.h"
#include "WireTools.h"

#include "session/SessionChannel.h"
#include "session/SessionCommunicator.h"
#include "tests/base/Loopback.h"
#include "tests/base/WaitUntil.h"

#include "base/SocketGroup.h"
#include "base/SocketSystem.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The server end of a loopback connection, read frame by frame with the channel's key.
class Reader {
public:
    Reader(int fd, const ByteArray& key) : packet(fd)
    {
        packet.zipAes.aes.makeKey(key.data(), nullptr, key.size(), 16);
        packet.encryptedOnly = true;
        packet.timeout = 10000;
    }
    std::string next()
    {
        ByteArray out;
        packet.read(out);
        return std::string(out.data() ? out.data() : "", (size_t)out.size());
    }
    XPacketZipAes packet;
};

QueuedPacket* packetOf(const std::string& text)
{
    return new QueuedPacket(text.data(), (int)text.size());
}

// Random filler behind a readable head, so that frames stay large whatever the compression.
std::string bulky(const std::string& head, int size, unsigned seed)
{
    ByteArray noise = randomBytes(size, seed);
    return head + "|" + std::string(noise.data(), (size_t)noise.size());
}

std::string headOf(const std::string& payload)
{
    return payload.substr(0, payload.find('|'));
}

// Flushes until nothing is pending; true when some flush found the socket full, which it also
// tells through full (when given) as soon as it happens.
bool flushAll(SessionChannel& channel, const std::atomic<bool>& producing, std::atomic<bool>* full = nullptr)
{
    bool partial = false;
    for (;;) {
        bool pending = channel.flush();
        partial = partial || pending;
        if (pending && full)
            *full = true;
        if (!pending && !producing && channel.outgoingCount() == 0)
            return partial;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

TEST(SessionChannel, keepsOrderAcrossPartialFlushesFromSeveralProducers)
{
    Loopback loopback;
    ConnectedPair pair(loopback);
    SocketSystem::setReceiveBufferSize(pair.server, 16384);
    SocketSystem::setSendBufferSize(pair.client, 8192);
    ByteArray key = keyOf(16);
    SessionChannel channel;
    channel.attachSocket(pair.client, key, false);
    pair.client = 0; // the channel owns it now

    const int producers = 4, perProducer = 40;
    std::atomic<int> running{producers};
    std::atomic<bool> producing{true};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i)
                channel.enqueue(packetOf(bulky(std::to_string(p) + ":" + std::to_string(i), 2000, p * 1000 + i)));
            if (--running == 0)
                producing = false;
        });
    }
    std::map<int, int> nextOf;
    std::atomic<bool> ordered{true}, full{false};
    std::thread reader([&] {
        Reader in(pair.server, key);
        // Nothing is read until the socket is full, so that later flushes are partial however
        // fast the reader would be.
        waitUntil([&] { return full.load(); });
        for (int n = 0; n < producers * perProducer; ++n) {
            std::string head = headOf(in.next());
            int p = std::stoi(head.substr(0, head.find(':')));
            int i = std::stoi(head.substr(head.find(':') + 1));
            if (nextOf[p]++ != i)
                ordered = false;
            // A slow consumer keeps the small window full.
            if (n % 8 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    bool partial = flushAll(channel, producing, &full);
    for (std::thread& t : threads)
        t.join();
    reader.join();
    EXPECT_TRUE(partial);
    EXPECT_TRUE(ordered);
    for (int p = 0; p < producers; ++p)
        EXPECT_EQ(nextOf[p], perProducer);
}

TEST(SessionChannel, resendsAHalfWrittenFrameWholeOnTheNextConnection)
{
    Loopback loopback;
    auto first = std::make_unique<ConnectedPair>(loopback);
    SocketSystem::setReceiveBufferSize(first->server, 2048);
    SocketSystem::setSendBufferSize(first->client, 4096);
    SessionChannel channel;
    channel.attachSocket(first->client, keyOf(16), false);
    first->client = 0;
    std::string big = bulky("big", 400000, 1);
    channel.enqueue(packetOf(big));
    channel.enqueue(packetOf("\x05" "after"));
    ASSERT_TRUE(channel.flush());

    ConnectedPair second(loopback);
    ByteArray key = keyOf(32);
    channel.attachSocket(second.client, key, false);
    second.client = 0;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        Reader in(second.server, key);
        EXPECT_EQ(in.next(), big);
        EXPECT_EQ(in.next(), "\x05" "after");
        done = true;
    });
    std::atomic<bool> producing{false};
    flushAll(channel, producing);
    reader.join();
    EXPECT_TRUE(done);
}

// A frame made ahead goes as made while the key holds; one made under a key that was replaced
// before it left is framed anew, so the peer still reads it.
TEST(SessionChannel, sendsAPreparedFrameAsMadeUnlessTheKeyChanged)
{
    Loopback loopback;
    SessionChannel channel;
    QueuedPacket early;
    early.data.append("\x01" "x", 2);
    EXPECT_EQ(0, channel.prepare(&early, false));
    EXPECT_EQ(0, early.frame.size());

    auto first = std::make_unique<ConnectedPair>(loopback);
    ByteArray key = keyOf(16);
    channel.attachSocket(first->client, key, false);
    first->client = 0;
    std::string text(30000, 'a');
    std::string noise = bulky("noise", 30000, 2);
    QueuedPacket* compressible = packetOf(text);
    QueuedPacket* raw = packetOf(noise);
    EXPECT_EQ(XPacketFilterZipAes::FLAG_AES | XPacketFilterZipAes::FLAG_ZLIB,
              channel.prepare(compressible, true) & 0xE0);
    EXPECT_EQ(XPacketFilterZipAes::FLAG_AES, channel.prepare(raw, true) & 0xE0);
    ByteArray expected = compressible->frame;
    channel.enqueue(compressible);
    channel.enqueue(raw);
    std::atomic<bool> producing{false};
    flushAll(channel, producing);
    std::string wire(expected.size(), '\0');
    for (int got = 0, n = 1; got < expected.size() && n > 0; got += n)
        n = SocketSystem::receive(first->server, &wire[got], expected.size() - got, 5000);
    EXPECT_EQ(std::string(expected.data(), expected.size()), wire);
    Reader in(first->server, key);
    EXPECT_EQ(noise, in.next());

    QueuedPacket* stale = packetOf("\x05" "stale");
    channel.prepare(stale, false);
    channel.enqueue(stale);
    ConnectedPair second(loopback);
    ByteArray newKey = keyOf(32);
    channel.attachSocket(second.client, newKey, false);
    second.client = 0;
    flushAll(channel, producing);
    Reader again(second.server, newKey);
    EXPECT_EQ("\x05" "stale", again.next());
}

TEST(SessionChannel, sendsWhatWasQueuedWhileDisconnectedAndLogsAnEmptyPayload)
{
    CapturingLog log;
    SessionChannel channel;
    channel.logger = &log;
    channel.enqueue(packetOf("\x01" "early"));
    channel.enqueue(new QueuedPacket());
    channel.enqueue(packetOf("\x01" "late"));
    EXPECT_TRUE(channel.flush());

    Loopback loopback;
    ConnectedPair pair(loopback);
    ByteArray key = keyOf(16);
    channel.compression = false;
    channel.attachSocket(pair.client, key, true);
    pair.client = 0;
    EXPECT_FALSE(channel.flush());
    Reader in(pair.server, key);
    EXPECT_EQ(in.next(), "\x01" "early");
    EXPECT_EQ(in.next(), "\x01" "late");
    EXPECT_NE(log.text().find("SessionChannel: sendBuffer(): dataSize <= 0: 0"), std::string::npos);
    // The marker is only in the incoming queue, ahead of what arrives later.
    XPacketZipAes out(pair.server);
    out.zipAes.aes.makeKey(key.data(), nullptr, key.size(), 16);
    out.write("\x02" "x", 2);
    QueuedPacket* arrived = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (arrived = channel.readPacket()) != nullptr; }));
    channel.pushIncoming(arrived);
    std::unique_ptr<QueuedPacket> marker(channel.takeIncoming()), later(channel.takeIncoming());
    ASSERT_TRUE(marker && later);
    EXPECT_EQ(toHex(marker->data), "df");
    EXPECT_EQ(toHex(later->data), "0278");
    char c;
    EXPECT_EQ(SocketSystem::receive(pair.server, &c, 1, 20), 0);
}

// Whether a frame has fully arrived at fd, without waiting.
bool frameWaiting(int fd)
{
    char header[8];
    const ssize_t got = ::recv(fd, header, sizeof header, MSG_PEEK | MSG_DONTWAIT);
    if (got < 8)
        return false;
    const uint32_t length = (uint8_t)header[1] << 24 | (uint8_t)header[2] << 16 | (uint8_t)header[3] << 8 | (uint8_t)header[4];
    std::vector<char> frame(8 + length);
    return ::recv(fd, frame.data(), frame.size(), MSG_PEEK | MSG_DONTWAIT) == (ssize_t)frame.size();
}

// A channel attached to the client end of a loopback connection; the test holds the server end.
struct AttachedChannel {
    AttachedChannel()
    {
        channel.attachSocket(pair.client, key, false);
        pair.client = 0;
    }
    Loopback loopback;
    ConnectedPair pair{loopback};
    ByteArray key = keyOf(16);
    SessionChannel channel;
};

// A flush with a bound frames that many packets and leaves the rest, in order, to the next.
TEST(SessionChannel, aBoundedFlushFramesThatManyAndLeavesTheRestPending)
{
    AttachedChannel attached;
    SessionChannel& channel = attached.channel;
    ConnectedPair& pair = attached.pair;
    const ByteArray& key = attached.key;
    for (const char* text : {"\x01" "one", "\x01" "two", "\x01" "three"})
        channel.enqueue(packetOf(text));
    Reader in(pair.server, key);
    for (const char* text : {"\x01" "one", "\x01" "two"}) {
        EXPECT_TRUE(channel.flush(1));
        EXPECT_EQ(in.next(), text);
        EXPECT_FALSE(frameWaiting(pair.server));
    }
    EXPECT_FALSE(channel.flush(1));
    EXPECT_EQ(in.next(), "\x01" "three");
}

// While the relay has direct sends on, another thread's packet leaves on that thread without
// waking the relay; the relay's own packets wait for its flush; a failure of a direct write is
// not the sender's but comes out of the relay's next flush.
TEST(SessionChannel, directSendsLeaveOnTheSendersThreadAndTheRelayKeepsTheirFailure)
{
    AttachedChannel attached;
    SessionChannel& channel = attached.channel;
    SocketGroup wake;
    channel.wakeGroup = &wake;
    channel.setDirectSends(true);
    Reader in(attached.pair.server, attached.key);
    std::thread([&] { channel.enqueue(packetOf("\x01" "other")); }).join();
    EXPECT_EQ(channel.outgoingCount(), 0);
    EXPECT_EQ(in.next(), "\x01" "other");
    wake.setTimeout(0);
    wake.select();
    EXPECT_FALSE(wake.isReadable(wake.wakeDescriptor()));

    channel.enqueue(packetOf("\x01" "relay"));
    EXPECT_EQ(channel.outgoingCount(), 1);
    EXPECT_FALSE(channel.flush());
    EXPECT_EQ(in.next(), "\x01" "relay");

    // The peer goes: a write soon fails (the first may still be taken by the kernel).
    ::shutdown(attached.pair.server, SHUT_RDWR);
    bool thrown = false;
    for (int i = 0; i < 200 && !thrown; ++i) {
        const std::string payload = bulky("\x01", 65536, (unsigned)i);
        std::thread([&] { EXPECT_NO_THROW(channel.enqueue(packetOf(payload))); }).join();
        try {
            channel.flush();
        } catch (Exception&) {
            thrown = true;
        }
    }
    EXPECT_TRUE(thrown);
    channel.setDirectSends(false);
}

// A relay turn writes all of CONTROL and one SCREEN packet: input waits behind one picture piece
// at most, never behind all of a picture's.
TEST(SessionRelayTurn, writesAllOfControlAndOneScreenPacket)
{
    Loopback loopback;
    ConnectedPair control(loopback), screen(loopback);
    ByteArray key = keyOf(16);
    SessionCommunicator comm;
    comm.controlChannel.attachSocket(control.client, key, false);
    comm.screenChannel.attachSocket(screen.client, key, false);
    control.client = screen.client = 0;
    for (int i = 0; i < 3; ++i)
        comm.screenChannel.enqueue(packetOf(bulky("\xEC" + std::to_string(i), 20000, (unsigned)i)));
    comm.controlChannel.enqueue(packetOf(std::string("\x18\x00\x00", 3)));
    comm.controlChannel.enqueue(packetOf("\x19\x01"));
    Reader controlIn(control.server, key), screenIn(screen.server, key);
    SessionChannel* blamed = nullptr;
    for (int turn = 0; turn < 3; ++turn) {
        SCOPED_TRACE(turn);
        EXPECT_EQ(comm.flushTurn(blamed), turn < 2);
        EXPECT_EQ(blamed, &comm.screenChannel);
        if (turn == 0) {
            EXPECT_EQ(controlIn.next(), std::string("\x18\x00\x00", 3));
            EXPECT_EQ(controlIn.next(), "\x19\x01");
        }
        EXPECT_EQ(headOf(screenIn.next()), "\xEC" + std::to_string(turn));
        EXPECT_FALSE(frameWaiting(screen.server));
    }
}

// Pictures take zlib's fast level and skip a hopeless deflate; CONTROL keeps the default level.
// Either way a peer reads the frames back as they were queued.
TEST(SessionRelayTurn, screenPiecesDeflateFastAndHopelessOnesGoUncompressed)
{
    struct Case {
        const char* name;
        bool screen;
        bool random;
        int mode;
        int flagsClass;
    };
    const Case cases[] = {
        {"controlScreenLike", false, false, XPacketFilterZipAes::COMPRESSION_ZLIB_DEFAULT, 0xC0},
        {"screenScreenLike", true, false, XPacketFilterZipAes::COMPRESSION_ZLIB_FAST, 0xC0},
        {"screenRandom", true, true, XPacketFilterZipAes::COMPRESSION_ZLIB_FAST, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loopback loopback;
        ConnectedPair pair(loopback);
        ByteArray key = keyOf(16);
        SessionCommunicator comm;
        SessionChannel& channel = c.screen ? comm.screenChannel : comm.controlChannel;
        channel.attachSocket(pair.client, key, false);
        pair.client = 0;
        EXPECT_EQ(channel.codec.zipAes.getCompressionMode(), c.mode);
        ByteArray data = c.random ? randomBytes(20000, 9) : screenLike(20000, 9);
        data[0] = (char)0xEC;
        ByteArray frame;
        channel.codec.buildFrame(data.data(), data.size(), frame);
        EXPECT_EQ((unsigned char)frame[5] & 0xE0, c.flagsClass);
        channel.enqueue(new QueuedPacket(data.data(), data.size()));
        while (channel.flush())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Reader in(pair.server, key);
        EXPECT_EQ(in.next(), std::string(data.data(), (size_t)data.size()));
    }
}

TEST(SessionChannel, readsNothingUntilTheFrameIsWhole)
{
    AttachedChannel attached;
    SessionChannel& channel = attached.channel;
    ConnectedPair& pair = attached.pair;
    const ByteArray& key = attached.key;
    XPacketZipAes peer;
    peer.zipAes.aes.makeKey(key.data(), nullptr, key.size(), 16);
    ByteArray frame;
    std::string payload = bulky("\x03" "piece", 500, 3);
    peer.buildFrame(payload.data(), (int)payload.size(), frame);
    int cuts[] = {3, 8, 100, frame.size() - 1, frame.size()};
    int sent = 0;
    for (int cut : cuts) {
        EXPECT_EQ(channel.readPacket(), nullptr) << sent;
        SocketSystem::send(pair.server, frame.data() + sent, cut - sent);
        sent = cut;
    }
    QueuedPacket* packet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (packet = channel.readPacket()) != nullptr; }));
    EXPECT_EQ(std::string(packet->data.data(), (size_t)packet->data.size()), payload);
    delete packet;
}

// A peer that sends faster than the channel thread takes must not fill the memory: the bytes
// waiting are bounded, and past the bound the channel closes.
TEST(SessionChannel, aFloodingPeerIsCutOffAtTheIncomingBound)
{
    Loopback loopback;
    ConnectedPair pair(loopback);
    ByteArray key = keyOf(16);
    SessionChannel channel;
    CapturingLog log;
    channel.logger = &log;
    channel.incomingByteLimit = 200000;
    channel.attachSocket(pair.client, key, false);
    pair.client = 0;
    XPacketZipAes peer;
    peer.zipAes.aes.makeKey(key.data(), nullptr, key.size(), 16);
    ByteArray frame;
    const std::string payload = bulky("\x03" "flood", 20000, 5);
    peer.buildFrame(payload.data(), (int)payload.size(), frame);
    std::atomic<bool> flooding{true};
    std::thread flooder([&] {
        // Whole frames, as fast as the socket takes them, until the channel hangs up.
        for (int sent = 0; flooding;) {
            ssize_t n = ::send(pair.server, frame.data() + sent, (size_t)(frame.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            if (n < 0) {
                pollfd writable{pair.server, POLLOUT, 0};
                ::poll(&writable, 1, 100);
                continue;
            }
            sent = (sent + (int)n) % frame.size();
        }
    });

    // Taken as they come, twice the bound passes. The flood never lets the socket run dry where
    // decoding is slower than sending, so the count is checked frame by frame.
    int64_t passed = 0;
    EXPECT_TRUE(waitUntil([&] {
        for (std::unique_ptr<QueuedPacket> packet(channel.readPacket());
             packet && passed < 2 * channel.incomingByteLimit; packet.reset(channel.readPacket())) {
            passed += packet->data.size();
            channel.pushIncoming(packet.release());
            delete channel.takeIncoming();
        }
        return passed >= 2 * channel.incomingByteLimit;
    }, kWaitMs));
    // Left waiting, the queue holds no more than the bound.
    bool overflowed = false;
    int64_t mostWaiting = 0;
    EXPECT_TRUE(waitUntil([&] {
        try {
            for (std::unique_ptr<QueuedPacket> packet(channel.readPacket()); packet;
                 packet.reset(channel.readPacket())) {
                channel.pushIncoming(packet.release());
                mostWaiting = std::max(mostWaiting, channel.incomingCount() * (int64_t)payload.size());
            }
        } catch (SessionChannel::IncomingOverflowException&) {
            overflowed = true;
        }
        return overflowed;
    }, kWaitMs));
    EXPECT_LE(mostWaiting, channel.incomingByteLimit);
    flooding = false;
    EXPECT_FALSE(channel.isConnected());
    EXPECT_EQ(channel.incomingCount(), 0);
    EXPECT_NE(log.text().find("SessionChannel: incoming queue over 200000 bytes"), std::string::npos) << log.text();
    flooder.join();
}

TEST(SessionChannel, closeFreesATakerAndAPushReachesItAtOnce)
{
    SessionChannel channel;
    // Far longer than the test may take: only a wake can end these waits.
    channel.takeWaitMillis = 600000;
    std::atomic<int> got{-1};
    std::thread taker([&] {
        std::unique_ptr<QueuedPacket> packet(channel.takeIncoming());
        got = packet ? (unsigned char)packet->data[0] : 0;
    });
    channel.pushIncoming(packetOf("\x2a"));
    ASSERT_TRUE(waitUntil([&] { return got != -1; }));
    taker.join();
    EXPECT_EQ(got, 0x2a);

    got = -1;
    std::thread freed([&] {
        std::unique_ptr<QueuedPacket> packet(channel.takeIncoming());
        got = packet ? 1 : 0;
    });
    channel.enqueue(packetOf("\x01"));
    // The taker may not wait yet when close comes: close again until it has been freed.
    EXPECT_TRUE(waitUntil([&] {
        channel.close();
        return got != -1;
    }, kWaitMs));
    freed.join();
    EXPECT_EQ(got, 0);
    EXPECT_EQ(channel.outgoingCount(), 0);
}

} // namespace
