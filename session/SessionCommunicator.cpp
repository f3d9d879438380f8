#include "SessionCommunicator.h"

#include "SecureWebClient.h"

#include "base/MonotonicClock.h"
#include "base/SocketGroup.h"
#include "base/XMLItem.h"

#include <cstdarg>
#include <cstring>
#include <memory>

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

void addChild(XMLItem& parent, const char* name, const char* text)
{
    parent.children.add(new XMLItem(name, text));
}

QString cleanKey(const QString& key)
{
    QString out = key.trimmed();
    out.remove(QLatin1Char('-'));
    return out;
}

// A field of a received message: up to a zero byte or the end of the packet; at moves past the zero.
String field(const char* data, int length, int& at)
{
    int start = at;
    while (at < length && data[at] != 0)
        ++at;
    String text(data + start, at - start);
    if (at < length)
        ++at;
    return text;
}

// Decimal digits; 0 when none.
int number(const String& text)
{
    return text.isEmpty() ? 0 : text.toInt();
}

} // namespace

SessionCommunicator::SessionCommunicator()
    : showParticipants(true), logger(nullptr), recorder(nullptr), timeScale(1.0), sessionLocked(false),
      organizer(false), partyId(0), presenterId(0), organizerId(0), passwordSupplied(false), sessionId(0),
      maxSessionTime(0), maxIdleTime(0), maxReconnectTime(120), establishmentTimeout(40), serverPort(0),
      m_state(CS_IDLE), m_listener(nullptr), m_strictKey(false), m_serverUrlIndex(-1)
{
    recorder = &m_nullRecorder;
    screenSize = [](int& width, int& height) { width = height = 0; };
    reset();
}

SessionCommunicator::~SessionCommunicator()
{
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
    double value = ms * timeScale;
    return value < 1 ? 1 : (int)value;
}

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
    m_state.store(CS_CREATING);
}

void SessionCommunicator::joinSession(const QString& key, const QString& password, const QString& name)
{
    log("joinSession");
    reset();
    sessionKey = cleanKey(key);
    m_sessionPassword = password;
    screenName = name;
    m_state.store(CS_JOINING);
}

void SessionCommunicator::leaveSession()
{
    int from = m_state.load();
    for (;;) {
        if (from == CS_CREATING || from == CS_JOINING || from == CS_RECONNECTING) {
            if (m_state.compare_exchange_weak(from, CS_CLOSING)) {
                log("sendLeaveSession");
                const char leave = LEAVE;
                sendControl(&leave, 1);
                return;
            }
        } else if (from == CS_RELAY) {
            sendLeaveSession();
            return;
        } else {
            return;
        }
    }
}

void SessionCommunicator::clearServerUrls()
{
    m_serverUrls.removeAll();
    m_serverUrlIndex = -1;
    currentServerUrl.clear();
}

void SessionCommunicator::addServerUrl(const char* url)
{
    m_serverUrls.add(String(url));
}

void SessionCommunicator::nextServerUrl()
{
    currentServerUrl.clear();
    ++m_serverUrlIndex;
    if (m_serverUrlIndex >= 0 && m_serverUrlIndex < m_serverUrls.size())
        currentServerUrl = m_serverUrls[m_serverUrlIndex];
}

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
                onCreateSession();
                break;
            case CS_JOINING:
                onJoinSession();
                break;
            case CS_CLOSING:
                closeChannels();
                if (m_listener)
                    m_listener->onConnectCancelled();
                break;
            default:
                // Idle, and reconnecting until the keep-alive work brings the reconnect loop.
                Thread::sleep((uint64_t)scaled(TURN_MILLIS));
                break;
            }
            continue;
        } catch (Exception&) {
            log("SessionCommunicator::run(): Exception");
        } catch (...) {
            log("SessionCommunicator::run(): Unknown C Exception");
        }
        closeChannels();
        // A create or join that ends here would otherwise leave the user waiting for ever.
        if (m_listener && state == CS_CREATING)
            m_listener->onCreateFailed();
        else if (m_listener && state == CS_JOINING)
            m_listener->onJoinError();
    }
    log("SessionCommunicator::run(): End thread");
    closeChannels();
}

void SessionCommunicator::closeChannels()
{
    controlChannel.close();
    screenChannel.close();
    connector.closeSockets();
    m_state.store(CS_IDLE);
}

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
    while (m_state.load() == CS_CREATING && failed < MAX_CREATE_TRIES) {
        try {
            prepareServerAddress(failed);
            connectToServer(false);
            log("Session CREATED.");
            sendOrganizerHello();
            if (m_listener)
                m_listener->onSessionCreated(toCString(sessionKey).c_str(), maxSessionTime, maxIdleTime);
            return;
        } catch (ServerConnector::JoinFailedException& e) {
            log("onCreateSession(): ServerConnector::JoinFailedException: %d:%s", e.reasonCode, e.reason.c_str());
            ++failed;
        } catch (CancelConnectProcessException&) {
            m_state.store(CS_CLOSING);
            clearCreatedSession();
            return;
        } catch (DistributedServersException&) {
            closeChannels();
            return;
        } catch (DirectoryExhaustedException&) {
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
        m_listener->onCreateFailed();
    log("NOT CONNECTED: Tryed to connect %d times", failed);
}

void SessionCommunicator::onJoinSession()
{
    passwordSupplied = false;
    for (;;) {
        try {
            prepareServerAddress(0);
            connectToServer(false);
            log("onJoinSession(): CONNECTED");
            if (m_listener)
                m_listener->onSessionJoined();
            return;
        } catch (ServerConnector::JoinFailedException& e) {
            log("onJoinSession(): ServerConnector::JoinFailedException: %d:%s", e.reasonCode, e.reason.c_str());
            if (m_listener)
                m_listener->onJoinFailed(e.reasonCode, e.reason.c_str());
            closeChannels();
            return;
        } catch (CancelConnectProcessException&) {
            m_state.store(CS_CLOSING);
            return;
        } catch (CancelJoinException&) {
            if (!waitWhile(RESERVED_WAIT_MILLIS, [this] { return m_state.load() == CS_JOINING; }))
                return;
        } catch (DistributedServersException&) {
            closeChannels();
            return;
        } catch (Exception&) {
            // The directory's give-up lands here too: the user is told instead of left waiting.
            log("onJoinSession(): NOT CONNECTED: Exception");
            closeChannels();
            if (m_listener)
                m_listener->onJoinError();
            return;
        }
    }
}

void SessionCommunicator::proxyLog(const char* url)
{
    const ProxyInfo& proxy = currentConfiguration;
    log("Trying %s proxy: %s:%d %d [%s:%s/%s]", url, proxy.host.c_str(), proxy.port, proxy.type, proxy.user.c_str(),
        proxy.password.isEmpty() ? "-" : "***", proxy.domain.c_str());
}

void SessionCommunicator::connectToServer(bool reconnecting)
{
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
    log("Try connect to: %s:%d via %s:%d %d [%s:%s/%s]", serverHost.c_str(), serverPort, proxy.host.c_str(),
        proxy.port, proxy.type, proxy.user.c_str(), proxy.password.isEmpty() ? "-" : "***", proxy.domain.c_str());
    try {
        bool control = !reconnecting || !controlChannel.isConnected();
        bool screen = !reconnecting || !screenChannel.isConnected();
        connector.connect(serverHost.c_str(), serverPort, sessionId, reconnecting, control, screen);
        if (m_listener)
            m_listener->onTestingConnectionCompleted();
        partyId = connector.partyId;
        controlChannel.logger = logger;
        screenChannel.logger = logger;
        if (control) {
            controlChannel.attachSocket(connector.controlSocket.getDescriptor(), connector.controlKey, reconnecting);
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

void SessionCommunicator::doRelay()
{
    SocketGroup group;
    group.add(controlChannel.socket.getDescriptor());
    group.add(screenChannel.socket.getDescriptor());
    int wait = RELAY_WAIT_MILLIS;
    SessionChannel* blamed = &screenChannel;
    try {
        for (int state = m_state.load(); (state == CS_RELAY || state == CS_LEAVING_SESSION) && !isStopRequested();
             state = m_state.load()) {
            group.setTimeout(wait);
            if (group.select() > 0) {
                blamed = &controlChannel;
                for (int i = 0; i < READS_PER_TURN; ++i) {
                    std::unique_ptr<QueuedPacket> packet(controlChannel.readPacket());
                    if (!packet)
                        break;
                    // A fault in a handler is CONTROL's, so blamed stays until it has run.
                    onControlData(packet.get());
                    if (!controlChannel.isConnected())
                        break;
                    controlChannel.pushIncoming(packet.release());
                }
                state = m_state.load();
                if (state != CS_RELAY && state != CS_LEAVING_SESSION)
                    break;
                blamed = &screenChannel;
                for (int i = 0; i < READS_PER_TURN; ++i) {
                    QueuedPacket* packet = screenChannel.readPacket();
                    if (!packet)
                        break;
                    if (packet->data.size() > 0)
                        recorder->onScreenData(packet->data.data(), packet->data.size(), 0);
                    screenChannel.pushIncoming(packet);
                }
            }
            blamed = &controlChannel;
            bool pending = controlChannel.flush();
            blamed = &screenChannel;
            pending = screenChannel.flush() || pending;
            wait = pending ? 0 : RELAY_WAIT_MILLIS;
        }
    } catch (Exception&) {
        log("doRelay(): Exception");
        int state = CS_RELAY;
        if (m_state.compare_exchange_strong(state, CS_RECONNECTING)) {
            log("doRelay(): Exception - CS_RELAY state");
            blamed->close();
            if (m_listener)
                m_listener->onConnectionLost();
        } else if (state == CS_LEAVING_SESSION) {
            log("doRelay(): Exception - CS_LEAVING_SESSION state");
            closeChannels();
            if (m_listener)
                m_listener->onSessionLeft();
        } else if (state == CS_IDLE) {
            log("doRelay(): Exception - CS_IDLE state");
        } else {
            log("doRelay(): Exception - %d state", state);
        }
    }
}

void SessionCommunicator::clearCreatedSession()
{
    if (currentServerUrl.isEmpty())
        return;
    try {
        SecureWebClient client;
        client.setUid(toHexUnicode(m_user).c_str());
        client.setKeyText(toCString(m_passwordDigest).c_str());
        const ProxyInfo& proxy = currentConfiguration;
        client.setProxy(proxy.host.c_str(), proxy.port, proxy.type, proxy.user.c_str(), proxy.password.c_str(),
                        proxy.domain.c_str());
        client.setUrl(currentServerUrl.c_str());
        XMLItem request, reply;
        addChild(request, "cmd", "CLEAR_SESSION");
        addChild(request, "protocol_version", "4.0");
        addChild(request, "application_id", applicationId.c_str());
        addChild(request, "session_id", String::fromInt(sessionId).c_str());
        proxyLog(currentServerUrl.c_str());
        client.postXml(request, reply);
        log("clearCreatedSession(): SUCCESS");
    } catch (Exception&) {
        log("clearCreatedSession(): FAILED");
    }
}

void SessionCommunicator::fillRequest(XMLItem& request, int retry)
{
    bool create = m_state.load() == CS_CREATING;
    addChild(request, "cmd", retry > 0 ? "GET_ANOTHER_SERVER" : create ? "CREATE_SESSION" : "JOIN_SESSION");
    addChild(request, "protocol_version", "4.0");
    addChild(request, "application_id", applicationId.c_str());
    if (create)
        addChild(request, "username", toHexUnicode(m_user).c_str());
    addChild(request, "session_key", toHexUnicode(sessionKey).c_str());
    if (create) {
        addChild(request, "session_password", toHexUnicode(m_sessionPassword).c_str());
        addChild(request, "strict_key", m_strictKey ? "yes" : "no");
        addChild(request, "show_participants", showParticipants ? "1" : "0");
        addChild(request, "screen_name", toHexUnicode(screenName).c_str());
        addChild(request, "group", toHexUnicode(m_group).c_str());
        int width = 0, height = 0;
        screenSize(width, height);
        addChild(request, "screen_width", String::fromInt(width).c_str());
        addChild(request, "screen_height", String::fromInt(height).c_str());
    }
    if (retry > 0) {
        const ProxyInfo& proxy = currentConfiguration;
        addChild(request, "retry_number", String::fromInt(retry).c_str());
        addChild(request, "failed_server", String().sprintf("%s:%d", serverHost.c_str(), serverPort).c_str());
        addChild(request, "proxy_info",
                 String().sprintf("%s:%d %d", proxy.host.c_str(), proxy.port, proxy.type).c_str());
        const char* authentication = !proxy.domain.isEmpty() ? "NTLM"
                                     : !proxy.user.isEmpty() ? "Basic or Digest"
                                                             : "no authentication";
        addChild(request, "proxy_authentication", authentication);
    }
}

void SessionCommunicator::readReply(const XMLItem& reply)
{
    int id = number(reply.child("session_id").text);
    if (id != 0)
        sessionId = id;
    const String& key = reply.child("session_key").text;
    if (!key.isEmpty())
        sessionKey = QString::fromLatin1(key.c_str());
    struct Limit {
        const char* name;
        int* value;
    } limits[] = {{"max_session_time", &maxSessionTime},
                  {"max_session_idle_time", &maxIdleTime},
                  {"max_reconnect_time", &maxReconnectTime},
                  {"session_establishment_timeout", &establishmentTimeout}};
    for (const Limit& limit : limits) {
        const String& text = reply.child(limit.name).text;
        if (!text.isEmpty())
            *limit.value = text.toInt();
    }
    const XMLItem& info = reply.child("server_info");
    serverHost = info.child("host").text;
    serverPort = number(info.child("port").text);
}

void SessionCommunicator::prepareServerAddress(int retry)
{
    checkCancelConnect();
    m_serverUrlIndex = -1;
    nextServerUrl();
    if (currentServerUrl.isEmpty()) {
        log("Empty server URL. Stop session creation.");
        throw CancelConnectProcessException();
    }
    log("Get Session Server address retry: %d from %s", retry, currentServerUrl.c_str());
    int state = m_state.load();
    if (state != CS_CREATING && state != CS_JOINING) {
        log("prepareServerAddress(): Invalid state: %d", state);
        m_state.store(CS_IDLE);
        return;
    }
    SecureWebClient client;
    XMLItem request, reply;
    fillRequest(request, retry);
    if (state == CS_CREATING) {
        client.setUid(toHexUnicode(m_user).c_str());
        client.setKeyText(toCString(m_passwordDigest).c_str());
    }
    checkCancelConnect();
    proxyLog(currentServerUrl.c_str());
    const ProxyInfo& proxy = currentConfiguration;
    client.setProxy(proxy.host.c_str(), proxy.port, proxy.type, proxy.user.c_str(), proxy.password.c_str(),
                    proxy.domain.c_str());
    client.setUrl(currentServerUrl.c_str());
    try {
        client.postXml(request, reply);
    } catch (Exception&) {
        // The walk over further URLs and configurations comes with the directory work.
        log("prepareServerAddress(): Exception");
        throw DirectoryExhaustedException();
    }
    if (reply.findChild("err_code") < 0) {
        if (m_listener)
            m_listener->onStartError(6);
        throw DistributedServersException();
    }
    if (m_listener)
        m_listener->onTestingConnectionCompleted();
    int code = reply.child("err_code").text.toInt();
    if (code == 4) {
        String session = reply.child("session").toText(-1, true);
        if (m_listener)
            m_listener->onSessionReserved(session.c_str());
        log("Session is reserved. Waiting for the presenter.");
        throw CancelJoinException();
    }
    if (code != -1) {
        log("Distributed servers error: %d %s", code, reply.child("reason").text.c_str());
        if (m_listener)
            m_listener->onStartError(code);
        throw DistributedServersException();
    }
    readReply(reply);
    if (serverHost.isEmpty() || serverPort == 0) {
        log("Server information is incorrect: %s:%d", serverHost.c_str(), serverPort);
        throw CancelConnectProcessException();
    }
    const String& url = reply.child("server_info").child("tcp_http_url").text;
    if (!url.isEmpty())
        tunnelUrl = url;
    log("Server Info: %s:%d %s", serverHost.c_str(), serverPort, tunnelUrl.c_str());
    checkCancelConnect();
}

// ---- CONTROL messages ----

void SessionCommunicator::sendControl(const char* payload, int length)
{
    recorder->onControlData(payload, length, 0);
    controlChannel.enqueue(new QueuedPacket(payload, length));
}

void SessionCommunicator::sendControlId(uint8_t type, int id)
{
    String payload;
    payload.append((char)type);
    payload.append(String::fromInt(id));
    // The id text ends with its zero byte.
    sendControl(payload.c_str(), payload.length() + 1);
}

void SessionCommunicator::sendLeaveSession()
{
    log("sendLeaveSession");
    const char leave = LEAVE;
    sendControl(&leave, 1);
    int from = CS_RELAY;
    if (m_state.compare_exchange_strong(from, CS_LEAVING_SESSION))
        return;
    // A lost channel got in first: the leave now cancels the reconnect instead of vanishing.
    if (from == CS_RECONNECTING)
        m_state.compare_exchange_strong(from, CS_CLOSING);
}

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

void SessionCommunicator::onParticipantMessage(const char* data, int length)
{
    int at = 1;
    bool flag = length > 1 && ((unsigned char)data[1] & 0x80) != 0;
    at = length > 1 ? 2 : length;
    int id = number(field(data, length, at));
    QString name = fromHexUnicode(field(data, length, at));
    String rights = field(data, length, at);
    const char* rightsText = rights.isEmpty() ? nullptr : rights.c_str();
    switch ((uint8_t)data[0]) {
    case PARTICIPANT_JOINED:
        m_listener->onParticipantJoined(name, id, flag, rightsText);
        recorder->onParticipantCountChanged(1);
        break;
    case PARTICIPANT_LEFT:
        m_listener->onParticipantLeft(name, id, flag);
        recorder->onParticipantCountChanged(-1);
        break;
    case PARTICIPANT_CHANGED:
        m_listener->onParticipantChanged(name, id, flag);
        break;
    default:
        m_listener->onParticipantInfo(name, id, flag, rightsText);
        break;
    }
}

void SessionCommunicator::onRoleMessage(const char* data, int length)
{
    int flags = length > 1 ? (unsigned char)data[1] : 0;
    int at = length > 1 ? 2 : length;
    int value = number(field(data, length, at));
    switch ((uint8_t)data[0]) {
    case ORGANIZER_IS:
        organizerId = value;
        m_listener->onOrganizerInfo(value, (flags & 1) != 0);
        break;
    case PRESENTER_IS:
        presenterId = value;
        m_listener->onPresenterInfo(value, (flags & 1) != 0);
        break;
    default:
        m_listener->onTimeLimit((flags & 2) ? 2 : (flags & 1), value);
        break;
    }
}

void SessionCommunicator::onControlData(QueuedPacket* packet)
{
    int length = packet->data.size();
    const char* data = packet->data.data();
    if (length == 0) {
        log("onControlData(): EMPTY CONTROL DATA RECEIVED!\n");
        return;
    }
    recorder->onControlData(data, length, 0);
    if (!m_listener)
        return;
    switch ((uint8_t)data[0]) {
    case RESP_CONTROL_PONG:
        log("onControlData(): pong");
        break;
    case YOU_HAVE_LEFT:
        closeChannels();
        m_listener->onSessionLeft();
        break;
    case SESSION_ENDED:
        sendLeaveSession();
        m_listener->onSessionEnded();
        break;
    case LOCK_SESSION:
        sessionLocked = true;
        break;
    case UNLOCK_SESSION:
        sessionLocked = false;
        break;
    case DISCONNECT_VIEWER:
        m_listener->onDisconnectRequested();
        sendLeaveSession();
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
        m_listener->onBecomeOrganizer();
        break;
    case RELEASE_PRESENTER:
        m_listener->onReleasePresenter();
        break;
    case PRESENTER_RELEASED:
        m_listener->onPresenterReleased();
        break;
    case SET_PRESENTER:
        m_listener->onSetPresenter();
        break;
    case PRESENTER_STARTED:
        m_listener->onPresenterStarted();
        break;
    case PRESENTER_SWITCH_ABORTED:
        m_listener->onPresenterSwitchAborted();
        break;
    default:
        break;
    }
}
