/*
 * Turns calls on IPv4 sockets into operations that finish, run out of time or throw. The transfers
 * share one shape: an attempt that does not block, then a wait for the time still left, then
 * another attempt, all measured from one start time so that retries never extend the limit. The
 * waits end in waitFor, which holds the poll call. Threads share the buffer ratio, the observer
 * pointer and the lock around name look-ups. init prepares the signal and the ratio, and
 * bufferRequest measures the ratio itself where init has not run.
 */
#include "SocketSystem.h"

#include "Exception.h"
#include "MonotonicClock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// Held across getaddrinfo and getnameinfo, so one slow look-up holds up the look-ups of all other
// threads. Dotted quads are answered before it is taken.
Lock SocketSystem::s_lock;
// Atomic because several threads may find it at -1 and measure at once; each stores the ratio from
// a probe of its own, so no lock is needed.
std::atomic<int> SocketSystem::s_optBufferRatio(-1);
std::atomic<SocketSystem::ICallObserver*> SocketSystem::s_callObserver(nullptr);

namespace {

// Descriptor 0 means "no socket" to every holder, so a socket must never keep that number.
int moveOffZero(int d)
{
    if (d != 0)
        return d;
    // Takes the lowest free number from 1 up. A plain duplicate would lose close-on-exec, hence
    // this command; the non-blocking mode belongs to the open socket, which both numbers share, so
    // it carries over.
    int moved = fcntl(d, F_DUPFD_CLOEXEC, 1);
    // Saved before the close below, which may overwrite errno.
    int error = errno;
    ::close(d);
    if (moved < 0)
        throw SocketException(error);
    return moved;
}

// These errors mean "nothing done yet", not failure: a signal came first, or the socket had no
// data or no room. The callers wait or try again on them.
bool isRetryable(int error)
{
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

// The two connect forms map some errors differently.
[[noreturn]] void throwConnectError(int error, bool timed)
{
    // With a time-out, EPROTO, EADDRNOTAVAIL and ETIMEDOUT become ProtocolException,
    // SocketException and NoRouteToHostException; without one they become SocketException,
    // ConnectException and SocketException. The other cases do not depend on the form. Callers
    // catch by type, so a changed mapping changes what they handle.
    switch (error) {
    case EPROTO:
        if (timed)
            throw ProtocolException(error);
        throw SocketException(error);
    case EADDRINUSE:
        throw BindException(error);
    case EADDRNOTAVAIL:
        if (timed)
            throw SocketException(error);
        throw ConnectException(error);
    case ECONNREFUSED:
        throw ConnectException(error);
    case ENETUNREACH:
        throw NoRouteToHostException(error);
    case ETIMEDOUT:
        if (timed)
            throw NoRouteToHostException(error);
        throw SocketException(error);
    default:
        throw SocketException(error);
    }
}

// Shared by sends and receives. Callers must pass errno straight from the failed call, before
// anything else can change it.
[[noreturn]] void throwTransferError(int error)
{
    if (error == ENETUNREACH)
        throw NoRouteToHostException(error);
    throw SocketException(error);
}

// SO_ERROR reads 0 while a connect is still running as well as after it succeeded, so 0 alone
// proves nothing. Only 0 read after the socket became writable means connected.
bool inProgress(int error)
{
    return error == 0 || error == EINPROGRESS;
}

void setOption(int d, int level, int name, int value)
{
    if (setsockopt(d, level, name, &value, sizeof(value)) != 0)
        throw SocketException(errno);
}

// For options whose value is an int; SO_LINGER has a struct of its own and is read in getLinger.
int getOption(int d, int level, int name)
{
    int value = 0;
    socklen_t length = sizeof(value);
    if (getsockopt(d, level, name, &value, &length) != 0)
        throw SocketException(errno);
    return value;
}

// The local or remote address; any address with the family set when the call fails.
SocketAddress nameOf(int d, int (*call)(int, sockaddr*, socklen_t*))
{
    // A failed call does not throw here, unlike the option calls: the caller gets a default
    // address in place of whatever the call left behind.
    SocketAddress address;
    socklen_t length = sizeof(sockaddr_in);
    if (call(d, (sockaddr*)&address.raw(), &length) != 0)
        address = SocketAddress();
    return address;
}

// True for an empty text too, so resolve tests for that separately.
bool isDigitsAndDots(const char* text)
{
    for (; *text; ++text) {
        if (*text != '.' && (*text < '0' || *text > '9'))
            return false;
    }
    return true;
}

} // namespace

// May run many times: setting the signal again changes nothing, and the ratio is measured only
// while it is -1. The sends here pass MSG_NOSIGNAL already; ignoring SIGPIPE also covers plain
// writes to a closed socket or pipe, for the whole process.
void SocketSystem::init()
{
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof(ignore));
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    if (s_optBufferRatio.load() == -1)
        measureBufferRatio();
}

void SocketSystem::cleanup() {}

// Only meaningful straight after the failed call on the same thread, since errno is per thread and
// later calls may change it.
int SocketSystem::getLastError()
{
    return errno;
}

// Asks for a receive buffer on a throwaway socket and compares it with what the system reports.
// Linux doubles the request to cover its own bookkeeping, so 5000 comes back as 10000 and the
// ratio is 2.
void SocketSystem::measureBufferRatio()
{
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        throw SocketException(errno);
    int requested = 5000;
    int reported = 0;
    socklen_t length = sizeof(reported);
    if (setsockopt(probe, SOL_SOCKET, SO_RCVBUF, &requested, sizeof(requested)) != 0
        || getsockopt(probe, SOL_SOCKET, SO_RCVBUF, &reported, &length) != 0) {
        // Kept before the probe is closed, as close may change errno.
        int error = errno;
        ::close(probe);
        throw SocketException(error);
    }
    ::close(probe);
    int ratio = reported / requested;
    // The division drops fractions: a report below 5000, from a system that caps buffers, gives 0.
    // At least 1 is stored, because bufferRequest divides by it.
    s_optBufferRatio.store(ratio > 0 ? ratio : 1);
}

int SocketSystem::createSocket(bool stream)
{
    int d = ::socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (d < 0)
        throw SocketException(errno);
    return moveOffZero(d);
}

// Changes one flag and writes the others back as read. The transfers pass MSG_DONTWAIT and do not
// depend on this mode, but connect does: on a blocking socket its first call would wait past the
// time-out.
void SocketSystem::setBlocking(int d, bool blocking)
{
    int flags = fcntl(d, F_GETFL, 0);
    if (flags < 0)
        throw SocketException(errno);
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (fcntl(d, F_SETFL, flags) != 0)
        throw SocketException(errno);
}

void SocketSystem::bind(int d, const SocketAddress& address)
{
    if (::bind(d, (const sockaddr*)&address.raw(), sizeof(sockaddr_in)) == 0)
        return;
    int error = errno;
    // These four say that the address or port cannot be had, so a caller may try another one; the
    // rest are faults of the socket or the call.
    if (error == EPERM || error == EACCES || error == EADDRINUSE || error == EADDRNOTAVAIL)
        throw BindException(error);
    throw SocketException(error);
}

void SocketSystem::listen(int d, int backlog)
{
    if (::listen(d, backlog) != 0)
        throw SocketException(errno);
}

int SocketSystem::accept(int d, SocketAddress& address, int ms)
{
    // Taken once, before the loop, so that connections which vanish and signals use up the one
    // time limit instead of starting it afresh.
    int64_t start = MonotonicClock::micros();
    for (;;) {
        if (!waitReadable(d, MonotonicClock::remaining(ms, start)))
            return 0;
        socklen_t length = sizeof(sockaddr_in);
        // accept4 sets both flags in the same step as the accept, so no child process started in
        // between can inherit the descriptor, and the flags of the listening socket do not matter.
        int connection = ::accept4(d, (sockaddr*)&address.raw(), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection >= 0)
            return moveOffZero(connection);
        // Gone before we took it, or a signal: wait again for what is left of the time.
        if (!isRetryable(errno) && errno != ECONNABORTED)
            throw SocketException(errno);
        // Without this test a run of aborted connections could keep the loop going after the time
        // is up. With -1 there is no limit to check.
        if (ms != -1 && MonotonicClock::remaining(ms, start) == 0)
            return 0;
    }
}

int SocketSystem::accept(int d, SocketAddress& address)
{
    return accept(d, address, -1);
}

// Starts the connect, then watches the socket until it is writable or has an error. Returns only
// when connected; after an exception the connect may still be running in the system, so the caller
// should close the descriptor and not use it again.
void SocketSystem::connect(int d, const SocketAddress& address, int ms)
{
    bool timed = ms != -1;
    int64_t start = MonotonicClock::micros();
    // EINTR leaves a non-blocking connect going on, just like EINPROGRESS.
    if (::connect(d, (const sockaddr*)&address.raw(), sizeof(sockaddr_in)) != 0 && errno != EINPROGRESS
        && errno != EINTR)
        throwConnectError(errno, timed);

    if (!timed) {
        for (;;) {
            // Reading SO_ERROR also clears it. Each value read must therefore be judged at once: a
            // second read would give 0 and hide the failure.
            int error = getSocketError(d);
            if (!inProgress(error))
                throwConnectError(error, false);
            // Waits in slices of 100 ms and looks at the error between them. Writable alone is not
            // success, since a failed connect makes the socket writable too.
            if (waitWritable(d, 100)) {
                error = getSocketError(d);
                if (error == 0)
                    return;
                throwConnectError(error, false);
            }
        }
    }

    int error = getSocketError(d);
    // Reached only with ms below -1, as -1 was handled above: such a call looks once and does not
    // wait.
    if (ms < 0) {
        if (inProgress(error))
            throw TimeoutException(ETIMEDOUT);
        throwConnectError(error, true);
    }
    if (!inProgress(error))
        throwConnectError(error, true);
    int64_t left = ms;
    for (;;) {
        // With ms 250 the waits are 100, 100 and about 50. Each slice is cut to the time left, so
        // the last one does not overrun.
        if (waitWritable(d, left < 100 ? (int)left : 100)) {
            error = getSocketError(d);
            if (error == 0)
                return;
            throwConnectError(error, true);
        }
        error = getSocketError(d);
        // Measured from the start instead of adding up slices, as a wait can end early or late.
        // Only a negative rest ends the loop, so a time-out of 0 still gets one look at the
        // socket.
        left = ms - MonotonicClock::elapsedMillis(start);
        if (left < 0) {
            if (inProgress(error))
                throw TimeoutException(ETIMEDOUT);
            throwConnectError(error, true);
        }
        if (!inProgress(error))
            throwConnectError(error, true);
    }
}

void SocketSystem::observe(SystemCall call, int d)
{
    // Acquire makes sure that an observer set by another thread is seen fully built. The observer
    // must outlive any call that may have loaded it, as nothing here counts its users.
    if (ICallObserver* observer = s_callObserver.load(std::memory_order_acquire))
        observer->onSystemCall(call, d);
}

int SocketSystem::sendSome(int d, const char* data, int length)
{
    observe(CALL_SEND, d);
    // MSG_DONTWAIT: no call blocks past its time-out, also on a socket made blocking.
    ssize_t sent = ::send(d, data, (size_t)length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0)
        return (int)sent;
    if (isRetryable(errno))
        return 0;
    // Does not return, which is why no value follows.
    throwTransferError(errno);
}

int SocketSystem::send(int d, const char* data, int length)
{
    if (length <= 0)
        return 0;
    int done = 0;
    for (;;) {
        // sendSome may take only a part. Of 10000 bytes with room for 4096, the next round starts
        // at offset 4096 with 5904 to go.
        done += sendSome(d, data + done, length - done);
        if (done >= length)
            return length;
        // The result is not needed: if the socket has failed, the next sendSome reports it by
        // throwing.
        waitWritable(d, -1);
    }
}

int SocketSystem::send(int d, const char* data, int length, int ms)
{
    if (ms == -1)
        return send(d, data, length);
    int64_t start = MonotonicClock::micros();
    // After the -1 case only values below -1 are negative here; they send nothing, while 0 sends
    // what fits at once.
    if (ms < 0 || length <= 0)
        return 0;
    int total = 0;
    for (;;) {
        total += sendSome(d, data + total, length - total);
        int64_t left = ms - MonotonicClock::elapsedMillis(start);
        // The order of the tests matters: a finished send returns before any poll, and a time that
        // is used up never reaches the wait as a negative number.
        if (total == length || left <= 0 || !waitWritable(d, (int)left))
            return total;
    }
}

int SocketSystem::receiveSome(int d, SocketAddress* from, char* buffer, int size, int ms, int flags)
{
    // Nothing to read into: a zero-byte read would look like the peer closing.
    if (size <= 0)
        return 0;
    // The first receive comes before any wait, so data that is already there costs no poll. A wait
    // that ends with nothing to read leads back to the receive and then to the rest of the time.
    int64_t start = MonotonicClock::micros();
    for (;;) {
        socklen_t length = sizeof(sockaddr_in);
        observe(CALL_RECEIVE, d);
        ssize_t received = ::recvfrom(d, buffer, (size_t)size, MSG_DONTWAIT | flags,
                                      from ? (sockaddr*)&from->raw() : nullptr, from ? &length : nullptr);
        if (received > 0)
            return (int)received;
        // The end of the stream is thrown, not returned, because 0 already means that nothing came
        // in time.
        if (received == 0)
            throw NoConnectionException(0);
        if (!isRetryable(errno))
            throwTransferError(errno);
        if (errno == EINTR)
            continue;
        int left = MonotonicClock::remaining(ms, start);
        if (left == 0 || !waitReadable(d, left))
            return 0;
    }
}

int SocketSystem::receive(int d, char* buffer, int size, int ms)
{
    return receiveSome(d, nullptr, buffer, size, ms);
}

int SocketSystem::receive(int d, char* buffer, int size)
{
    return receiveSome(d, nullptr, buffer, size, -1);
}

int SocketSystem::peek(int d, char* buffer, int size, int ms)
{
    return receiveSome(d, nullptr, buffer, size, ms, MSG_PEEK);
}

int SocketSystem::receiveFrom(int d, SocketAddress& address, char* buffer, int size, int ms)
{
    return receiveSome(d, &address, buffer, size, ms);
}

int SocketSystem::receiveFrom(int d, SocketAddress& address, char* buffer, int size)
{
    return receiveFrom(d, address, buffer, size, -1);
}

int SocketSystem::sendTo(int d, const SocketAddress& address, const char* data, int length, int ms)
{
    int64_t start = MonotonicClock::micros();
    // A datagram goes out whole or not at all, so there is no offset to keep as in send. A length
    // of 0 or less still sends an empty datagram, and its result 0 looks the same as a time-out.
    for (;;) {
        observe(CALL_SEND, d);
        ssize_t sent = ::sendto(d, data, (size_t)(length > 0 ? length : 0), MSG_NOSIGNAL | MSG_DONTWAIT,
                                (const sockaddr*)&address.raw(), sizeof(sockaddr_in));
        if (sent >= 0)
            return (int)sent;
        if (errno == EINTR)
            continue;
        if (!isRetryable(errno))
            throwTransferError(errno);
        int left = MonotonicClock::remaining(ms, start);
        if (left == 0 || !waitWritable(d, left))
            return 0;
    }
}

int SocketSystem::sendTo(int d, const SocketAddress& address, const char* data, int length)
{
    return sendTo(d, address, data, length, -1);
}

bool SocketSystem::waitFor(int d, short events, int ms)
{
    // poll has no fd set to overflow, so descriptors of 1024 and more wait like any other.
    if (d < 0)
        throw SocketException(EBADF);
    // poll is started again after a signal with the time left from here, so frequent signals
    // cannot stretch the wait.
    int64_t start = MonotonicClock::micros();
    if (ms < -1)
        ms = 0;
    for (;;) {
        pollfd entry = {d, events, 0};
        observe(CALL_WAIT, d);
        int ready = ::poll(&entry, 1, MonotonicClock::remaining(ms, start));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw SocketException(errno);
        }
        if (ready == 0)
            return false;
        // poll reports a descriptor that is not open as an event and not as a failure, so it has
        // to be turned into EBADF by hand.
        if (entry.revents & POLLNVAL)
            throw SocketException(EBADF);
        // As select counts them: a hang-up or error makes a socket readable, an error writable.
        short counted = events;
        if (events & POLLIN)
            counted |= POLLHUP | POLLERR;
        if (events & POLLOUT)
            counted |= POLLERR;
        return (entry.revents & counted) != 0;
    }
}

bool SocketSystem::waitReadable(int d, int ms)
{
    return waitFor(d, POLLIN, ms);
}

bool SocketSystem::waitWritable(int d, int ms)
{
    return waitFor(d, POLLOUT, ms);
}

// Waits for urgent data. Hang-ups and errors are not counted here, as waitFor adds them only for
// the other two kinds.
bool SocketSystem::waitException(int d, int ms)
{
    return waitFor(d, POLLPRI, ms);
}

int SocketSystem::getSocketError(int d)
{
    return getOption(d, SOL_SOCKET, SO_ERROR);
}

void SocketSystem::close(int d)
{
    // Both stand for "no socket" to the callers. For the rest, shutdown ends the connection
    // itself, also when another descriptor still refers to the socket; close alone would only drop
    // this one.
    if (d == 0 || d == -1)
        return;
    ::shutdown(d, SHUT_WR);
    ::shutdown(d, SHUT_RD);
    ::close(d);
}

int SocketSystem::shutdown(int d, int how)
{
    int result = ::shutdown(d, how);
    if (result != 0)
        throw SocketException(errno);
    return result;
}

int SocketSystem::available(int d)
{
    int count = 0;
    if (ioctl(d, FIONREAD, &count) != 0)
        throw SocketException(errno);
    return count;
}

SocketAddress SocketSystem::getSockName(int d)
{
    return nameOf(d, getsockname);
}

SocketAddress SocketSystem::getPeerName(int d)
{
    return nameOf(d, getpeername);
}

int SocketSystem::getLocalPort(int d)
{
    return ntohs(getSockName(d).raw().sin_port);
}

int SocketSystem::getPeerPort(int d)
{
    return ntohs(getPeerName(d).raw().sin_port);
}

bool SocketSystem::getTcpNoDelay(int d)
{
    return getOption(d, IPPROTO_TCP, TCP_NODELAY) != 0;
}

void SocketSystem::setTcpNoDelay(int d, bool on)
{
    setOption(d, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

bool SocketSystem::getKeepAlive(int d)
{
    return getOption(d, SOL_SOCKET, SO_KEEPALIVE) != 0;
}

void SocketSystem::setKeepAlive(int d, bool on)
{
    setOption(d, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0);
}

int SocketSystem::getLinger(int d)
{
    linger value;
    socklen_t length = sizeof(value);
    if (getsockopt(d, SOL_SOCKET, SO_LINGER, &value, &length) != 0)
        throw SocketException(errno);
    // 0 is a real setting, lingering on with no seconds, and must stay distinct from -1, which
    // means off.
    return value.l_onoff ? value.l_linger : -1;
}

void SocketSystem::setLinger(int d, bool on, int seconds)
{
    linger value;
    value.l_onoff = on ? 1 : 0;
    value.l_linger = seconds;
    if (setsockopt(d, SOL_SOCKET, SO_LINGER, &value, sizeof(value)) != 0)
        throw SocketException(errno);
}

int SocketSystem::getSendBufferSize(int d)
{
    return getOption(d, SOL_SOCKET, SO_SNDBUF);
}

int SocketSystem::getReceiveBufferSize(int d)
{
    return getOption(d, SOL_SOCKET, SO_RCVBUF);
}

// Undoes the enlargement that measureBufferRatio found: with a ratio of 2, a wish for 65536 is
// passed on as 32768 and the system makes it 65536 again. Small sizes go through unchanged.
int SocketSystem::bufferRequest(int size)
{
    if (size <= 1024)
        return size;
    // Threads not started through Thread (the GUI thread) never ran init: measure here, rather
    // than divide by the -1 that stands for "not measured".
    if (s_optBufferRatio.load() < 1)
        measureBufferRatio();
    return size / s_optBufferRatio.load();
}

void SocketSystem::setSendBufferSize(int d, int size)
{
    setOption(d, SOL_SOCKET, SO_SNDBUF, bufferRequest(size));
}

void SocketSystem::setReceiveBufferSize(int d, int size)
{
    setOption(d, SOL_SOCKET, SO_RCVBUF, bufferRequest(size));
}

// Tries the quad first, then refuses other numeric texts, then asks the system. "10.1" is refused
// here, whereas getaddrinfo would read it as 10.0.0.1.
uint32_t SocketSystem::resolve(const char* host)
{
    uint32_t address;
    if (parseDottedQuad(host, address))
        return address;
    // A number that is no valid quad is a typo, not a name: never let the resolver guess at it.
    if (!host || !*host || isDigitsAndDots(host))
        throw UnknownHostException(0);
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing every address once per type. Only the
    // first address found is used.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    ScopedLock<Lock> locked(s_lock);
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        throw UnknownHostException(0);
    // Copied out before freeaddrinfo, which frees the entry it lies in.
    address = ((const sockaddr_in*)found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return address;
}

String SocketSystem::getHostName(const SocketAddress& address)
{
    char name[NI_MAXHOST];
    ScopedLock<Lock> locked(s_lock);
    // NI_NAMEREQD makes an address without a name fail; otherwise the numeric form would come back
    // as if it were a host name.
    if (getnameinfo((const sockaddr*)&address.raw(), sizeof(sockaddr_in), name, sizeof(name), nullptr, 0,
                    NI_NAMEREQD)
        != 0)
        throw UnknownHostException(0);
    return String(name);
}

String SocketSystem::addressToString(uint32_t address)
{
    // Network order puts the first part of the quad in the lowest byte in memory, so reading byte
    // by byte is right on any processor.
    const unsigned char* bytes = (const unsigned char*)&address;
    String text;
    text.sprintf("%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

// Digits are read as decimal, also after leading zeros: "010.0..7" is 10.0.0.7. The address is
// written only on success, so a caller's value survives a refusal.
bool SocketSystem::parseDottedQuad(const char* text, uint32_t& address)
{
    if (!text)
        return false;
    Array<String> parts;
    String(text).split('.', parts);
    // split keeps empty parts, so a trailing dot gives a fifth part and is refused.
    if (parts.size() != 4)
        return false;
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i) {
        const String& part = parts[i];
        // Checked before the digits are added up: three digits reach 999 at most, so value cannot
        // overflow.
        if (part.length() > 3)
            return false;
        int value = 0;
        for (int k = 0; k < part.length(); ++k) {
            if (part[k] < '0' || part[k] > '9')
                return false;
            value = value * 10 + (part[k] - '0');
        }
        if (value > 255)
            return false;
        bytes[i] = (unsigned char)value;
    }
    std::memcpy(&address, bytes, 4);
    return true;
}

uint32_t SocketSystem::hostToNetwork(uint32_t value)
{
    return htonl(value);
}

uint32_t SocketSystem::networkToHost(uint32_t value)
{
    return ntohl(value);
}
