// Helpers of the channel and connector tests: a log that keeps its lines, and a connector filled
// in for a session of the service fixture.
#pragma once

#include "ServiceFixture.h"

#include "base/Log.h"
#include "session/ServerConnector.h"
#include "session/SessionCommunicator.h"

#include <cmath>

#include <mutex>
#include <string>
#include <vector>

class CapturingLog : public Log {
public:
    CapturingLog() { setEnabled(true); }
    void output(const String& line) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_lines.push_back(line.c_str());
    }
    std::string text()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        std::string all;
        for (const std::string& line : m_lines)
            all += line;
        return all;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Scales a communicator's real-time waits (turns, retries) by scale, but keeps its keep-alive
// and the viewer's no-data wait at their real length: on a loaded machine a slow step of a test
// must not pass for a dead link. Tests of the keep-alive itself set those back.
inline void scaleRealTime(SessionCommunicator& comm, double scale)
{
    comm.timeScale = scale;
    comm.idleTimeout = (int)std::ceil(SessionCommunicator::IDLE_TIMEOUT_SECONDS / scale);
    comm.pingLead = (int)std::ceil(SessionCommunicator::PING_LEAD_SECONDS / scale);
}

constexpr const char* kSessionKey = "417253096";
constexpr const char* kSessionPassword = "p\xc3\xa4ss w0rd";

// A fresh fixture state with the one session, and a connector for it.
inline void prepare(ServiceFixture& fixture, ServerConnector& connector, CapturingLog& log)
{
    fixture.reset();
    fixture.addSession(kSessionKey, kSessionPassword);
    connector.sessionKey = kSessionKey;
    connector.sessionPassword = QString::fromUtf8(kSessionPassword);
    connector.screenName = QString::fromUtf8("Zo\xc3\xab");
    connector.applicationId = "orvane-test";
    connector.connectTime = 20;
    connector.logger = &log;
}
