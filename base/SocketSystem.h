// The socket layer: static operations on plain IPv4 socket descriptors.
//
// Every socket made or accepted here is non-blocking and closed on exec. Sends and receives try
// once without blocking and wait (with poll, so any descriptor number works) on their own
// descriptor only when that found nothing to do, so a time-out of 0 never polls and a call that
// finds its data costs one system call; time-outs are milliseconds on the monotonic clock, -1
// meaning none. A descriptor of 0 means no socket: a new socket that the system numbers 0 is moved
// to another number. A signal that interrupts a call makes it carry on, never fail. Sending never
// raises SIGPIPE, whichever thread sends.
//
// Failures throw the SocketException family with the errno of the failed call. Descriptors are used
// by one thread at a time; name look-ups run under s_lock.
#pragma once

#include "Lock.h"
#include "SocketAddress.h"
#include "String.h"

#include <atomic>
#include <cstdint>

class SocketSystem {
public:
    // Run at the start of every Thread: ignores SIGPIPE and measures the buffer ratio once.
    static void init();
    static void cleanup();
    static int getLastError();

    static int createSocket(bool stream);
    static void setBlocking(int d, bool blocking);
    static void bind(int d, const SocketAddress& address);
    static void listen(int d, int backlog);
    // The new descriptor, or 0 when no connection came within ms.
    static int accept(int d, SocketAddress& address, int ms);
    static int accept(int d, SocketAddress& address);
    // Throws ConnectException, TimeoutException (only with a time-out), BindException,
    // NoRouteToHostException, ProtocolException or SocketException.
    static void connect(int d, const SocketAddress& address, int ms);

    // Sends everything, waiting as long as it takes; the length, 0 for length <= 0.
    static int send(int d, const char* data, int length);
    // -1: as above; otherwise the bytes sent within ms (running out of time never throws).
    static int send(int d, const char* data, int length, int ms);
    // One receive after waiting up to ms; 0 when nothing came. NoConnectionException when the peer
    // closed, NoRouteToHostException for ENETUNREACH.
    static int receive(int d, char* buffer, int size, int ms);
    static int receive(int d, char* buffer, int size);
    // Like receive, but the bytes stay in the socket: the next receive gets them again.
    static int peek(int d, char* buffer, int size, int ms);
    static int receiveFrom(int d, SocketAddress& address, char* buffer, int size, int ms);
    static int receiveFrom(int d, SocketAddress& address, char* buffer, int size);
    static int sendTo(int d, const SocketAddress& address, const char* data, int length, int ms);
    static int sendTo(int d, const SocketAddress& address, const char* data, int length);

    // False when the time ran out. A negative descriptor or one that is not open throws.
    static bool waitReadable(int d, int ms);
    static bool waitWritable(int d, int ms);
    static bool waitException(int d, int ms);

    static int getSocketError(int d);
    // Shuts down both ways and closes; ignores 0 and -1 and every error.
    static void close(int d);
    static int shutdown(int d, int how);
    static int available(int d);

    static SocketAddress getSockName(int d);
    static SocketAddress getPeerName(int d);
    static int getLocalPort(int d);
    static int getPeerPort(int d);

    static bool getTcpNoDelay(int d);
    static void setTcpNoDelay(int d, bool on);
    static bool getKeepAlive(int d);
    static void setKeepAlive(int d, bool on);
    // Seconds when lingering is on, else -1.
    static int getLinger(int d);
    static void setLinger(int d, bool on, int seconds);
    static int getSendBufferSize(int d);
    static int getReceiveBufferSize(int d);
    // Sizes above 1024 are divided by the buffer ratio, so that the system ends up at the size asked.
    static void setSendBufferSize(int d, int size);
    static void setReceiveBufferSize(int d, int size);

    // Network byte order. Dotted quads need no look-up; other digits-and-dots texts are refused.
    static uint32_t resolve(const char* host);
    static String getHostName(const SocketAddress& address);
    static String addressToString(uint32_t address);
    // Four parts of up to three digits, each 0 to 255 (an empty part is 0); false for anything else.
    static bool parseDottedQuad(const char* text, uint32_t& address);
    static uint32_t hostToNetwork(uint32_t value);
    static uint32_t networkToHost(uint32_t value);

    // Test seam: told of every poll, receive and send that the operations above make, on the
    // thread that makes it, so from any thread at once; null (the default) tells no one.
    enum SystemCall { CALL_WAIT, CALL_RECEIVE, CALL_SEND };
    class ICallObserver {
    public:
        virtual void onSystemCall(SystemCall call, int d) = 0;
        virtual ~ICallObserver() {}
    };
    static void setCallObserver(ICallObserver* observer) { s_callObserver.store(observer); }

    static Lock s_lock;
    // How much larger the system reports a buffer than asked; -1 until measured.
    static std::atomic<int> s_optBufferRatio;

private:
    static void measureBufferRatio();
    static int bufferRequest(int size);
    // One receive after waiting up to ms, storing the sender when from is set.
    static int receiveSome(int d, SocketAddress* from, char* buffer, int size, int ms, int flags = 0);
    static bool waitFor(int d, short events, int ms);
    static void observe(SystemCall call, int d);
    // One send of what remains without blocking; 0 when the buffer is full or a signal came first.
    static int sendSome(int d, const char* data, int length);

    static std::atomic<ICallObserver*> s_callObserver;
};
