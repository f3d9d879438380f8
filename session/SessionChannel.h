// One TCP connection of a session (CONTROL or SCREEN) with its outgoing and incoming queues.
//
// Threads: any thread may enqueue (the send lock is held for the append). Only the session
// communicator thread calls attachSocket, readPacket, pushIncoming, disconnect and close, and only
// it reads the socket (the receiving codec). Writing is done under the send lock: by the
// communicator's flush, and, while the relay has switched direct sends on, by enqueue itself on
// any other calling thread, which frames and writes without blocking what the socket takes, so that
// a packet needs no hop through the communicator thread; only what the socket did not take wakes
// the relay. The consuming channel thread calls takeIncoming, which waits on the incoming
// condition at most takeWaitMillis; pushIncoming, clearIncoming and close wake it, each after
// letting the queue's mutex go, so the woken thread does not at once block on it again.
//
// Failures: flush and readPacket let the socket layer's exceptions and XPacket::FormatException
// pass; the owner treats them as the loss of the connection. A direct send keeps its failure for
// the relay's next flush, which throws it. A send that would block is no error.
#pragma once

#include "XPacketZipAes.h"

#include "base/Array.h"
#include "base/Exception.h"
#include "base/Lock.h"
#include "base/Log.h"
#include "base/Socket.h"
#include "base/SocketGroup.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <pthread.h>

// The unit of both queues: whoever queues one gives it up, whoever takes one deletes it.
struct QueuedPacket {
    QueuedPacket() : flag(0), keyEpoch(0) {}
    QueuedPacket(const char* bytes, int length) : flag(0), keyEpoch(0) { data.append(bytes, length); }
    uint8_t flag;
    // One payload; the first byte is the channel's message type.
    ByteArray data;
    // Outgoing only: the frame made ahead by SessionChannel::prepare (empty when none), good
    // while the channel's key is the one of keyEpoch.
    ByteArray frame;
    uint32_t keyEpoch;
};

class SessionChannel {
public:
    // Put into the incoming queue (never on the wire) when a socket is attached with the marker.
    static constexpr uint8_t RECONNECTED_MARKER = 0xDF;
    static constexpr int TAKE_WAIT_MILLIS = 100;
    // A few frames of the largest size may wait for a slow consumer; more is a flood.
    static constexpr int64_t INCOMING_BYTE_LIMIT = 4LL * XPacket::MAX_PAYLOAD;

    class IncomingOverflowException : public IOException {};

    SessionChannel();
    virtual ~SessionChannel();

    // Takes over a connected socket keyed with key (16 or 32 bytes): Nagle off, reads never wait,
    // AES on for both ways and required of every received frame. A frame half written on the old
    // connection goes again, whole and first, under the new key. Queued packets are kept.
    void attachSocket(int descriptor, const ByteArray& key, bool marker);
    // Takes ownership of packet. With direct sends on it is written at once as far as the socket
    // takes it; the wake group is woken for whatever is left to the relay.
    void enqueue(QueuedPacket* packet);
    // The relay's switch, on its thread: on while it runs, off before it stops writing. The relay's
    // own packets still wait for its turn.
    void setDirectSends(bool on);
    // Any thread: frames the packet now, under the present key, with a filter of its own, so that
    // flush only sends it (a key changed meanwhile makes flush frame it anew). testFirst: see
    // XPacketFilterZipAes::setTestFirst. The frame's filter flags; 0 when not keyed yet.
    int prepare(QueuedPacket* packet, bool testFirst);
    // Writes what the socket takes without blocking, oldest first; true while output is pending.
    // maxFrames > 0 frames at most that many packets in this call, the rest wait for the next.
    bool flush(int maxFrames = 0);
    // One whole arrived packet, or null while none is complete.
    QueuedPacket* readPacket();
    // Takes ownership of packet. A peer that keeps more than incomingByteLimit bytes waiting is
    // flooding: the channel is closed with a log line and IncomingOverflowException thrown.
    void pushIncoming(QueuedPacket* packet);
    // The oldest incoming packet, or null after waiting at most takeWaitMillis.
    QueuedPacket* takeIncoming();
    // Asked by pushIncoming for each packet once it is queued, under the incoming mutex on the
    // communicator thread: true when the hook has arranged for someone to call wakeTaker later
    // (as soon as the taker has work besides the packet), so that the push wakes nobody now.
    // Any thread; null removes it, and no call of the old hook runs after this returns.
    using PushHook = std::function<bool(const QueuedPacket&)>;
    void setPushHook(PushHook hook);
    // Any thread: wakes a taker waiting in takeIncoming.
    void wakeTaker() { m_incomingArrived.notify_all(); }
    void clearOutgoing();
    void clearIncoming();
    // Closes the socket and deletes every queued packet.
    void close();
    // Closes the socket and drops a half-received frame, keeping both queues: what was queued
    // goes out after the next attachSocket, a frame half sent first and whole.
    void disconnect();

    bool isConnected() const { return socket.getDescriptor() != 0; }
    int outgoingCount();
    int incomingCount();

    // "SessionChannel: " and the formatted text, when a log is set and on.
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    Socket socket;
    // Frames what is sent, under the send lock; reading has a codec of its own.
    XPacketZipAes codec;
    // Mode 3 (zlib) on attach when set, else mode 0.
    bool compression;
    // Set before attachSocket on a channel that carries coded pictures: with compression, zlib at
    // its fast level (mode 1), which shrinks box streams nearly as far in half the time, and each
    // frame skips the deflate that XPacketFilterZipAes::looksIncompressible finds hopeless.
    bool pictures;
    Log* logger;
    // A test hook for the 100 ms of takeIncoming.
    int takeWaitMillis;
    // The group the communicator waits in for input, so that a queued packet leaves at once
    // instead of after that wait; set before any thread runs (may be null).
    SocketGroup* wakeGroup;
    // A test hook for INCOMING_BYTE_LIMIT.
    int64_t incomingByteLimit;

private:
    SessionChannel(const SessionChannel&) = delete;
    SessionChannel& operator=(const SessionChannel&) = delete;

    // Under the send lock.
    bool flushLocked(int maxFrames);
    void sendBuffer();
    // Clears the frame in flight; its packet too unless kept for sending again.
    void dropInFlight();

    struct SendHold;
    Lock m_sendLock;
    // Whether the outgoing queue, the send buffer or a kept failure holds anything, as the send
    // lock last left it.
    std::atomic<bool> m_unsent{false};
    Array<QueuedPacket*, QueuedPacket*> m_outgoing;
    // Under the send lock: whether enqueue writes (unless called by the relay), and what a direct
    // write threw.
    bool m_directSends;
    pthread_t m_relayThread;
    std::exception_ptr m_sendFailure;
    // The communicator thread's alone.
    XPacketZipAes m_receiveCodec;
    std::mutex m_incomingLock;
    std::condition_variable m_incomingArrived;
    Array<QueuedPacket*, QueuedPacket*> m_incoming;
    PushHook m_pushHook;
    int64_t m_incomingBytes;
    QueuedPacket* m_receiving;
    ByteArray m_sendBuffer;
    int m_bytesSent;
    // The packet whose frame is in the send buffer, kept until the frame is sent whole.
    QueuedPacket* m_inFlight;
    // prepare's codec, keyed with the channel's; the epoch counts the keys.
    Lock m_prepareLock;
    XPacketZipAes m_prepareCodec;
    uint32_t m_keyEpoch;
};
