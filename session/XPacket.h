// One frame of the session wire: every payload on a session server's CONTROL or SCREEN connection,
// the join handshake included, travels as one frame. Layout, big-endian:
//   magic          1 byte   35 ('#')
//   length         4 bytes  payload bytes after the header (clear prefix plus filter output)
//   filter flags   1 byte   0: payload as it is; else the sender's filter flags (XPacketFilterZipAes)
//   prefix length  2 bytes  leading payload bytes left out of the filter; written also with flags 0
//   payload        length bytes
//
// An XPacket belongs to the one thread that owns its connection; it takes no lock. The owner sets
// the public fields directly. A read that runs out of time keeps the partial frame and the next read
// resumes it, so a time-out of 0 makes read a poll.
//
// Failures: read throws TimeoutException (state kept; tryRead answers false instead), FormatException (bad magic after the 8th
// header byte, a length above MAX_PAYLOAD or with its top bit set, clear data while encryptedOnly is
// set, a filter that refuses; the receive state is dropped, no resync), SocketException without a
// socket, and the socket layer's exceptions. write throws SocketException without a socket.
#pragma once

#include "base/Array.h"
#include "base/Exception.h"

#include <cstdint>

class XPacket {
public:
    class FormatException : public Exception {};

    // Undoes or applies the filter of the part after the clear prefix.
    class IFilter {
    public:
        // The filter-flags byte; 0 means the data goes unfiltered and out is not used.
        virtual int encode(const char* data, int length, ByteArray& out) = 0;
        // true when out holds the restored bytes.
        virtual bool decode(const char* data, int length, ByteArray& out, int flags) = 0;
        virtual ~IFilter() {}
    };

    static constexpr int HEADER_SIZE = 8;
    static constexpr uint8_t MAGIC = 35;
    // The largest payload a frame or its decompression may have. A screen message can hold one
    // whole full-screen box stream, far above the 20000-byte chunks the presenter cuts.
    static constexpr int MAX_PAYLOAD = 64 * 1024 * 1024;
    static constexpr int DEFAULT_TIMEOUT = 250;

    XPacket();
    explicit XPacket(int descriptor);
    virtual ~XPacket();

    // Frames the data and sends all of it, blocking; an empty payload sends nothing.
    void write(const char* data, int length);
    // The frame alone into out (size 0 for an empty payload), for owners that send it themselves.
    void buildFrame(const char* data, int length, ByteArray& out);
    // One whole frame's payload, unfiltered, into out.
    void read(ByteArray& out);
    // read without the time-out's exception: false while the frame is not complete, which is
    // the normal end of every poll of a relay.
    bool tryRead(ByteArray& out);
    void resetReceive();
    // The filter flags of the frame read last.
    int receivedFlags() const { return m_receivedFlags; }

    // Step 5 of a read: the received payload with its header fields, unfiltered into out.
    void decodePayload(const char* payload, int length, int flags, int prefix, ByteArray& out);

    // Connected descriptor; 0 = none.
    int socket;
    // Not owned; null = none.
    IFilter* filter;
    // Milliseconds per read; negative waits without limit, 0 only takes what has arrived.
    int timeout;
    int sendPrefixLength;
    // Refuses received payloads whose frame lacks the AES bit: set once a connection is keyed.
    bool encryptedOnly;

private:
    XPacket(const XPacket&) = delete;
    XPacket& operator=(const XPacket&) = delete;

    // false when the time ran out first.
    bool readHeader();
    int remaining() const;

    ByteArray m_filterOutput;
    ByteArray m_decodeBuffer;
    ByteArray m_sendBuffer;
    ByteArray m_receiveBuffer;
    int m_payloadReceived;
    int64_t m_deadline;
    int m_receivedPrefix;
    int m_receivedFlags;
    int m_receivedLength;
};
