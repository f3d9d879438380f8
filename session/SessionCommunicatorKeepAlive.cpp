// Keep-alive pings, idle expiry and the reconnect loop of SessionCommunicator. Everything here
// runs on the communicator thread.

#include "SessionCommunicator.h"

#include "base/MonotonicClock.h"

#include <algorithm>
#include <ctime>

namespace {


} // namespace

// One tenth of the limit, held between 1 and 10 seconds, in milliseconds. A limit of 50 gives
// 5000, 5 gives 1000 because the division yields 0, and 600 gives 10000. Without a limit it is
// 10000.
int SessionCommunicator::reconnectInterval(int maxSeconds)
{
    if (maxSeconds <= 0)
        return 10000;
    return std::min(std::max(maxSeconds / 10, 1), 10) * 1000;
}

// Index 0 is the control channel and 1 the screen channel. A deadline of 0 means switched off,
// which is what checkExpireTime tests for.
void SessionCommunicator::restartIdleTimer(int channel)
{
    if (idleTimeout <= 0) {
        m_idleDeadline[channel] = m_pingDeadline[channel] = 0;
        return;
    }
    int64_t now = MonotonicClock::millis();
    m_idleDeadline[channel] = now + scaled(idleTimeout * 1000);
    // Counted from now, like the idle deadline, not backwards from it.
    m_pingDeadline[channel] = now + scaled(pingLead * 1000);
}

void SessionCommunicator::restartIdleTimers()
{
    restartIdleTimer(0);
    restartIdleTimer(1);
}

// The ping is a type byte, the local time as 14 digits and a zero byte.
void SessionCommunicator::sendPing(int channel)
{
    log("checkExpireTime(): Idle time is GOING TO expire. Send PING to force receive some data.");
    time_t clock = time(nullptr);
    struct tm local;
    localtime_r(&clock, &local);
    String ping;
    ping.append((char)(channel == 0 ? (uint8_t)REQ_CONTROL_PING : (uint8_t)REQ_SCREEN_PING));
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    ping.append(String().sprintf("%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                 local.tm_hour, local.tm_min, local.tm_sec));
    ping.append('\0');
    if (channel == 0) {
        sendControl(ping.c_str(), ping.length());
    } else {
        // Screen pings are shown to the recorder before they are queued; control pings take the
        // sendControl path instead.
        recorder.load()->onScreenData(ping.c_str(), ping.length(), 0);
        screenChannel.enqueue(new QueuedPacket(ping.c_str(), ping.length()));
    }
    // No second ping before this channel's idle deadline has passed.
    m_pingDeadline[channel] = m_idleDeadline[channel] + scaled(1000);
}

// Due pings go out for both channels before either is tested for expiry. On expiry the channel is
// stored in expired before the throw, so the catcher knows which one failed; if both have expired,
// the control channel is reported.
void SessionCommunicator::checkExpireTime(SessionChannel*& expired)
{
    int64_t now = MonotonicClock::millis();
    for (int channel = 0; channel < 2; ++channel) {
        if (m_pingDeadline[channel] != 0 && now > m_pingDeadline[channel])
            sendPing(channel);
    }
    for (int channel = 0; channel < 2; ++channel) {
        if (m_idleDeadline[channel] != 0 && now > m_idleDeadline[channel]) {
            log("checkExpireTime(): Idle time EXPIRED. Disconnect and try to reconnect.");
            expired = channel == 0 ? &controlChannel : &screenChannel;
            throw IdleException();
        }
    }
}

void SessionCommunicator::onScreenData(QueuedPacket* packet)
{
    int length = packet->data.size();
    char* data = packet->data.data();
    if (length == 0) {
        log("onScreenData(): EMPTY SCREEN DATA RECEIVED!\n");
        return;
    }
    recorder.load()->onScreenData(data, length, 0);
    if ((uint8_t)data[0] == REQ_SCREEN_PING) {
        // Answered in place: the channel thread sees the pong too.
        data[0] = (char)RESP_SCREEN_PONG;
        // The recorder gets the exchange in order, first the ping as received and then the pong.
        // Only the first byte differs, so the time text goes back unchanged.
        recorder.load()->onScreenData(data, length, 0);
        screenChannel.enqueue(new QueuedPacket(data, length));
        log("onScreenData(): REQ_SCREEN_PING -> REQ_SCREEN_PONG: %s", String(data + 1, length - 1).c_str());
    } else if ((uint8_t)data[0] == RESP_SCREEN_PONG) {
        log("onScreenData(): RESP_SCREEN_PONG received: %s", String(data + 1, length - 1).c_str());
    }
}

// Retries until a connection succeeds, time runs out, the state changes or a stop is requested.
// The end time is fixed once at the start and failed attempts do not extend it.
void SessionCommunicator::onReconnectSession()
{
    int max = maxReconnectTime;
    int interval = reconnectInterval(max);
    // 64 bits: the directory may name any number of seconds.
    int64_t end = MonotonicClock::millis() + (int64_t)(max * 1000.0 * timeScale);
    log("onReconnectSession(): Trying to reconnect for %d seconds every %d millis", max, interval);
    while (m_state.load() == CS_RECONNECTING && !isStopRequested()) {
        // Tested between attempts only, so an attempt already running may go past the limit. With
        // a limit of 0 or less the loop has no end time.
        if (maxReconnectTime > 0 && end < MonotonicClock::millis()) {
            log("onReconnectSession(): Max reconnect time expired: %d", max);
            m_lostInRelay = false;
            closeChannels();
            if (m_listener)
                m_listener.load()->onReconnectFailed(RECONNECT_FAILED, "Max reconnects reached");
            return;
        }
        try {
            connectToServer(true);
            log("Session RECONNECTED.");
            m_lostInRelay = false;
            // Messages in flight may be lost: both sides say where they stand.
            fileSendManager.announceReconnect();
            fileReceiveManager.onReconnect();
            if (m_listener)
                m_listener.load()->onSessionReconnected();
            // A refused join is logged with its reason and retried like other failures; only a
            // cancelled connect leaves the loop.
            return;
        } catch (ServerConnector::JoinFailedException& e) {
            log("onReconnectSession(): ServerConnector::JoinFailedException: %d:%s", e.reasonCode, e.reason.c_str());
        } catch (CancelConnectProcessException&) {
            // The leave's turn (state 5) reports onSessionLeft, then onConnectCancelled.
            return;
        } catch (Exception&) {
            log("onReconnectSession(): Exception");
        }
        // The condition repeats the loop's state test, so that leaving during the pause does not
        // have to sit out the interval.
        waitWhile(interval, [this] { return m_state.load() == CS_RECONNECTING; });
    }
}
