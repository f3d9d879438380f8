/*
 * Keeps a session's numbers and measures its time limit against a replaceable clock, by default
 * the system's.
 */
#include "controller/SessionInfo.h"

#include <ctime>

SessionInfo::SessionInfo() : SessionInfo([] { return int64_t(std::time(nullptr)); }) {}

SessionInfo::SessionInfo(Clock clock) : m_clock(std::move(clock)) {}

void SessionInfo::reset()
{
    m_viewerCount = 0;
    m_expiryTime = 0;
    m_limitValue = 0;
}

void SessionInfo::setTimeLimit(int value, int seconds)
{
    m_limitValue = value;
    m_expiryTime = m_clock() + seconds;
}

bool SessionInfo::isExpired() const
{
    // A 60-second limit set at 1000 is still running at 1060 and expired at 1061.
    return m_expiryTime > 0 && m_expiryTime < m_clock();
}
