/*
 * Wraps outgoing bytes in a header, passing the part after the clear prefix through the filter,
 * and turns received frames back into payloads. write lets buildFrame fill m_sendBuffer and sends
 * the result. On the way in, tryRead has readHeader collect and check the header bytes in
 * m_receiveBuffer, gathers the payload behind them and hands it to decodePayload. m_receiveBuffer
 * and m_payloadReceived carry an unfinished frame from one call to the next, until resetReceive
 * drops it.
 */
#include "XPacket.h"

#include "base/MonotonicClock.h"
#include "base/SocketSystem.h"

namespace {


} // namespace

XPacket::XPacket()
    : socket(0), filter(nullptr), timeout(DEFAULT_TIMEOUT), sendPrefixLength(0), encryptedOnly(false),
      m_payloadReceived(0), m_deadline(0), m_receivedPrefix(0), m_receivedFlags(0), m_receivedLength(0)
{
    m_receiveBuffer.reserve(HEADER_SIZE);
}

XPacket::XPacket(int descriptor) : XPacket()
{
    socket = descriptor;
}

XPacket::~XPacket() {}

void XPacket::buildFrame(const char* data, int length, ByteArray& out)
{
    out.setSize(0);
    if (!data || length <= 0)
        return;
    int p = sendPrefixLength;
    int flags = 0;
    if (filter && p >= 0 && length - p > 0)
        flags = filter->encode(data + p, length - p, m_filterOutput) & 0xFF;
    int total;
    // Flags of 0 mean the filter output is not used, so the payload goes out as given; otherwise
    // it is the clear prefix plus the filter output. With a 20-byte prefix and 64 filtered bytes,
    // total is 84.
    if (flags != 0) {
        total = p + m_filterOutput.size();
        out.reserve(HEADER_SIZE + total);
        out.setSize(HEADER_SIZE);
        out.append(data, p);
        out.append(m_filterOutput.data(), m_filterOutput.size());
    } else {
        total = length;
        out.reserve(HEADER_SIZE + total);
        out.setSize(HEADER_SIZE);
        out.append(data, length);
    }
    unsigned char* header = reinterpret_cast<unsigned char*>(out.data());
    header[0] = MAGIC;
    // Most significant byte first: a total of 300 is sent as 0, 0, 1, 44.
    header[1] = (unsigned char)((uint32_t)total >> 24);
    header[2] = (unsigned char)((uint32_t)total >> 16);
    header[3] = (unsigned char)((uint32_t)total >> 8);
    header[4] = (unsigned char)total;
    header[5] = (unsigned char)flags;
    header[6] = (unsigned char)((unsigned)p >> 8);
    header[7] = (unsigned char)p;
}

void XPacket::write(const char* data, int length)
{
    if (socket == 0)
        throw SocketException(ENOTCONN);
    buildFrame(data, length, m_sendBuffer);
    if (m_sendBuffer.size() > 0)
        SocketSystem::send(socket, m_sendBuffer.data(), m_sendBuffer.size());
}

int XPacket::remaining() const
{
    if (timeout < 0)
        return -1;
    int64_t left = m_deadline - MonotonicClock::millis();
    return left > 0 ? (int)left : 0;
}

bool XPacket::readHeader()
{
    m_deadline = MonotonicClock::millis() + timeout;
    // Each receive asks for what the header still lacks: one call for a header that is there,
    // and never a byte of what follows it, which may belong to the socket's next owner.
    while (m_receiveBuffer.size() < HEADER_SIZE) {
        char bytes[HEADER_SIZE];
        int n = SocketSystem::receive(socket, bytes, HEADER_SIZE - m_receiveBuffer.size(), remaining());
        m_receiveBuffer.append(bytes, n);
        m_payloadReceived = 0;
        // A negative timeout puts m_deadline in the past, so the clock may end the wait only when
        // a limit is set.
        if (n == 0 && timeout >= 0 && MonotonicClock::millis() >= m_deadline)
            return false;
    }
    const unsigned char* header = reinterpret_cast<const unsigned char*>(m_receiveBuffer.data());
    if (header[0] != MAGIC) {
        resetReceive();
        throw FormatException();
    }
    uint32_t length = ((uint32_t)header[1] << 24) | ((uint32_t)header[2] << 16) | ((uint32_t)header[3] << 8) | header[4];
    m_receivedFlags = header[5];
    m_receivedPrefix = (header[6] << 8) | header[7];
    // Peer input: refuse before allocating.
    if (length > (uint32_t)MAX_PAYLOAD || (length != 0 && encryptedOnly && !(m_receivedFlags & 0x80))) {
        resetReceive();
        throw FormatException();
    }
    m_receivedLength = (int)length;
    // An empty frame is complete with its header. Dropping it here lets the next read start on a
    // new one, while m_receivedLength stays 0 for tryRead to see.
    if (length == 0)
        resetReceive();
    return true;
}

void XPacket::read(ByteArray& out)
{
    if (!tryRead(out))
        throw TimeoutException();
}

bool XPacket::tryRead(ByteArray& out)
{
    m_deadline = MonotonicClock::millis() + timeout;
    if (socket == 0)
        throw SocketException(ENOTCONN);
    out.setSize(0);
    if (!readHeader())
        return false;
    int length = m_receivedLength;
    if (length == 0)
        return true;
    // A resumed read comes back here with the size unchanged; m_payloadReceived says how many
    // payload bytes are already in place.
    m_receiveBuffer.setSize(HEADER_SIZE + length);
    while (m_payloadReceived < length) {
        int n = SocketSystem::receive(socket, m_receiveBuffer.data() + HEADER_SIZE + m_payloadReceived,
                                      length - m_payloadReceived, remaining());
        m_payloadReceived += n;
        if (n == 0 && timeout >= 0 && MonotonicClock::millis() >= m_deadline)
            return false;
    }
    try {
        decodePayload(m_receiveBuffer.data() + HEADER_SIZE, length, m_receivedFlags, m_receivedPrefix, out);
    } catch (...) {
        // The whole frame has left the socket by now, so dropping it puts the next read at the
        // following header.
        resetReceive();
        throw;
    }
    resetReceive();
    return true;
}

void XPacket::decodePayload(const char* payload, int length, int flags, int prefix, ByteArray& out)
{
    out.setSize(0);
    if (flags == 0) {
        out.append(payload, length);
        return;
    }
    // A prefix beyond the payload leaves the filter a negative length, which it refuses.
    if (!filter || prefix > length)
        throw FormatException();
    // Without a prefix the filter writes straight into out, sparing a copy of the whole payload.
    const bool direct = prefix == 0 && !(payload >= out.data() && payload < out.data() + out.capacity());
    // Of 100 payload bytes with a prefix of 20, the filter gets the last 80; the first 20 are put
    // in front of its result below.
    if (!filter->decode(payload + prefix, length - prefix, direct ? out : m_decodeBuffer, flags)) {
        out.setSize(0);
        throw FormatException();
    }
    if (direct)
        return;
    out.reserve(prefix + m_decodeBuffer.size());
    out.append(payload, prefix);
    out.append(m_decodeBuffer.data(), m_decodeBuffer.size());
}

void XPacket::resetReceive()
{
    // m_receivedFlags stays, so receivedFlags still answers after the frame is gone.
    m_receiveBuffer.setSize(0);
    m_payloadReceived = 0;
}
