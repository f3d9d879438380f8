/*
 * Holds a descriptor, with 0 standing for none, and leaves the system calls to SocketSystem.
 */
#include "Socket.h"

#include "Exception.h"
#include "SocketSystem.h"

Socket::Socket() : m_descriptor(0), m_timeout(1000), m_sendTimeout(-1) {}

void Socket::create()
{
    m_descriptor = SocketSystem::createSocket(true);
}

bool Socket::accept(Socket& connection, SocketAddress& address)
{
    try {
        int d = SocketSystem::accept(m_descriptor, address, m_timeout);
        if (d == 0)
            return false;
        // Only the descriptor is set; connection keeps its own time-outs.
        connection.m_descriptor = d;
        return true;
    } catch (SocketException&) {
        return false;
    }
}

void Socket::close()
{
    if (m_descriptor != 0) {
        SocketSystem::close(m_descriptor);
        // Makes a second close() do nothing.
        m_descriptor = 0;
    }
}
