/*
 * Sends log lines to a list of sockets, whose mutex is held during a whole send or close pass;
 * count(), at() and removeAt() take it again, which works because it is recursive.
 */
#include "base/LogSocket.h"

#include "base/Exception.h"
#include "base/SocketSystem.h"

LogSocket::LogSocket() {}

LogSocket::~LogSocket()
{
    closeAll();
}

void LogSocket::add(int descriptor)
{
    m_sockets.add(descriptor);
}

void LogSocket::remove(int descriptor)
{
    m_sockets.remove(descriptor);
}

void LogSocket::closeAll()
{
    // Held across both steps, so no descriptor can be added after the loop and then dropped
    // unclosed.
    ScopedLock<RecursiveLock> hold(m_sockets.lock());
    for (int i = 0; i < m_sockets.count(); ++i)
        SocketSystem::close(m_sockets.at(i));
    m_sockets.removeAll();
}

int LogSocket::indexOf(int descriptor)
{
    return m_sockets.indexOf(descriptor);
}

int LogSocket::count()
{
    return m_sockets.count();
}

int LogSocket::at(int position)
{
    return m_sockets.at(position);
}

void LogSocket::output(const String& line)
{
    ScopedLock<RecursiveLock> hold(m_sockets.lock());
    int i = 0;
    // The index moves on only after a successful send; a removal shifts the next socket into place
    // i.
    while (i < m_sockets.count()) {
        int descriptor = m_sockets.at(i);
        try {
            SocketSystem::send(descriptor, line.c_str(), line.length());
            ++i;
        } catch (const Exception&) {
            // A peer that has gone must not hold up the others.
            SocketSystem::close(descriptor);
            m_sockets.removeAt(i);
        }
    }
}
