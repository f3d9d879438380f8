// Frames against the service fixture, which reads and writes them from the protocol alone.
#include "FrameLab.h"

#include "session/XPacketZipAes.h"
#include "tests/http/ProxyPeers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using FixtureSuite = PeerSuite<ServiceFixture>;

// Uses keyOf(keyLength), the same key the lab gets as hex in its command words; with different
// keys neither side could decode the other. keyLength counts bytes, so 16 gives AES-128 and 32
// AES-256.
void keyed(XPacketZipAes& packet, int keyLength)
{
    ByteArray key = keyOf(keyLength);
    packet.zipAes.aes.makeKey(key.data(), nullptr, keyLength, 16);
}

struct OursCase {
    const char* name;
    int mode;
    int keyLength; // 0: AES off
    int prefix;
    // Top three bits of the header's flags byte: 0x80 AES, 0x40 zlib, 0x20 LZO. LZO under AES is
    // therefore 0x80 | 0x20 = 0xA0.
    int expectedClass;
};

class XPacketToFixture : public FixtureSuite, public ::testing::WithParamInterface<OursCase> {};

TEST_P(XPacketToFixture, fixtureDecodesEveryMode)
{
    const OursCase& c = GetParam();
    FrameLab lab(*s_peers);
    XPacketZipAes packet(lab.descriptor());
    if (c.keyLength)
        keyed(packet, c.keyLength);
    packet.zipAes.aesEnabled = c.keyLength != 0;
    packet.zipAes.setCompressionMode(c.mode);
    packet.sendPrefixLength = c.prefix;
    // The sizes also vary the AES padding: 33 bytes are filled up to 48 with a pad of 15, but
    // behind a clear prefix of 1 only 32 remain, two full blocks without a pad.
    const ByteArray payloads[] = {screenLike(6000, 3), randomBytes(1, 4), randomBytes(33, 5)};
    for (const ByteArray& data : payloads) {
        lab.command(c.keyLength ? "op=decode key=" + toHex(keyOf(c.keyLength)) : std::string("op=decode"));
        packet.write(data.data(), data.size());
        auto words = lab.answer();
        EXPECT_EQ(words["error"], "");
        EXPECT_EQ(words["payload"], toHex(data)) << data.size();
        EXPECT_EQ(words["prefix"], std::to_string(c.prefix));
        int flags = std::stoi(words["flags"]);
        // Only the screen-like payload shrinks.
        if (data.size() > 1000) {
            // The mask drops the low bits, which hold the pad length and so change with the
            // compressed size.
            EXPECT_EQ(flags & 0xE0, c.expectedClass);
        }
        // A payload no longer than the clear prefix goes unfiltered.
        if (c.keyLength && data.size() > c.prefix) {
            EXPECT_TRUE(flags & 0x80);
        }
    }
}

// Mode 0 is zlib's store level, which never makes data shorter, so its frames carry 0x80 without
// 0x40, just like those of mode 9.
INSTANTIATE_TEST_SUITE_P(Modes, XPacketToFixture,
                         ::testing::Values(OursCase{"store128", 0, 16, 0, 0x80}, OursCase{"fast128", 1, 16, 0, 0xC0},
                                           OursCase{"max256", 2, 32, 0, 0xC0}, OursCase{"default128", 3, 16, 0, 0xC0},
                                           OursCase{"default256", 3, 32, 0, 0xC0}, OursCase{"lzo128", 4, 16, 0, 0xA0},
                                           OursCase{"lzo256", 4, 32, 0, 0xA0}, OursCase{"none256", 9, 32, 0, 0x80},
                                           OursCase{"clearPrefix256", 0, 32, 1, 0x80},
                                           OursCase{"lzoWithoutAes", 4, 0, 0, 0x20},
                                           OursCase{"zlibWithoutAes", 3, 0, 0, 0x40}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TheirsCase {
    const char* name;
    const char* command; // the lab's send words, without payload and key
    int length;          // payload bytes
    int keyLength;
    bool accepted;
};

class FixtureToXPacket : public FixtureSuite, public ::testing::WithParamInterface<TheirsCase> {};

// Reads one frame with a short time-out, resuming after every time-out; the number of time-outs.
// A lab holding a cut frame sends its next piece once told that a time-out has passed.
int readResuming(XPacket& packet, ByteArray& out, FrameLab* holding = nullptr)
{
    // Calling read again is enough to resume, since the packet keeps the part it already has. The
    // count starts at 0, so the 502nd time-out is rethrown and a lost frame cannot loop forever. A
    // FormatException is not caught and goes to the caller.
    for (int timeouts = 0;; ++timeouts) {
        try {
            packet.read(out);
            return timeouts;
        } catch (TimeoutException&) {
            if (timeouts > 500)
                throw;
            if (holding)
                holding->command("op=go");
        }
    }
}

TEST_P(FixtureToXPacket, readsEveryClassSplitAnywhere)
{
    const TheirsCase& c = GetParam();
    FrameLab lab(*s_peers);
    XPacketZipAes packet(lab.descriptor());
    keyed(packet, c.keyLength);
    packet.timeout = 30;
    ByteArray data = screenLike(c.length, 11);
    std::mt19937 rng(c.length);
    for (int round = 0; round < 3; ++round) {
        // Of the two cuts added below, the first (1 to 7) falls inside the 8-byte header. The
        // second is 8 plus 0 to length, so 8 to 308 for 300 bytes; its + 1 keeps the modulo from
        // being zero for an empty payload.
        std::string words = std::string("op=send ") + c.command + " key=" + toHex(keyOf(c.keyLength));
        if (c.length)
            words += " payload=" + toHex(data);
        // Round 0 whole; then cut in the header and in the payload, each further piece sent only
        // after the reader's time-out (a refused frame may end the read before, so it pauses).
        if (round > 0)
            words += std::string(c.accepted ? " hold=yes" : " pause=60") + " split=" + std::to_string(1 + rng() % 7)
                     + "," + std::to_string(8 + rng() % (c.length + 1));
        lab.command(words);
        ByteArray out;
        if (!c.accepted) {
            EXPECT_THROW(readResuming(packet, out), XPacket::FormatException);
        } else {
            int timeouts = readResuming(packet, out, &lab);
            EXPECT_EQ(toHex(out), toHex(data));
            if (round > 0) {
                // A held frame is completed by op=go, which is sent only after a time-out, so a
                // count of 0 would mean that the pieces were not held back.
                EXPECT_GE(timeouts, 1);
            }
        }
        // The stream stays in step: a plain frame right behind reads whole.
        lab.command("op=send payload=4f4b");
        // The keyed packet takes this clear frame because encryptedOnly is not set. Payload bytes
        // left over from a refused frame would be taken for its header, and the read would fail.
        readResuming(packet, out);
        EXPECT_EQ(toHex(out), "4f4b");
    }
}

// Among the refused cases, 31 bytes are no multiple of the 16-byte block, 0x90 is the AES bit plus
// a pad of 16, which is the whole payload, and a prefix of 40 exceeds 32 bytes. 304 is 19 full
// blocks, so corruptLzoUnderAes gets through decryption and fails in LZO. Without class bits the
// low flag bits and the prefix have no effect, so flags=5 and prefix=900 are accepted.
INSTANTIATE_TEST_SUITE_P(
    Classes, FixtureToXPacket,
    ::testing::Values(TheirsCase{"plain", "kind=none", 300, 16, true},
                      TheirsCase{"storedLowBits", "kind=none flags=5", 300, 16, true},
                      TheirsCase{"plainPrefixOverPayload", "kind=none prefix=900", 300, 16, true},
                      TheirsCase{"zlib", "kind=zlib", 3000, 16, true}, TheirsCase{"lzo", "kind=lzo", 3000, 32, true},
                      TheirsCase{"aesPad0", "kind=aes", 32, 16, true}, TheirsCase{"aesPad15", "kind=aes", 17, 32, true},
                      TheirsCase{"aesZlib", "kind=aes+zlib", 3000, 32, true},
                      TheirsCase{"aesLzo", "kind=aes+lzo", 3000, 16, true},
                      TheirsCase{"aesLzoPrefix1", "kind=aes+lzo prefix=1", 3000, 32, true},
                      TheirsCase{"lengthZero", "raw=2300000000a00000", 0, 16, true},
                      TheirsCase{"bothCompressions", "kind=aes+zlib flags=0xE1", 3000, 16, false},
                      TheirsCase{"bothCompressionsClear", "kind=zlib flags=0x60", 3000, 16, false},
                      TheirsCase{"corruptZlib", "kind=none flags=0x40", 300, 16, false},
                      TheirsCase{"corruptLzo", "kind=none flags=0x20", 300, 16, false},
                      TheirsCase{"corruptLzoUnderAes", "kind=aes flags=0xA0", 304, 32, false},
                      TheirsCase{"tornBlock", "kind=none flags=0x80", 31, 16, false},
                      TheirsCase{"padNotBelowData", "kind=aes flags=0x90", 16, 16, false},
                      TheirsCase{"prefixOverPayload", "kind=aes prefix=40", 32, 16, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
