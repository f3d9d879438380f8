// Counts the polls, receives and sends the socket layer makes, per descriptor and kind, from any
// thread. One counter serves the whole test program and stays installed to its end, so a thread
// still inside a socket call never meets a counter that is gone.
#pragma once

#include "base/SocketSystem.h"

#include <map>
#include <mutex>
#include <utility>

class SystemCalls : public SocketSystem::ICallObserver {
public:
    // Installed and emptied.
    static SystemCalls& counted()
    {
        static SystemCalls* s_calls = [] {
            auto* calls = new SystemCalls();
            SocketSystem::setCallObserver(calls);
            return calls;
        }();
        s_calls->reset();
        return *s_calls;
    }

    void onSystemCall(SocketSystem::SystemCall call, int d) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        ++m_counts[{d, call}];
    }
    int of(int d, SocketSystem::SystemCall call)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        auto found = m_counts.find({d, call});
        return found == m_counts.end() ? 0 : found->second;
    }
    int all(int d) { return of(d, SocketSystem::CALL_WAIT) + of(d, SocketSystem::CALL_RECEIVE) + of(d, SocketSystem::CALL_SEND); }
    void reset()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_counts.clear();
    }

private:
    SystemCalls() = default;

    std::mutex m_mutex;
    std::map<std::pair<int, SocketSystem::SystemCall>, int> m_counts;
};
