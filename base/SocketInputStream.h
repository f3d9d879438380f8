// Reads a connected socket. The descriptor is not owned: close and the destructor forget it and
// never close the socket. With no descriptor (0) the stream is at its end.
//
// A read that gets nothing within its time-out throws TimeoutException. The peer's close is -1
// from the byte read and IOException from the block read; every other socket failure is an
// IOException. readLine takes nothing from the socket past the line's LF, so what follows a head
// stays for its next reader. The owner makes sure that only one thread reads the socket.
#pragma once

#include "InputStream.h"

class Socket;

class SocketInputStream : public InputStream {
public:
    SocketInputStream();
    explicit SocketInputStream(int descriptor);
    explicit SocketInputStream(const Socket& socket);
    explicit SocketInputStream(const Socket* socket);
    ~SocketInputStream() override;

    void setSocket(const Socket& socket);
    void setSocket(int descriptor);
    // Forgets the descriptor, as close does.
    void detachSocket();
    int getDescriptor() const { return m_descriptor; }

    using InputStream::read;
    int read(int timeout) override;
    int read(char* buffer, int count, int timeout) override;
    int64_t available() override;
    void close() override;

protected:
    int readLinePiece(char* buffer, int count, int timeout, bool& lineEnd) override;

private:
    // One receive, or a peek that leaves the bytes in the socket; the peer's close is -1 when
    // closeIsEnd, else IOException.
    int receive(char* buffer, int count, int timeout, bool closeIsEnd, bool peek = false);

    int m_descriptor;
};
