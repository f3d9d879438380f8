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
    ScopedLock<RecursiveLock> hold(m_lock);
    if (descriptor != 0 && indexOf(descriptor) < 0)
        m_sockets.add(descriptor);
}

void LogSocket::remove(int descriptor)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    int index = indexOf(descriptor);
    if (index >= 0)
        m_sockets.removeAt(index, 1);
}

void LogSocket::closeAll()
{
    ScopedLock<RecursiveLock> hold(m_lock);
    for (int i = 0; i < m_sockets.size(); ++i)
        SocketSystem::close(m_sockets[i]);
    m_sockets.removeAll();
}

int LogSocket::indexOf(int descriptor)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    if (descriptor == 0)
        return -1;
    for (int i = 0; i < m_sockets.size(); ++i) {
        if (m_sockets[i] == descriptor)
            return i;
    }
    return -1;
}

int LogSocket::count()
{
    ScopedLock<RecursiveLock> hold(m_lock);
    return m_sockets.size();
}

int LogSocket::at(int position)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    return position >= 0 && position < m_sockets.size() ? m_sockets[position] : 0;
}

void LogSocket::output(const String& line)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    int i = 0;
    while (i < m_sockets.size()) {
        int descriptor = m_sockets[i];
        try {
            SocketSystem::send(descriptor, line.c_str(), line.length());
            ++i;
        } catch (const Exception&) {
            // A peer that has gone must not hold up the others.
            SocketSystem::close(descriptor);
            m_sockets.removeAt(i, 1);
        }
    }
}
