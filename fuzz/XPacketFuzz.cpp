// Frames of a session server, read by XPacket through its zlib/LZO/AES filter from a socket whose
// peer sends the input bytes. The first byte picks the key (none, 16 or 32 bytes: the seeds use
// 00 01 02 ... under it), whether clear frames are refused, and how the round trip below filters.
// Checked: a payload never exceeds its clear prefix plus MAX_PAYLOAD (the inflation caps), a
// refused frame leaves the stream for the next read, and any bytes framed by our own XPacket under
// each compression mode, with and without AES and a clear prefix, read back as themselves.
#include "FuzzCheck.h"

#include "base/Exception.h"
#include "session/XPacketZipAes.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

struct SocketPair {
    SocketPair() { socketpair(AF_UNIX, SOCK_STREAM, 0, ends); }
    ~SocketPair()
    {
        close(ends[0]);
        close(ends[1]);
    }
    // All of it, as long as the pair's buffer holds it; the rest is dropped, as by a peer that quit.
    void send(const char* data, size_t size)
    {
        fcntl(ends[1], F_SETFL, O_NONBLOCK);
        for (size_t at = 0; at < size;) {
            ssize_t n = write(ends[1], data + at, size - at);
            if (n <= 0)
                break;
            at += (size_t)n;
        }
    }
    int ends[2];
};

void keyFilter(XPacketZipAes& packet, int keyLength)
{
    unsigned char key[32];
    for (int i = 0; i < 32; ++i)
        key[i] = (unsigned char)i;
    packet.zipAes.aesEnabled = keyLength != 0;
    if (keyLength)
        packet.zipAes.aes.makeKey((const char*)key, nullptr, keyLength, 16);
}

const int KEY_LENGTHS[] = {0, 16, 32, 16};

void readWire(const char* data, size_t size, int keyLength, bool encryptedOnly)
{
    SocketPair pair;
    pair.send(data, size);
    shutdown(pair.ends[1], SHUT_WR);
    XPacketZipAes packet(pair.ends[0]);
    keyFilter(packet, keyLength);
    packet.encryptedOnly = encryptedOnly;
    packet.timeout = 1000;
    ByteArray out;
    for (int frames = 0; frames < 1000; ++frames) {
        try {
            packet.read(out);
            FUZZ_CHECK(out.size() <= 65535 + XPacket::MAX_PAYLOAD);
            if (!encryptedOnly || out.size() == 0)
                continue;
            FUZZ_CHECK(packet.receivedFlags() & XPacketFilterZipAes::FLAG_AES);
        } catch (const XPacket::FormatException&) {
            // Dropped whole: the next read starts on a fresh header.
        } catch (const Exception&) {
            return;
        }
    }
}

void roundTrip(const char* data, size_t size, int keyLength, int mode, int prefix)
{
    if (size == 0)
        return;
    SocketPair pair;
    XPacketZipAes writer(pair.ends[1]);
    XPacketZipAes reader(pair.ends[0]);
    keyFilter(writer, keyLength);
    keyFilter(reader, keyLength);
    writer.zipAes.setCompressionMode(mode);
    writer.sendPrefixLength = prefix < (int)size ? prefix : (int)size;
    // A prefix that covers the whole payload leaves nothing to filter: that frame goes in clear.
    reader.encryptedOnly = keyLength != 0 && writer.sendPrefixLength < (int)size;
    reader.timeout = 1000;
    ByteArray frame;
    writer.buildFrame(data, (int)size, frame);
    pair.send(frame.data(), (size_t)frame.size());
    ByteArray back;
    reader.read(back);
    FUZZ_CHECK((size_t)back.size() == size && std::memcmp(back.data(), data, size) == 0);
    if (keyLength && writer.sendPrefixLength < (int)size)
        FUZZ_CHECK(reader.receivedFlags() & XPacketFilterZipAes::FLAG_AES);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    const char* bytes = (const char*)data + 1;
    size--;
    const int keyLength = KEY_LENGTHS[options & 3];
    readWire(bytes, size, keyLength, (options & 4) && keyLength);
    // Modes 0 to 4, and 5: copied without compression.
    roundTrip(bytes, size, keyLength, (options >> 3) % 6, options & 0x80 ? 1 : 0);
    return 0;
}
