/*
 * Waits with select() on a set of descriptors, plus an eventfd of its own that lets wake() end the
 * wait. m_memberSet is the lasting membership, with m_members as its list; run() copies it into
 * the result sets asked for, which select() cuts down to what is ready. Kinds not asked for come
 * back empty. The queries for one descriptor read the results of the latest run, while the methods
 * that fill an Array do a run of their own first.
 */
#include "SocketGroup.h"

#include "Exception.h"
#include "MonotonicClock.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
const int MAX_MEMBERS = 1024;
}

SocketGroup::SocketGroup() : m_highest(0), m_timeout(0), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    FD_ZERO(&m_memberSet);
    FD_ZERO(&m_readSet);
    FD_ZERO(&m_writeSet);
    FD_ZERO(&m_exceptionSet);
    // A descriptor this high cannot go into an fd_set. With m_wake at -1, as also when eventfd
    // fails, run() works without it and wake() does nothing.
    if (m_wake >= FD_SETSIZE) {
        ::close(m_wake);
        m_wake = -1;
    }
}

SocketGroup::~SocketGroup()
{
    if (m_wake >= 0)
        ::close(m_wake);
}

void SocketGroup::wake()
{
    if (m_wake < 0)
        return;
    const uint64_t one = 1;
    // A full counter (never reached) still leaves the descriptor readable.
    ssize_t written = ::write(m_wake, &one, sizeof(one));
    (void)written;
}

bool SocketGroup::add(int d)
{
    // FD_SET beyond FD_SETSIZE would write past the set.
    if (m_members.size() >= MAX_MEMBERS || d < 0 || d >= FD_SETSIZE)
        return false;
    FD_SET(d, &m_memberSet);
    m_members.add(d);
    if (d > m_highest)
        m_highest = d;
    return true;
}

void SocketGroup::remove(int d)
{
    if (d >= 0 && d < FD_SETSIZE)
        FD_CLR(d, &m_memberSet);
    for (int i = 0; i < m_members.size(); ++i) {
        if (m_members[i] == d) {
            m_members.removeAt(i, 1);
            break;
        }
    }
    // The removed descriptor may have been the highest, so the maximum is found afresh.
    m_highest = 0;
    for (int i = 0; i < m_members.size(); ++i) {
        if (m_members[i] > m_highest)
            m_highest = m_members[i];
    }
}

void SocketGroup::clear()
{
    m_highest = 0;
    FD_ZERO(&m_memberSet);
    FD_ZERO(&m_readSet);
    FD_ZERO(&m_writeSet);
    FD_ZERO(&m_exceptionSet);
    m_members.setSize(0);
}

// Returns select()'s count without the wake descriptor, so 0 means a time-out, or a wake with
// nothing else ready. A time-out of -1 waits without limit; lower values are taken as 0 and only
// poll.
int SocketGroup::run(bool read, bool write, bool error)
{
    int64_t start = MonotonicClock::micros();
    int ms = m_timeout < -1 ? 0 : m_timeout;
    const int highest = m_wake > m_highest ? m_wake : m_highest;
    for (;;) {
        // select() overwrites the sets, so each round after an interrupting signal has to rebuild
        // them.
        FD_ZERO(&m_readSet);
        FD_ZERO(&m_writeSet);
        FD_ZERO(&m_exceptionSet);
        if (read)
            m_readSet = m_memberSet;
        if (write)
            m_writeSet = m_memberSet;
        if (error)
            m_exceptionSet = m_memberSet;
        if (m_wake >= 0)
            FD_SET(m_wake, &m_readSet);
        timeval limit;
        // Measured from start, so signals do not lengthen the wait: 500 ms with 200 gone leaves
        // 300. For -1 the limit computed here is not passed on.
        int left = MonotonicClock::remaining(ms, start);
        limit.tv_sec = left / 1000;
        limit.tv_usec = (left % 1000) * 1000;
        int ready = ::select(highest + 1, read || m_wake >= 0 ? &m_readSet : nullptr,
                             write ? &m_writeSet : nullptr, error ? &m_exceptionSet : nullptr,
                             ms == -1 ? nullptr : &limit);
        if (ready >= 0 && m_wake >= 0 && FD_ISSET(m_wake, &m_readSet)) {
            uint64_t count;
            // Reading resets the counter, so several wakes up to this point count as one. A wake
            // sent before run() is still pending and ends its wait at once.
            ssize_t got = ::read(m_wake, &count, sizeof(count));
            (void)got;
            FD_CLR(m_wake, &m_readSet);
            // With two members ready as well, select() gives 3 and the caller gets 2.
            --ready;
        }
        if (ready >= 0)
            return ready;
        if (errno != EINTR) {
            // The sets are emptied so that no descriptor looks ready after the exception.
            int failure = errno;
            FD_ZERO(&m_readSet);
            FD_ZERO(&m_writeSet);
            FD_ZERO(&m_exceptionSet);
            throw SocketException(failure);
        }
    }
}

int SocketGroup::select()
{
    return run(true, false, false);
}

int SocketGroup::selectWrite()
{
    return run(false, true, false);
}

int SocketGroup::selectError()
{
    return run(false, false, true);
}

int SocketGroup::selectAll()
{
    return run(true, true, true);
}

bool SocketGroup::inSet(const fd_set& set, int d)
{
    return d >= 0 && d < FD_SETSIZE && FD_ISSET(d, &set);
}

bool SocketGroup::isReadable(int d) const
{
    return inSet(m_readSet, d);
}

bool SocketGroup::isWritable(int d) const
{
    return inSet(m_writeSet, d);
}

bool SocketGroup::hasError(int d) const
{
    return inSet(m_exceptionSet, d);
}

bool SocketGroup::isReady(int d) const
{
    return isReadable(d) || isWritable(d) || hasError(d);
}

void SocketGroup::collect(const fd_set& set, Array<int>& out) const
{
    out.reserve(out.size() + m_members.size());
    // Goes through m_members, so the results come in the list's order.
    for (int i = 0; i < m_members.size(); ++i) {
        if (inSet(set, m_members[i]))
            out.add(m_members[i]);
    }
}

int SocketGroup::getReadable(Array<int>& out)
{
    // Emptied before the wait, so the caller finds no old results if select() throws.
    out.setSize(0);
    select();
    collect(m_readSet, out);
    return out.size();
}

int SocketGroup::getWritable(Array<int>& out)
{
    out.setSize(0);
    selectWrite();
    collect(m_writeSet, out);
    return out.size();
}

int SocketGroup::getErrors(Array<int>& out)
{
    out.setSize(0);
    selectError();
    collect(m_exceptionSet, out);
    return out.size();
}

int SocketGroup::getReady(Array<int>& readable, Array<int>& writable, Array<int>& errors)
{
    readable.setSize(0);
    writable.setSize(0);
    errors.setSize(0);
    selectAll();
    collect(m_readSet, readable);
    collect(m_writeSet, writable);
    collect(m_exceptionSet, errors);
    // A descriptor that is ready in two ways counts twice.
    return readable.size() + writable.size() + errors.size();
}
