#include "SocketInputStream.h"

#include "Socket.h"
#include "SocketSystem.h"

#include <cstring>

SocketInputStream::SocketInputStream() : m_descriptor(0) {}

SocketInputStream::SocketInputStream(int descriptor) : m_descriptor(descriptor) {}

SocketInputStream::SocketInputStream(const Socket& socket) : m_descriptor(socket.getDescriptor()) {}

SocketInputStream::SocketInputStream(const Socket* socket) : m_descriptor(socket ? socket->getDescriptor() : 0) {}

SocketInputStream::~SocketInputStream()
{
    m_descriptor = 0;
}

void SocketInputStream::setSocket(const Socket& socket)
{
    m_descriptor = socket.getDescriptor();
}

void SocketInputStream::setSocket(int descriptor)
{
    m_descriptor = descriptor;
}

void SocketInputStream::detachSocket()
{
    m_descriptor = 0;
}

int SocketInputStream::receive(char* buffer, int count, int timeout, bool closeIsEnd, bool peek)
{
    int n;
    try {
        const int ms = timeout < 0 ? -1 : timeout;
        n = peek ? SocketSystem::peek(m_descriptor, buffer, count, ms)
                 : SocketSystem::receive(m_descriptor, buffer, count, ms);
    } catch (const NoConnectionException&) {
        if (closeIsEnd)
            return -1;
        throw IOException();
    } catch (const TimeoutException&) {
        throw TimeoutException();
    } catch (const SocketException&) {
        throw IOException();
    }
    if (n == 0)
        throw TimeoutException();
    return n;
}

int SocketInputStream::read(int timeout)
{
    // Descriptor 0 is standard input, never a socket of ours.
    if (m_descriptor == 0)
        return -1;
    char c;
    return receive(&c, 1, timeout, true) < 0 ? -1 : (unsigned char)c;
}

int SocketInputStream::read(char* buffer, int count, int timeout)
{
    if (m_descriptor == 0)
        return -1;
    // An empty receive would read as the peer's close.
    if (!buffer || count <= 0)
        return 0;
    return receive(buffer, count, timeout, false);
}

int64_t SocketInputStream::available()
{
    if (m_descriptor == 0)
        return 0;
    try {
        return SocketSystem::available(m_descriptor);
    } catch (const Exception&) {
        throw IOException();
    }
}

void SocketInputStream::close()
{
    m_descriptor = 0;
}

int SocketInputStream::readLinePiece(char* buffer, int count, int timeout, bool& lineEnd)
{
    if (m_descriptor == 0)
        return -1;
    // What has come is looked at in place and only the bytes up to the LF are taken: two system
    // calls a block instead of one a byte, and the rest stays in the socket.
    int got = receive(buffer, count, timeout, true, true);
    if (got < 0)
        return -1;
    const char* end = (const char*)std::memchr(buffer, '\n', (size_t)got);
    const int take = end ? (int)(end - buffer) + 1 : got;
    // They are in the socket already: this receive neither waits nor gets fewer.
    if (receive(buffer, take, 0, false) != take)
        throw IOException();
    lineEnd = end != nullptr;
    return end ? take - 1 : take;
}
