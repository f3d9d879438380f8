// Waits on many sockets at once with select. Members are descriptors 0 to 1023 (the fd set's
// range): add() refuses any other, so no set is ever written out of bounds. Used by one thread,
// except wake().
//
// The time-out of every select is the group's: 0 polls, -1 waits without limit. The selects throw
// SocketException when select fails; an interrupting signal makes them wait on for the time left.
// wake() ends the select running now, or the next one, at once: the group holds an eventfd
// (close-on-exec) beside its members, which every select watches and empties when it fired; it
// is never a member and counts in no result.
#pragma once

#include "Array.h"

#include <sys/select.h>

class SocketGroup {
public:
    SocketGroup();
    virtual ~SocketGroup();

    // False, changing nothing, when the group is full (1024 members) or d is outside the fd set.
    bool add(int d);
    void remove(int d);
    void clear();
    bool isEmpty() const { return m_members.size() == 0; }
    void setTimeout(int ms) { m_timeout = ms; }
    int getTimeout() const { return m_timeout; }
    // Any thread. Without an eventfd (the system refused one) the selects just run their time.
    void wake();
    // -1 when there is none.
    int wakeDescriptor() const { return m_wake; }

    // Each returns the number of ready descriptors.
    int select();
    int selectWrite();
    int selectError();
    int selectAll();

    // From the last select.
    bool isReadable(int d) const;
    bool isWritable(int d) const;
    bool hasError(int d) const;
    bool isReady(int d) const;

    // Run the matching select and list the ready members in member order; the count.
    int getReadable(Array<int>& out);
    int getWritable(Array<int>& out);
    int getErrors(Array<int>& out);
    int getReady(Array<int>& readable, Array<int>& writable, Array<int>& errors);

private:
    SocketGroup(const SocketGroup&) = delete;
    SocketGroup& operator=(const SocketGroup&) = delete;

    int run(bool read, bool write, bool error);
    static bool inSet(const fd_set& set, int d);
    void collect(const fd_set& set, Array<int>& out) const;

    int m_highest;
    Array<int> m_members;
    fd_set m_memberSet;
    fd_set m_readSet;
    fd_set m_writeSet;
    fd_set m_exceptionSet;
    int m_timeout;
    int m_wake;
};
