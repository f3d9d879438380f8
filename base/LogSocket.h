// Sends each line to every socket of its list. A socket whose send fails is closed and dropped;
// the others still get the line. The destructor closes every socket still in the list.
// Sending waits as long as a peer takes to accept the bytes.
#pragma once

#include "base/Log.h"
#include "base/LogList.h"

class LogSocket : public Log {
public:
    LogSocket();
    ~LogSocket() override;
    // Ignores 0 and descriptors already in the list.
    void add(int descriptor);
    // Takes it out without closing it.
    void remove(int descriptor);
    void closeAll();
    // -1 when absent, also for 0.
    int indexOf(int descriptor);
    int count();
    // 0 outside the list.
    int at(int position);
    void output(const String& line) override;

private:
    LogList<int> m_sockets;
};
