// What the session server tells the client about the running session: the number of viewers, the
// moment the session expires (seconds since the epoch, 0 for no limit) and the value that came
// with the time limit. Owned by the controller; GUI thread only.
#pragma once

#include <cstdint>
#include <functional>

class SessionInfo {
public:
    // Seconds since the epoch; tests hand in their own clock.
    using Clock = std::function<int64_t()>;

    SessionInfo();
    explicit SessionInfo(Clock clock);
    virtual ~SessionInfo() = default;

    // All three numbers back to 0; called when a session is created.
    void reset();

    int viewerCount() const { return m_viewerCount; }
    void setViewerCount(int count) { m_viewerCount = count; }

    // The session expires seconds from now; a later limit replaces an earlier one.
    void setTimeLimit(int value, int seconds);
    int64_t expiryTime() const { return m_expiryTime; }
    // True once the current second has passed a set expiry time.
    bool isExpired() const;
    int limitValue() const { return m_limitValue; }
    // The clock's current second; the tray's tick counts the time left by it.
    int64_t now() const { return m_clock(); }
    // Test hook: another clock from now on.
    void setClockForTests(Clock clock) { m_clock = std::move(clock); }

private:
    Clock m_clock;
    int m_viewerCount = 0;
    int64_t m_expiryTime = 0;
    int m_limitValue = 0;
};
