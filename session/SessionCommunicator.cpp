/*
 * Runs a session from the first connect to the leave on one communicator thread. Callers on other
 * threads only fill in fields and change m_state; run() sees the new state, connects through the
 * connector, hands the sockets to the CONTROL and SCREEN channels and relays until the state
 * changes or a channel fails. Arrived CONTROL packets are acted on here first and then queued for
 * the channel's consumer, while SCREEN packets take the same path through their own queue. Since a
 * leave may land at any moment, transitions that could race with it use compare-exchange, so a
 * finished connect or a lost connection cannot overwrite the leave.
 */
#include "SessionCommunicator.h"

#include "base/MonotonicClock.h"
#include "base/SocketGroup.h"

#include <cstdarg>
#include <cstring>
#include <memory>

// Copies at most capacity characters and then writes the terminator, so capacity does not count
// the zero byte: with capacity 8 and a text of 10 characters, 8 are copied and the zero goes to
// buffer[8]. The buffer must therefore hold capacity + 1 bytes. A null text gives an empty string.
void SessionCommunicator::CallbackListener::fillCredential(char* buffer, int capacity, const char* text)
{
    if (!buffer || capacity < 0)
        return;
    size_t length = text ? strnlen(text, (size_t)capacity) : 0;
    std::memcpy(buffer, text ? text : "", length);
    buffer[length] = 0;
}

namespace {

// Packets read per channel and relay turn, so one busy channel cannot starve the other.
const int READS_PER_TURN = 64;

// Brings a typed key into the one form used for the session: " 123-456-789 " becomes "123456789".
// Spaces inside the key stay.
QString cleanKey(const QString& key)
{
    QString out = key.trimmed();
    out.remove(QLatin1Char('-'));
    return out;
}

// A field of a received message: up to a zero byte or the end of the packet; at moves past the zero.
String field(const char* data, int length, int& at)
{
    // For the bytes "12", zero, "Bob" (length 6) and at 0, the first call returns "12" and moves
    // at to 3, and the second returns "Bob" with at 6. Further calls return empty texts and leave
    // at alone, so a message with fewer fields needs no check of its own.
    int start = at;
    while (at < length && data[at] != 0)
        ++at;
    String text(data + start, at - start);
    if (at < length)
        ++at;
    return text;
}

} // namespace

// A field missing from a message reads as an empty text, which counts as 0 here without reaching
// toInt.
int SessionCommunicator::numberOrZero(const String& text)
{
    return text.isEmpty() ? 0 : text.toInt();
}

SessionCommunicator::SessionCommunicator()
    : showParticipants(true), logger(nullptr), recorder(nullptr), timeScale(1.0), sessionLocked(false),
      organizer(false), partyId(0), presenterId(0), organizerId(0), passwordSupplied(false), sessionId(0),
      maxSessionTime(0), maxIdleTime(0), maxReconnectTime(120), establishmentTimeout(40), serverPort(0),
      m_state(CS_IDLE), m_listener(nullptr), m_strictKey(false), m_serverUrlIndex(-1)
{
    // The null recorder stands in until a real one is set, because the send and receive paths call
    // recorder.load() without a null check. Whoever removes a recorder must put a non-null one
    // back.
    recorder = &m_nullRecorder;
    // Callable from the start: until it is replaced, the screen counts as 0 by 0.
    screenSize = [](int& width, int& height) { width = height = 0; };
    reset();
    fileMessageRoute = nullptr;
    // Both channels wake the very group doRelay waits in, so output left to the relay ends its
    // select early instead of waiting out the timeout.
    controlChannel.wakeGroup = &m_relayGroup;
    screenChannel.wakeGroup = &m_relayGroup;
    // A whole picture's deflate at the default level, piece after piece on this thread, held
    // the last piece back by more than a capture tick.
    screenChannel.pictures = true;
    fileReceiveManager.setCommunicator(this);
    fileSendManager.init(this);
}

SessionCommunicator::~SessionCommunicator()
{
    // While this object can still send: the managers go after this body has run.
    fileSendManager.cancelAll();
    fileSendManager.stop(false);
    fileSendManager.interrupt();
    fileSendManager.stop(true);
    // Both managers were given this object in the constructor and outlive this body, so they are
    // detached before the channels close. Cancelling comes earlier because it may still need to
    // queue messages.
    fileSendManager.setSender(nullptr);
    fileReceiveManager.setCommunicator(nullptr);
    closeChannels();
}

void SessionCommunicator::log(const char* format, ...)
{
    if (!logger)
        return;
    va_list args;
    va_start(args, format);
    logger->writePrefixed("", format, args);
    va_end(args);
}

int SessionCommunicator::scaled(int ms) const
{
    return MonotonicClock::scaled(ms, timeScale);
}

// True only when the time ran out with keep still holding; false when keep failed or a stop was
// requested. Callers use false to give up. The condition is asked once per turn, so a change is
// noticed after at most about one scaled TURN_MILLIS.
bool SessionCommunicator::waitWhile(int ms, const std::function<bool()>& keep)
{
    int64_t end = MonotonicClock::micros() / 1000 + scaled(ms);
    while (keep() && !isStopRequested()) {
        if (MonotonicClock::micros() / 1000 >= end)
            return true;
        Thread::sleep((uint64_t)scaled(TURN_MILLIS));
    }
    return false;
}

// Goes idle first, so that run() only sleeps while the fields are being set back. createSession
// and joinSession then fill in their own values and store the new state last.
void SessionCommunicator::reset()
{
    m_state.store(CS_IDLE);
    serverPort = 0;
    m_strictKey = false;
    maxSessionTime = 0;
    maxIdleTime = 0;
    maxReconnectTime = 120;
    sessionId = 0;
    partyId = 0;
    organizer = false;
    presenterId = 0;
    organizerId = 0;
    sessionLocked = false;
    passwordSupplied = false;
    m_lostInRelay = false;
    pendingSwitchTarget = 0;
    pendingSwitchRequester = 0;
    acceptedSwitchRequester = 0;
    connectionTest.clear();
}

void SessionCommunicator::createSession(const QString& user, const QString& passwordDigest, const QString& key,
                                        const QString& password, bool strictKey)
{
    log("createSession");
    reset();
    organizer = true;
    m_user = user;
    m_passwordDigest = passwordDigest;
    sessionKey = cleanKey(key);
    m_sessionPassword = password;
    m_strictKey = strictKey;
    // Counted before the state is stored: when run() sees CS_CREATING, the count it copies into
    // m_carriedSession already includes this request. joinSession keeps the same order.
    m_requestedSessions.fetch_add(1);
    m_state.store(CS_CREATING);
}

void SessionCommunicator::joinSession(const QString& key, const QString& password, const QString& name)
{
    log("joinSession");
    reset();
    sessionKey = cleanKey(key);
    m_sessionPassword = password;
    screenName = name;
    m_requestedSessions.fetch_add(1);
    m_state.store(CS_JOINING);
}

// Returns the state the leave found. While connecting or reconnecting it moves to CS_CLOSING,
// which the communicator thread turns into a cancel; while relaying it takes the regular leave. In
// an idle, closing or already leaving state it sends nothing.
int SessionCommunicator::leaveSession()
{
    int from = m_state.load();
    for (;;) {
        if (from == CS_CREATING || from == CS_JOINING || from == CS_RECONNECTING) {
            // A failed exchange, spurious or real, reloads from, and the loop decides again. If
            // the connect finishes just now, from becomes CS_RELAY and the next pass sends a
            // regular leave.
            if (m_state.compare_exchange_weak(from, CS_CLOSING)) {
                log("sendLeaveSession");
                const char leave = LEAVE;
                sendControl(&leave, 1);
                return from;
            }
        } else if (from == CS_RELAY) {
            return sendLeaveSession();
        } else {
            return from;
        }
    }
}

void SessionCommunicator::reportLeft()
{
    if (beforeLeftReportForTests)
        beforeLeftReportForTests();
    if (m_listener)
        m_listener.load()->onSessionLeft();
}

// One state is handled per pass, and each handler leaves behind the state that picks the next one:
// a create that connects sets CS_RELAY, and a channel lost there sets CS_RECONNECTING. An
// exception that escapes a handler closes the channels but does not end the thread.
void SessionCommunicator::run()
{
    while (!isStopRequested()) {
        int state = m_state.load();
        try {
            switch (state) {
            case CS_RELAY:
            case CS_LEAVING_SESSION:
                doRelay();
                break;
            case CS_CREATING:
                m_carriedSession.store(m_requestedSessions.load());
                onCreateSession();
                break;
            case CS_JOINING:
                m_carriedSession.store(m_requestedSessions.load());
                onJoinSession();
                break;
            case CS_RECONNECTING:
                onReconnectSession();
                break;
            case CS_CLOSING:
                // This also sets CS_IDLE, so the cancel is reported once and not again on the next
                // pass.
                closeChannels();
                // A leave that ended a reconnect: the session is left, then the connect cancelled.
                if (m_lostInRelay.exchange(false))
                    reportLeft();
                if (m_listener)
                    m_listener.load()->onConnectCancelled();
                break;
            default:
                Thread::sleep((uint64_t)scaled(TURN_MILLIS));
                break;
            }
            continue;
        } catch (Exception&) {
            log("SessionCommunicator::run(): Exception");
        } catch (...) {
            log("SessionCommunicator::run(): Unknown C Exception");
        }
        // After this m_state is CS_IDLE, so the choice of report below relies on the copy taken at
        // the top of the pass.
        closeChannels();
        // A create or join that ends here would otherwise leave the user waiting for ever.
        if (m_listener && state == CS_CREATING)
            m_listener.load()->onCreateFailed();
        else if (m_listener && state == CS_JOINING)
            m_listener.load()->onJoinError();
    }
    log("SessionCommunicator::run(): End thread");
    closeChannels();
}

// Ends in CS_IDLE whatever the state was, dropping both channels' queues. A caller that needs the
// old state must read it beforehand, and one that wants CS_CLOSING handled by run() must not call
// this first.
void SessionCommunicator::closeChannels()
{
    controlChannel.close();
    screenChannel.close();
    connector.closeSockets();
    m_state.store(CS_IDLE);
}

// Lets a long connect notice a leave at a point of its choosing; the exception unwinds to
// onCreateSession or onJoinSession, which leave the reporting to run().
void SessionCommunicator::checkCancelConnect()
{
    if (m_state.load() == CS_CLOSING) {
        log("checkCancelConnect(): throw CancelConnectProcessException");
        throw CancelConnectProcessException();
    }
}

void SessionCommunicator::onCreateSession()
{
    log("onCreateSession()");
    int failed = 0;
    // Tries again until connected, cancelled or out of tries. The count of failures so far goes to
    // prepareServerAddress, so each new try can choose its address by it.
    while (m_state.load() == CS_CREATING && failed < MAX_CREATE_TRIES) {
        try {
            prepareServerAddress(failed);
            connectToServer(false);
            log("Session CREATED.");
            sendOrganizerHello();
            if (m_listener)
                m_listener.load()->onSessionCreated(toCString(sessionKey).c_str(), maxSessionTime, maxIdleTime);
            return;
        } catch (ServerConnector::JoinFailedException& e) {
            log("onCreateSession(): ServerConnector::JoinFailedException: %d:%s", e.reasonCode, e.reason.c_str());
            ++failed;
        } catch (CancelConnectProcessException&) {
            // Set again so that the next pass of run() takes the CS_CLOSING branch, closes
            // whatever was already attached and reports the cancel. The listener is therefore not
            // told here.
            m_state.store(CS_CLOSING);
            clearCreatedSession();
            return;
        } catch (DistributedServersException&) {
            closeChannels();
            return;
        } catch (DirectoryExhaustedException&) {
            // There is no point in another try, so the loop ends at once; the failure is counted
            // for the log line and onCreateFailed follows below.
            ++failed;
            break;
        } catch (Exception&) {
            log("onCreateSession(): Exception");
            ++failed;
        }
    }
    if (m_state.load() == CS_CLOSING) {
        // A leave landed between tries: the next turn reports the cancel.
        clearCreatedSession();
        return;
    }
    closeChannels();
    if (m_listener)
        m_listener.load()->onCreateFailed();
    log("NOT CONNECTED: Tryed to connect %d times", failed);
}

// Unlike a create, a refused join is not tried again: the listener gets the reason. Only
// CancelJoinException leads to another round, after a wait.
void SessionCommunicator::onJoinSession()
{
    passwordSupplied = false;
    for (;;) {
        try {
            prepareServerAddress(0);
            connectToServer(false);
            log("onJoinSession(): CONNECTED");
            if (m_listener)
                m_listener.load()->onSessionJoined();
            return;
        } catch (ServerConnector::JoinFailedException& e) {
            log("onJoinSession(): ServerConnector::JoinFailedException: %d:%s", e.reasonCode, e.reason.c_str());
            if (m_listener)
                m_listener.load()->onJoinFailed(e.reasonCode, e.reason.c_str());
            closeChannels();
            return;
        } catch (CancelConnectProcessException&) {
            m_state.store(CS_CLOSING);
            return;
        } catch (CancelJoinException&) {
            // Waits and then goes round again with a fresh address. If a leave or a stop ends the
            // wait, this returns without a report; for a leave, the state is by then CS_CLOSING
            // and run() reports it.
            if (!waitWhile(s_reservedWaitMillis.load(), [this] { return m_state.load() == CS_JOINING; }))
                return;
        } catch (DistributedServersException&) {
            closeChannels();
            return;
        } catch (Exception&) {
            // The directory's give-up lands here too: the user is told instead of left waiting.
            log("onJoinSession(): NOT CONNECTED: Exception");
            closeChannels();
            if (m_listener)
                m_listener.load()->onJoinError();
            return;
        }
    }
}

// Connects what is missing and switches to CS_RELAY. A first connect opens both channels, a
// reconnect only those without a socket, so a channel that survived the outage keeps its
// connection. Every failure is logged and passed on; the caller decides about another try.
void SessionCommunicator::connectToServer(bool reconnecting)
{
    // The state this connect was started for. The exchange at the end succeeds only if it is still
    // the same, which is how a leave made meanwhile is found.
    int from = m_state.load();
    const ProxyInfo& proxy = currentConfiguration;
    connector.logger = logger;
    connector.partyId = partyId;
    connector.sessionKey = sessionKey;
    connector.sessionPassword = m_sessionPassword;
    connector.screenName = screenName;
    connector.invisible = false;
    connector.applicationId = applicationId;
    connector.connectTime = establishmentTimeout;
    connector.tunnelUrl = tunnelUrl;
    connector.proxyType = proxy.type;
    connector.proxyHost = proxy.host;
    connector.proxyPort = proxy.port;
    connector.proxyUser = proxy.user;
    connector.proxyPassword = proxy.password;
    connector.proxyDomain = proxy.domain;
    checkCancelConnect();
    // The proxy password is shown only as "-" when empty or "***" when set.
    log("Try connect to: %s:%d via %s:%d %d [%s:%s/%s]", serverHost.c_str(), serverPort, proxy.host.c_str(),
        proxy.port, proxy.type, proxy.user.c_str(), proxy.password.isEmpty() ? "-" : "***", proxy.domain.c_str());
    try {
        bool control = !reconnecting || !controlChannel.isConnected();
        bool screen = !reconnecting || !screenChannel.isConnected();
        connector.connect(serverHost.c_str(), serverPort, sessionId, reconnecting, control, screen);
        if (m_listener)
            m_listener.load()->onTestingConnectionCompleted();
        partyId = connector.partyId;
        controlChannel.logger = logger;
        screenChannel.logger = logger;
        if (control) {
            controlChannel.attachSocket(connector.controlSocket.getDescriptor(), connector.controlKey, reconnecting);
            // The channel owns the descriptor now. Setting the connector's to 0, which means no
            // socket, keeps connector.closeSockets() from closing a connection the channel is
            // using.
            connector.controlSocket.setDescriptor(0);
        }
        if (screen) {
            screenChannel.attachSocket(connector.screenSocket.getDescriptor(), connector.screenKey, reconnecting);
            connector.screenSocket.setDescriptor(0);
        }
        // A leave that landed while connecting wins over the connect.
        if (!m_state.compare_exchange_strong(from, CS_RELAY)) {
            log("checkCancelConnect(): throw CancelConnectProcessException");
            throw CancelConnectProcessException();
        }
        log("connectToServer(): CONNECTED");
    } catch (ServerConnector::JoinFailedException& e) {
        log("connectToServer(): NOT CONNECTED: ServerConnector::JoinFailedException: %d:%s", e.reasonCode,
            e.reason.c_str());
        throw;
    } catch (CancelConnectProcessException&) {
        log("connectToServer(): NOT CONNECTED: CancelConnectProcessException");
        throw;
    } catch (Exception&) {
        log("connectToServer(): NOT CONNECTED: Exception. Try next connection configuration");
        throw;
    }
}

// Sends waiting output of both channels; true while either has more. blamed is set before each
// flush, so that when one throws, doRelay knows which connection was lost.
bool SessionCommunicator::flushTurn(SessionChannel*& blamed)
{
    blamed = &controlChannel;
    bool pending = controlChannel.flush();
    blamed = &screenChannel;
    // The SCREEN flush stands first in the expression because || would otherwise skip it whenever
    // CONTROL has output pending. At most one frame per turn keeps a long row of pictures from
    // holding up CONTROL.
    return screenChannel.flush(1) || pending;
}

// Each turn waits for input, reads CONTROL, then SCREEN, then flushes and checks the time limits.
// It returns when the state is neither relaying nor leaving, on a stop request, or after a
// failure, which is turned into a new state for run(). A reconnect comes back in here from the
// start.
void SessionCommunicator::doRelay()
{
    SocketGroup& group = m_relayGroup;
    // The group may still hold the sockets of an earlier relay. The descriptors are read once,
    // which is enough because sockets are attached only between relays, on this same thread.
    group.clear();
    const int control = controlChannel.socket.getDescriptor(), screen = screenChannel.socket.getDescriptor();
    // A descriptor beyond the select set cannot be watched: such a channel is asked every turn.
    const bool controlWatched = group.add(control), screenWatched = group.add(screen);
    int wait = relayWaitMillis;
    SessionChannel* blamed = &screenChannel;
    restartIdleTimers();
    // While the relay runs, whoever queues a packet writes it: the relay is woken only for what a
    // socket did not take. Off again on every way out, before a lost channel is handled.
    struct DirectSends {
        SessionChannel* channels[2];
        explicit DirectSends(SessionChannel* a, SessionChannel* b) : channels{a, b}
        {
            for (SessionChannel* c : channels)
                c->setDirectSends(true);
        }
        ~DirectSends() { off(); }
        void off()
        {
            for (SessionChannel* c : channels)
                c->setDirectSends(false);
        }
    } direct(&controlChannel, &screenChannel);
    try {
        for (int state = m_state.load(); (state == CS_RELAY || state == CS_LEAVING_SESSION) && !isStopRequested();
             state = m_state.load()) {
            group.setTimeout(wait);
            // When nothing arrived, only the reads are left out: the flush and the time check
            // below run every turn.
            if (group.select() > 0) {
                // A channel whose socket has nothing for us is not asked: a read could only find
                // nothing, and what comes meanwhile ends the next select at once.
                blamed = &controlChannel;
                for (int i = 0; i < READS_PER_TURN && (!controlWatched || group.isReadable(control)); ++i) {
                    std::unique_ptr<QueuedPacket> packet(controlChannel.readPacket());
                    if (!packet)
                        break;
                    // A fault in a handler is CONTROL's, so blamed stays until it has run.
                    onControlData(packet.get());
                    // A handler such as that of YOU_HAVE_LEFT has closed the channel and emptied
                    // its queue. The packet is then deleted here instead of being queued on a
                    // closed channel.
                    if (!controlChannel.isConnected())
                        break;
                    controlChannel.pushIncoming(packet.release());
                    restartIdleTimer(0);
                }
                // A CONTROL handler may have changed the state; SCREEN is not read after the
                // session was closed.
                state = m_state.load();
                if (state != CS_RELAY && state != CS_LEAVING_SESSION)
                    break;
                blamed = &screenChannel;
                for (int i = 0; i < READS_PER_TURN && (!screenWatched || group.isReadable(screen)); ++i) {
                    std::unique_ptr<QueuedPacket> packet(screenChannel.readPacket());
                    if (!packet)
                        break;
                    onScreenData(packet.get());
                    screenChannel.pushIncoming(packet.release());
                    restartIdleTimer(1);
                }
            }
            // With output still pending the next select gets a timeout of 0, so the loop comes
            // straight back to writing; otherwise it may wait relayWaitMillis for input.
            wait = flushTurn(blamed) ? 0 : relayWaitMillis;
            checkExpireTime(blamed);
        }
    } catch (Exception&) {
        direct.off();
        log("doRelay(): Exception");
        // The exchange tells a lost connection from an expected end. From CS_RELAY it starts a
        // reconnect; if it fails, state holds the real one. During a leave the closed connection
        // counts as the leave's completion. In other states nothing is changed, and run() goes on
        // from the state it finds.
        int state = CS_RELAY;
        if (m_state.compare_exchange_strong(state, CS_RECONNECTING)) {
            log("doRelay(): Exception - CS_RELAY state");
            m_lostInRelay = true;
            // CONTROL's queue outlives the outage: chat typed meanwhile goes after the reconnect.
            if (blamed == &controlChannel)
                controlChannel.disconnect();
            else
                blamed->close();
            if (m_listener)
                m_listener.load()->onConnectionLost();
        } else if (state == CS_LEAVING_SESSION) {
            log("doRelay(): Exception - CS_LEAVING_SESSION state");
            closeChannels();
            reportLeft();
        } else if (state == CS_IDLE) {
            log("doRelay(): Exception - CS_IDLE state");
        } else {
            log("doRelay(): Exception - %d state", state);
        }
    }
}

// ---- CONTROL messages ----

void SessionCommunicator::sendControl(const char* payload, int length)
{
    sendControl(new QueuedPacket(payload, length));
}

void SessionCommunicator::sendControl(QueuedPacket* packet)
{
    // Recorded before enqueue, which takes ownership: the packet may be sent and deleted by the
    // time enqueue returns.
    recorder.load()->onControlData(packet->data.data(), packet->data.size(), 0);
    controlChannel.enqueue(packet);
}

void SessionCommunicator::sendControlId(uint8_t type, int id)
{
    // An id of 42 makes four bytes: the type, '4', '2' and the closing zero. length() counts the
    // first three, hence the + 1.
    String payload;
    payload.append((char)type);
    payload.append(String::fromInt(id));
    // The id text ends with its zero byte.
    sendControl(payload.c_str(), payload.length() + 1);
}

// Returns the state the leave found: CS_RELAY after a regular leave, or the state that kept it
// from happening. The leave message is queued in either case.
int SessionCommunicator::sendLeaveSession()
{
    log("sendLeaveSession");
    // Leaving before the leave goes out: the server closes the connection as soon as it has the
    // leave, and a close the relay sees while still relaying would be taken for a lost connection
    // and reconnected.
    int from = CS_RELAY;
    // A lost channel got in first: the leave then cancels the reconnect instead of vanishing.
    if (!m_state.compare_exchange_strong(from, CS_LEAVING_SESSION) && from == CS_RECONNECTING)
        m_state.compare_exchange_strong(from, CS_CLOSING);
    const char leave = LEAVE;
    sendControl(&leave, 1);
    return from;
}

// Only asks for the end and leaves m_state alone, so the relay goes on; an arriving SESSION_ENDED
// is what makes this side leave.
void SessionCommunicator::closeSession()
{
    log("closeSession");
    const char end = END_SESSION;
    sendControl(&end, 1);
}

void SessionCommunicator::disconnectViewer(int viewerId)
{
    log("disconnectViewer, viewer_id: %d", viewerId);
    sendControlId(DISCONNECT_VIEWER, viewerId);
}

// The local flag changes at once, without waiting for an answer; the same message arriving from
// the other side sets it too, in onControlData.
void SessionCommunicator::sendLockSession()
{
    const char lock = LOCK_SESSION;
    sendControl(&lock, 1);
    sessionLocked = true;
}

void SessionCommunicator::sendUnlockSession()
{
    const char unlock = UNLOCK_SESSION;
    sendControl(&unlock, 1);
    sessionLocked = false;
}

void SessionCommunicator::sendOrganizerHello()
{
    const char hello = ORGANIZER_HELLO;
    sendControl(&hello, 1);
}

void SessionCommunicator::sendSetOrganizer(int participantId)
{
    sendControlId(ORGANIZER_ROLE, participantId);
}

void SessionCommunicator::sendSetPresenter(int participantId)
{
    sendControlId(SET_PRESENTER, participantId);
}

void SessionCommunicator::sendReleasePresenter()
{
    const char type = RELEASE_PRESENTER;
    sendControl(&type, 1);
}

void SessionCommunicator::sendPresenterReleased()
{
    const char type = PRESENTER_RELEASED;
    sendControl(&type, 1);
}

void SessionCommunicator::sendPresenterStarted()
{
    const char type = PRESENTER_STARTED;
    sendControl(&type, 1);
}

// Called on a consumer's thread; waits at most the channel's takeWaitMillis. A result of 0 means
// that nothing came or that the packet was empty, and out is empty in both cases. The packet is
// deleted here once its bytes are copied.
int SessionCommunicator::receive(SessionChannel& channel, ByteArray& out)
{
    out.setSize(0);
    QueuedPacket* packet = channel.takeIncoming();
    if (!packet)
        return 0;
    int length = packet->data.size();
    if (length > 0)
        out.setRange(0, packet->data.data(), length);
    delete packet;
    return length;
}

int SessionCommunicator::receiveControlPacket(ByteArray& out)
{
    return receive(controlChannel, out);
}

int SessionCommunicator::receiveScreenPacket(ByteArray& out)
{
    return receive(screenChannel, out);
}

// After the type come one flag byte, of which the top bit is used, and then the id, the name and
// the rights, each ended by a zero byte. In a message of one byte at starts at the end, so the id
// is 0 and the texts are empty. The caller has made sure of a non-empty message and a listener.
void SessionCommunicator::onParticipantMessage(const char* data, int length)
{
    int at = 1;
    bool flag = length > 1 && ((unsigned char)data[1] & 0x80) != 0;
    at = length > 1 ? 2 : length;
    int id = numberOrZero(field(data, length, at));
    QString name = fromHexUnicode(field(data, length, at));
    String rights = field(data, length, at);
    // Missing rights are passed as null, not as an empty text. The pointer is into a local string,
    // so it holds only during the listener's call.
    const char* rightsText = rights.isEmpty() ? nullptr : rights.c_str();
    switch ((uint8_t)data[0]) {
    case PARTICIPANT_JOINED:
        m_listener.load()->onParticipantJoined(name, id, flag, rightsText);
        recorder.load()->onParticipantCountChanged(1);
        break;
    case PARTICIPANT_LEFT:
        // Before the departure is reported, so no file of that participant stays queued.
        cancelTransfers(id, FILE_PARTICIPANT_LEFT);
        m_listener.load()->onParticipantLeft(name, id, flag);
        recorder.load()->onParticipantCountChanged(-1);
        break;
    case PARTICIPANT_CHANGED:
        m_listener.load()->onParticipantChanged(name, id, flag);
        break;
    default:
        m_listener.load()->onParticipantInfo(name, id, flag, rightsText);
        break;
    }
}

void SessionCommunicator::onRoleMessage(const char* data, int length)
{
    int flags = length > 1 ? (unsigned char)data[1] : 0;
    int at = length > 1 ? 2 : length;
    int value = numberOrZero(field(data, length, at));
    switch ((uint8_t)data[0]) {
    case ORGANIZER_IS:
        organizerId = value;
        m_listener.load()->onOrganizerInfo(value, (flags & 1) != 0);
        break;
    case PRESENTER_IS:
        presenterId = value;
        m_listener.load()->onPresenterInfo(value, (flags & 1) != 0);
        break;
    default:
        // Bit 2 wins over bit 1: flags 3 and 2 both give 2, 1 gives 1 and 0 gives 0.
        m_listener.load()->onTimeLimit((flags & 2) ? 2 : (flags & 1), value);
        break;
    }
}

// Runs on the communicator thread, before the packet is queued for the consumer, and may change
// the packet, which stays the caller's. A ping is answered even without a listener; everything
// after that check may use the listener without testing it again.
void SessionCommunicator::onControlData(QueuedPacket* packet)
{
    int length = packet->data.size();
    char* data = packet->data.data();
    if (length == 0) {
        log("onControlData(): EMPTY CONTROL DATA RECEIVED!\n");
        return;
    }
    recorder.load()->onControlData(data, length, 0);
    if ((uint8_t)data[0] == REQ_CONTROL_PING) {
        // Answered in place: the channel thread sees the pong too.
        data[0] = (char)RESP_CONTROL_PONG;
        // The payload is copied into a new packet, so the reply carries back the bytes that came
        // with the ping while this one goes on to the incoming queue.
        sendControl(data, length);
        log("onControlData(): REQ_CONTROL_PING -> REQ_CONTROL_PONG: %s", String(data + 1, length - 1).c_str());
        return;
    }
    if (!m_listener)
        return;
    switch ((uint8_t)data[0]) {
    case RESP_CONTROL_PONG:
        log("onControlData(): RESP_CONTROL_PONG received: %s", String(data + 1, length - 1).c_str());
        break;
    case YOU_HAVE_LEFT:
        // Closed before the report, so the listener hears of the leave when the state is already
        // CS_IDLE. doRelay notices the closed channel and stops reading.
        closeChannels();
        reportLeft();
        break;
    case SESSION_ENDED:
        // Moves the state to CS_LEAVING_SESSION before the listener is told, so a connection
        // closed from the other side is then taken as the end of the leave and not as a loss to
        // reconnect.
        sendLeaveSession();
        m_listener.load()->onSessionEnded();
        break;
    case LOCK_SESSION:
        sessionLocked = true;
        break;
    case UNLOCK_SESSION:
        sessionLocked = false;
        break;
    case DISCONNECT_VIEWER:
        m_listener.load()->onDisconnectRequested();
        sendLeaveSession();
        break;
    case EXTENDED_CONTROL:
        onExtendedControlData(data, length);
        break;
    case PARTICIPANT_JOINED:
    case PARTICIPANT_LEFT:
    case PARTICIPANT_CHANGED:
    case PARTICIPANT_INFO:
        onParticipantMessage(data, length);
        break;
    case ORGANIZER_IS:
    case PRESENTER_IS:
    case TIME_LIMIT:
        onRoleMessage(data, length);
        break;
    case ORGANIZER_ROLE:
        organizer = true;
        m_listener.load()->onBecomeOrganizer();
        break;
    case RELEASE_PRESENTER:
        m_listener.load()->onReleasePresenter();
        break;
    case PRESENTER_RELEASED:
        m_listener.load()->onPresenterReleased();
        break;
    case SET_PRESENTER:
        m_listener.load()->onSetPresenter();
        break;
    case PRESENTER_STARTED:
        m_listener.load()->onPresenterStarted();
        break;
    case PRESENTER_SWITCH_ABORTED:
        m_listener.load()->onPresenterSwitchAborted();
        break;
    default:
        break;
    }
}
