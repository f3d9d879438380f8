// The exception tree of the base library. Classes carry no text: the class says what failed.
// Socket exceptions keep the errno of the failed call.
#pragma once

#include <cerrno>

class Exception {
public:
    virtual ~Exception() {}
};

class MemoryException : public Exception {};
class IOException : public Exception {};

class FileException : public Exception {};
class FileCantCreateException : public FileException {};
class FileCantOpenException : public FileException {};
class FileCantReadException : public FileException {};
class FileCantWriteException : public FileException {};
class FileCantCloseException : public FileException {};

class SocketException : public Exception {
public:
    // Reads errno of the calling thread at construction.
    SocketException() : m_errorNumber(errno) {}
    explicit SocketException(int errorNumber) : m_errorNumber(errorNumber) {}
    int getErrorNumber() const { return m_errorNumber; }

private:
    int m_errorNumber;
};

#define ORVANE_SOCKET_EXCEPTION(Name)                               \
    class Name : public SocketException {                           \
    public:                                                         \
        Name() {}                                                   \
        explicit Name(int errorNumber) : SocketException(errorNumber) {} \
    };

ORVANE_SOCKET_EXCEPTION(TimeoutException)
ORVANE_SOCKET_EXCEPTION(BindException)
ORVANE_SOCKET_EXCEPTION(ConnectException)
ORVANE_SOCKET_EXCEPTION(NoConnectionException)
ORVANE_SOCKET_EXCEPTION(NoRouteToHostException)
ORVANE_SOCKET_EXCEPTION(UnknownHostException)
ORVANE_SOCKET_EXCEPTION(ProtocolException)

#undef ORVANE_SOCKET_EXCEPTION

class ThreadCreateException : public Exception {};
class ThreadStopException : public Exception {};
