/*
 * Carries packets between a socket and two queues. enqueue takes packets in, and flushLocked turns
 * them into encrypted frames and writes as much as the socket accepts, either in the sender's
 * thread or in the relay's flush. On the way back readPacket assembles packets, pushIncoming
 * queues them up to a byte limit and takeIncoming hands them out. Three locks guard sending,
 * preparing frames and the incoming queue; the receive codec has none and belongs to one thread.
 * Unsent packets outlive disconnect, and attachSocket resumes them on the new connection.
 */
#include "SessionChannel.h"

#include "base/SocketSystem.h"

#include <chrono>
#include <cstdarg>
#include <utility>

// The send lock for a scope, which on its way out records whether anything is left to write.
struct SessionChannel::SendHold {
    explicit SendHold(SessionChannel& channel) : channel(channel), lock(channel.m_sendLock) {}
    ~SendHold()
    {
        // The body runs before the lock member is destroyed, so the flag is stored while the lock
        // is still held. A stored failure counts as unsent, or flush would return early and not
        // throw it.
        channel.m_unsent.store(channel.m_outgoing.size() > 0 || channel.m_inFlight || channel.m_sendFailure,
                               std::memory_order_release);
    }
    SessionChannel& channel;
    ScopedLock<Lock> lock;
};

SessionChannel::SessionChannel()
    : compression(true), pictures(false), logger(nullptr), takeWaitMillis(TAKE_WAIT_MILLIS), wakeGroup(nullptr),
      incomingByteLimit(INCOMING_BYTE_LIMIT), m_directSends(false), m_relayThread(), m_incomingBytes(0),
      m_receiving(nullptr), m_bytesSent(0), m_inFlight(nullptr), m_keyEpoch(0)
{
    m_outgoing.setGrowBy(16);
    m_incoming.setGrowBy(16);
}

SessionChannel::~SessionChannel()
{
    // Queued packets belong to the channel; the two calls also delete the packet in flight and the
    // one half received.
    clearOutgoing();
    clearIncoming();
}

void SessionChannel::log(const char* format, ...)
{
    if (!logger)
        return;
    va_list args;
    va_start(args, format);
    logger->writePrefixed("SessionChannel: ", format, args);
    va_end(args);
}

void SessionChannel::attachSocket(int descriptor, const ByteArray& key, bool marker)
{
    // Switched-off compression outweighs pictures; with it on, pictures choose the fast mode and
    // anything else the default one.
    const int mode = !compression ? XPacketFilterZipAes::COMPRESSION_ZLIB_STORE
                     : pictures   ? XPacketFilterZipAes::COMPRESSION_ZLIB_FAST
                                  : XPacketFilterZipAes::COMPRESSION_ZLIB_DEFAULT;
    {
        // A direct sender holds this lock while it writes: it sees the old socket and key or
        // the new ones, never a mix.
        SendHold hold(*this);
        // Attaching the descriptor already in use must not close it.
        if (socket.getDescriptor() != 0 && socket.getDescriptor() != descriptor)
            SocketSystem::close(socket.getDescriptor());
        socket.setDescriptor(descriptor);
        SocketSystem::setTcpNoDelay(descriptor, true);
        m_sendFailure = nullptr;
        // The peer never got this frame whole: send its packet again first, framed anew.
        if (m_inFlight) {
            // Opens a slot at the front: three queued packets grow to four slots, the three move
            // up by one and the packet in flight takes slot 0, ahead of those queued later.
            m_outgoing.add(nullptr);
            Array<QueuedPacket*, QueuedPacket*>::moveItems(m_outgoing.data() + 1, m_outgoing.data(),
                                                            m_outgoing.size() - 1);
            m_outgoing[0] = m_inFlight;
            m_inFlight = nullptr;
        }
        // The rest of the old frame is useless on a new connection, and flushLocked would go on
        // sending it from m_bytesSent.
        m_sendBuffer.setSize(0);
        m_bytesSent = 0;
        codec.socket = descriptor;
        codec.timeout = 0;
        codec.zipAes.aes.makeKey(key.data(), nullptr, key.size(), 16);
        codec.zipAes.aesEnabled = true;
        codec.encryptedOnly = true;
        codec.zipAes.setCompressionMode(mode);
        codec.zipAes.setTestFirst(pictures);
    }
    // Not under a lock, so no other thread may be in readPacket meanwhile.
    m_receiveCodec.socket = descriptor;
    m_receiveCodec.resetReceive();
    m_receiveCodec.timeout = 0;
    m_receiveCodec.zipAes.aes.makeKey(key.data(), nullptr, key.size(), 16);
    m_receiveCodec.zipAes.aesEnabled = true;
    m_receiveCodec.encryptedOnly = true;
    {
        ScopedLock<Lock> hold(m_prepareLock);
        m_prepareCodec.zipAes.aes.makeKey(key.data(), nullptr, key.size(), 16);
        m_prepareCodec.zipAes.aesEnabled = true;
        m_prepareCodec.zipAes.setCompressionMode(mode);
        m_prepareCodec.sendPrefixLength = codec.sendPrefixLength;
        // flushLocked compares this number with the one in a prepared frame and builds the frame
        // again from the packet's data when they differ.
        ++m_keyEpoch;
    }
    if (marker) {
        // The marker takes its place behind packets of the earlier connection, so the taker learns
        // where the new one begins.
        char byte = (char)RECONNECTED_MARKER;
        pushIncoming(new QueuedPacket(&byte, 1));
    }
}

// Takes over the packet. left stays true unless a direct send wrote everything, so a queued
// packet, a partly sent frame or a stored failure wakes the relay.
void SessionChannel::enqueue(QueuedPacket* packet)
{
    bool left = true;
    {
        SendHold hold(*this);
        m_outgoing.add(packet);
        // The relay's own packets go out at the end of its turn, in the turn's order.
        if (m_directSends && !m_sendFailure && !pthread_equal(m_relayThread, pthread_self())) {
            try {
                left = flushLocked(0);
            } catch (...) {
                // The relay's next flush throws it and takes the connection down.
                m_sendFailure = std::current_exception();
            }
        }
    }
    // Outside the block on purpose: m_unsent is stored by now. A relay woken earlier could still
    // read false in flush and leave the packet lying.
    if (left && wakeGroup)
        wakeGroup->wake();
}

void SessionChannel::setDirectSends(bool on)
{
    SendHold hold(*this);
    m_directSends = on;
    // Takes the calling thread for the relay, so this must be called from the relay's own thread.
    m_relayThread = pthread_self();
}

// Builds the frame ahead, outside the send lock, so that flushLocked only has to swap it in. Call
// it before the packet is queued, as flushLocked uses the frame without this lock. Without a key
// the frame stays empty and is built when sent. The result is the frame's byte at index 5, or 0 if
// there is nothing behind the header.
int SessionChannel::prepare(QueuedPacket* packet, bool testFirst)
{
    ScopedLock<Lock> hold(m_prepareLock);
    packet->frame.setSize(0);
    if (!m_prepareCodec.zipAes.aes.isKeySet())
        return 0;
    m_prepareCodec.zipAes.setTestFirst(testFirst);
    m_prepareCodec.buildFrame(packet->data.data(), packet->data.size(), packet->frame);
    packet->keyEpoch = m_keyEpoch;
    return packet->frame.size() > XPacket::HEADER_SIZE ? (unsigned char)packet->frame[5] : 0;
}

void SessionChannel::dropInFlight()
{
    delete m_inFlight;
    m_inFlight = nullptr;
    m_sendBuffer.setSize(0);
    m_bytesSent = 0;
}

void SessionChannel::sendBuffer()
{
    int remaining = m_sendBuffer.size() - m_bytesSent;
    if (remaining <= 0) {
        log("sendBuffer(): dataSize <= 0: %d", remaining);
        dropInFlight();
        return;
    }
    // A socket may accept part of a frame: if 600 of 1000 bytes go out, the next call offers the
    // other 400. Until the last byte is out, buffer and packet stay, which tells flushLocked to
    // stop.
    m_bytesSent += SocketSystem::send(socket.getDescriptor(), m_sendBuffer.data() + m_bytesSent, remaining, 0);
    if (m_bytesSent >= m_sendBuffer.size())
        dropInFlight();
}

bool SessionChannel::flush(int maxFrames)
{
    // Nothing to write: the relay leaves the lock to the senders, which take it right after the
    // packet that woke them. What is queued later wakes the relay again.
    if (!m_unsent.load(std::memory_order_acquire))
        return false;
    SendHold hold(*this);
    if (m_sendFailure) {
        std::exception_ptr failure = m_sendFailure;
        // Cleared before the throw, so one failure is reported once.
        m_sendFailure = nullptr;
        std::rethrow_exception(failure);
    }
    return flushLocked(maxFrames);
}

// Needs the send lock held; true means something is left to write. maxFrames bounds the new frames
// of one call, 0 meaning no bound: with five packets and a bound of 2, two are written and three
// stay.
bool SessionChannel::flushLocked(int maxFrames)
{
    if (socket.getDescriptor() == 0)
        return m_outgoing.size() > 0 || m_inFlight;
    // The unfinished frame goes first, as bytes of another frame in between would break the
    // stream. It does not count towards maxFrames.
    if (m_sendBuffer.size() > m_bytesSent) {
        sendBuffer();
        if (m_sendBuffer.size() > 0)
            return true;
    }
    int next = 0;
    int framed = 0;
    bool pending = false;
    while (next < m_outgoing.size()) {
        if (maxFrames > 0 && framed == maxFrames) {
            pending = true;
            break;
        }
        QueuedPacket* packet = m_outgoing[next];
        // The slot is emptied as the packet leaves it. If an exception skips the removeAt below,
        // the empty slots stay queued and the next call passes over them.
        m_outgoing[next++] = nullptr;
        if (!packet)
            continue;
        if (packet->frame.size() > 0 && packet->keyEpoch == m_keyEpoch) {
            std::swap(m_sendBuffer, packet->frame);
            packet->frame.setSize(0);
        } else {
            try {
                codec.buildFrame(packet->data.data(), packet->data.size(), m_sendBuffer);
            } catch (...) {
                // Nothing else holds the packet yet, so it returns to its slot instead of being
                // lost.
                m_outgoing[next - 1] = packet;
                throw;
            }
        }
        // Set before sendBuffer, which deletes the packet once the frame is out; if sending
        // throws, attachSocket finds it here and queues it again.
        m_inFlight = packet;
        m_bytesSent = 0;
        ++framed;
        sendBuffer();
        if (m_sendBuffer.size() > 0) {
            pending = true;
            break;
        }
    }
    m_outgoing.removeAt(0, next);
    return pending;
}

QueuedPacket* SessionChannel::readPacket()
{
    // Kept between calls, so a packet that arrives in pieces goes on filling the same buffer. The
    // caller owns what is returned.
    if (!m_receiving)
        m_receiving = new QueuedPacket();
    if (!m_receiveCodec.tryRead(m_receiving->data))
        return nullptr;
    QueuedPacket* packet = m_receiving;
    m_receiving = nullptr;
    return packet;
}

void SessionChannel::pushIncoming(QueuedPacket* packet)
{
    {
        std::unique_lock<std::mutex> hold(m_incomingLock);
        // The limit itself is allowed: with a limit of 100 and 90 bytes queued, a packet of 10
        // fits and one of 11 closes the channel.
        if (m_incomingBytes + packet->data.size() <= incomingByteLimit) {
            m_incomingBytes += packet->data.size();
            m_incoming.add(packet);
            // The hook runs under the lock, while no taker can have deleted the packet, so it must
            // not call back into the incoming queue. When it returns true, the waiting taker is
            // not notified here.
            const bool later = m_pushHook && m_pushHook(*packet);
            hold.unlock();
            if (!later)
                m_incomingArrived.notify_one();
            return;
        }
    }
    log("incoming queue over %lld bytes: the peer floods, closing", (long long)incomingByteLimit);
    delete packet;
    // The lock is already released here; clearIncoming, called by close, takes it again.
    close();
    throw IncomingOverflowException();
}

QueuedPacket* SessionChannel::takeIncoming()
{
    std::unique_lock<std::mutex> hold(m_incomingLock);
    // Waits once and not in a loop, so null means only that nothing is there now: after the
    // time-out, an early wake-up or clearIncoming.
    if (m_incoming.size() == 0)
        m_incomingArrived.wait_for(hold, std::chrono::milliseconds(takeWaitMillis));
    if (m_incoming.size() == 0)
        return nullptr;
    QueuedPacket* packet = m_incoming[0];
    m_incoming.removeAt(0, 1);
    m_incomingBytes -= packet->data.size();
    return packet;
}

void SessionChannel::setPushHook(PushHook hook)
{
    std::lock_guard<std::mutex> hold(m_incomingLock);
    m_pushHook = std::move(hook);
}

void SessionChannel::clearOutgoing()
{
    SendHold hold(*this);
    for (int i = 0; i < m_outgoing.size(); ++i)
        delete m_outgoing[i];
    m_outgoing.setSize(0);
    dropInFlight();
}

void SessionChannel::clearIncoming()
{
    delete m_receiving;
    m_receiving = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_incomingLock);
        for (int i = 0; i < m_incoming.size(); ++i)
            delete m_incoming[i];
        m_incoming.setSize(0);
        m_incomingBytes = 0;
    }
    m_incomingArrived.notify_all();
}

void SessionChannel::disconnect()
{
    {
        SendHold hold(*this);
        // Closed under the send lock, so no sender is writing to a descriptor whose number the
        // system may give out again. Queue and packet in flight stay for attachSocket.
        if (socket.getDescriptor() != 0)
            SocketSystem::close(socket.getDescriptor());
        socket.setDescriptor(0);
        codec.socket = 0;
        m_sendFailure = nullptr;
    }
    m_receiveCodec.socket = 0;
    m_receiveCodec.resetReceive();
    delete m_receiving;
    m_receiving = nullptr;
}

void SessionChannel::close()
{
    // Comes first: once the socket is gone, dropping a half-sent frame cannot leave the peer with
    // its beginning followed by another frame.
    disconnect();
    clearOutgoing();
    clearIncoming();
}

int SessionChannel::outgoingCount()
{
    SendHold hold(*this);
    // A frame partly written has left the queue but still counts as one.
    return m_outgoing.size() + (m_inFlight ? 1 : 0);
}

int SessionChannel::incomingCount()
{
    std::lock_guard<std::mutex> hold(m_incomingLock);
    return m_incoming.size();
}
