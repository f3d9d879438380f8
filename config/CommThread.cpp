/*
 * Sends web-service and URL requests one after another from a worker thread and hands the answers
 * back. Callers append a WebServiceRequest to the queue; run takes the oldest, and executeRequest
 * tries proxy configurations and the mirror address until tryRequest succeeds or nothing is left.
 * post then gives the request and a result code to the host, and dispatchResponse routes them to
 * the settings store or the requesters. The queue and m_idle are shared under queueMutex. m_paused
 * holds the thread after a lost connection until dispatchResponse has dealt with it.
 */
#include "CommThread.h"

#include "ConfigurationManager.h"
#include "ConnectionConfigurationList.h"
#include "IConfigHost.h"
#include "Profile.h"
#include "ReservationData.h"
#include "SettingsKeys.h"
#include "TextHelpers.h"
#include "WorkingConfiguration.h"

#include "base/Exception.h"
#include "http/ProxyClient.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <memory>

using namespace SettingsKeys;

const char CommThread::REGISTRATION_PATH[] = "/account/en/register_with_client.php";
const char CommThread::UPDATE_MANIFEST_PATH[] = "/4_5/version_linux.xml";

namespace {

// Inside the class a plain tr() would be QObject's, in the "QObject" context.
QString busyText(const char* text)
{
    return QCoreApplication::translate("CommThread", text);
}

// The busy overlay for the length of one attempt.
class BusyScope {
public:
    explicit BusyScope(const QString& text) { IConfigHost::instance().setBusyText(text); }
    // Runs on every way out of an attempt, including continue, return and an exception, so the
    // overlay text cannot be left standing.
    ~BusyScope() { IConfigHost::instance().setBusyText(QString()); }
};

ProxyInfo directConfiguration()
{
    return ProxyInfo(0, "", 0, "", "", "");
}

void addChild(XMLItem& parent, const char* name, const String& text)
{
    parent.children.add(new XMLItem(name, text.c_str()));
}

String flag(bool value)
{
    return value ? "1" : "0";
}

// The three socket-level kinds share their handling and differ in the log line only.
QString socketErrorName(const SocketException& error)
{
    // The handlers catch the base class by reference, so the actual kind has to be found by a cast
    // at run time.
    if (dynamic_cast<const UnknownHostException*>(&error))
        return QStringLiteral("UnknownHostException");
    if (dynamic_cast<const NoRouteToHostException*>(&error))
        return QStringLiteral("NoRouteToHostException");
    return QStringLiteral("SocketException");
}

String bodyText(const XMLItem& element)
{
    return element.toText(0, true);
}

} // namespace

CommThread::CommThread(ConfigurationManager& store, ConnectionConfigurationList& connections)
    : m_store(store), m_connections(connections)
{
}

CommThread::~CommThread()
{
    QMutexLocker hold(&queueMutex);
    // Requests still waiting are freed without an answer, unlike in clearQueue.
    qDeleteAll(queue);
    queue.clear();
}

void CommThread::setTimeout(int seconds)
{
    m_webClient.setTimeout(seconds);
    m_httpClient.setTimeout(seconds);
}

void CommThread::setIntervals(int requestMs, int pausedMs)
{
    m_requestInterval = requestMs;
    m_pausedInterval = pausedMs;
}

void CommThread::log(const QString& line)
{
    IConfigHost::instance().log(line);
}

// --- queue ---------------------------------------------------------------------------------

void CommThread::enqueueXmlRequest(int type, const XMLItem& element, int64_t tag)
{
    enqueueRequest(type, String(), element, tag);
}

void CommThread::enqueueUrlRequest(int type, const String& url, int64_t tag)
{
    auto* request = new WebServiceRequest;
    // A url that is not empty marks the request: tryRequest fetches it with GET instead of posting
    // a body, and handOut does not parse its reply as XML up front.
    request->url = url;
    request->type = type;
    request->tag = tag;
    QMutexLocker hold(&queueMutex);
    queue.append(request);
    wakeIfIdle();
}

void CommThread::enqueueRequest(int type, const String& url, const XMLItem& element, int64_t tag,
                                const QSharedPointer<ReservationData>& reservation)
{
    auto* request = new WebServiceRequest;
    request->url = url;
    request->type = type;
    request->tag = tag;
    request->reservation = reservation;
    // The element is turned into text before the lock is taken. The request then has its own body,
    // so the caller may free the element after the call.
    String text = bodyText(element);
    request->body.setRange(0, text.c_str(), text.length());
    QMutexLocker hold(&queueMutex);
    queue.append(request);
    wakeIfIdle();
}

void CommThread::requeue(const WebServiceRequest& request)
{
    // A copy, because dispatchResponse frees the original when it returns. It joins the end of the
    // queue, behind requests that were already waiting.
    auto* copy = new WebServiceRequest(request);
    QMutexLocker hold(&queueMutex);
    queue.append(copy);
    wakeIfIdle();
}

void CommThread::wakeIfIdle()
{
    // Only the empty-queue sleep is cut short, under the queue's mutex, so no interrupt reaches
    // a request's own waits.
    if (m_idle) {
        // The caller must hold queueMutex. Clearing the flag here means that a second request
        // queued before the thread wakes does not interrupt it again.
        m_idle = false;
        interrupt();
    }
}

void CommThread::clearQueue()
{
    QList<WebServiceRequest*> dropped;
    {
        QMutexLocker hold(&queueMutex);
        // The list is taken over under the lock but answered without it, so a requester may queue
        // something new from its callback. Such a request goes into the emptied queue and is not
        // dropped with the others.
        dropped.swap(queue);
    }
    // Answered, so that no requester waits for ever (Start and Join stay off otherwise).
    for (WebServiceRequest* request : dropped) {
        handOut(*request, WS_RESULT_NO_CONNECTION);
        delete request;
    }
}

int CommThread::queuedCount() const
{
    QMutexLocker hold(&queueMutex);
    return queue.size();
}

// --- the thread ----------------------------------------------------------------------------

void CommThread::run()
{
    try {
        while (!isStopRequested()) {
            // While paused the queue is left alone, so waiting requests do not fail one by one
            // before the user has decided about the connection.
            if (m_paused.load()) {
                Thread::sleep((uint64_t)m_pausedInterval.load());
                continue;
            }
            WebServiceRequest* request = nullptr;
            {
                // The test for an empty queue and the setting of m_idle share one lock. A request
                // queued right after it therefore finds the flag set and wakes the thread.
                QMutexLocker hold(&queueMutex);
                if (!queue.isEmpty())
                    request = queue.takeFirst();
                else
                    m_idle = true;
            }
            if (!request) {
                // Asleep until a request is queued; the bound only covers a wake-up gone astray.
                Thread::sleep(IDLE_SAFETY_MILLIS);
                // A request may arrive when the sleep has just run out but the flag is still set;
                // its interrupt then has no sleep to end. Clearing the flag under the lock and
                // taking the interrupt back keeps it from disturbing the next request.
                QMutexLocker hold(&queueMutex);
                m_idle = false;
                Thread::interrupted();
                continue;
            }
            executeRequest(request);
            Thread::sleep((uint64_t)m_requestInterval.load());
        }
    } catch (ThreadStopException&) {
    }
}

void CommThread::post(WebServiceRequest* request, int result)
{
    // From here on the request belongs to the receiving side, where dispatchResponse deletes it.
    // executeRequest must not touch it after this call and returns right away.
    IConfigHost::instance().postWebServiceResult(request, result);
}

void CommThread::executeRequest(WebServiceRequest* request)
{
    IConfigHost& host = IConfigHost::instance();
    m_connections.rewind();
    ProxyInfo cfg;
    // Type -1 means that no configuration is known yet; it survives only if neither the stored
    // list nor the settings supply one.
    cfg.type = -1;
    if (ProxyInfo* first = m_connections.first())
        cfg = *first;
    bool changed = m_store.takeProxySettingsChanged();
    // The stored configuration comes first, but settings changed since then take its place. If the
    // type is still -1 afterwards, testConnection has to search for a way out.
    if (cfg.isUnassigned() || changed)
        cfg = lastConfigSettings(m_store, -1);

    if (cfg.type == -1) {
        // The starting value stands when testConnection finds no candidate to try, or when its
        // attempts end only in exceptions that set no result.
        int result = WS_RESULT_CREDENTIALS_DECLINED;
        {
            BusyScope busy(busyText("Testing connection..."));
            testConnection(*request, result);
        }
        // The copy for another try is queued by dispatchResponse once the user confirmed.
        if (result == WS_RESULT_NO_CONNECTION)
            m_paused = true;
        // The pause has to be set before the post. dispatchResponse clears it, and if the answer
        // were handled first, a pause set afterwards would never be lifted.
        post(request, result);
        return;
    }

    bool useMirror = false;
    // A socket-level failure: the next stored configuration, then the mirror, then result 1.
    auto nextOrMirror = [&](const char* oldLine) -> bool {
        if (ProxyInfo* next = m_connections.next()) {
            log(oldLine);
            cfg = *next;
            return true;
        }
        if (useMirror)
            return false;
        // cfg stays as it is: the mirror is first tried with the configuration that has just
        // failed, and later failures walk the rewound list again. Only when that list is used up
        // too does the function return false.
        m_connections.rewind();
        useMirror = true;
        return true;
    };
    for (;;) {
        // Tested before each attempt. On exit the request is freed without a result, so no
        // requester is called any more.
        if (host.isExiting()) {
            delete request;
            return;
        }
        // Lives until the end of the loop pass, handlers included, so the text also stands while
        // the user is asked for credentials.
        BusyScope busy(busyText("Processing..."));
        try {
            normaliseConfiguration(cfg);
            tryRequest(cfg, *request, useMirror);
            post(request, WS_RESULT_SUCCESS);
            return;
        } catch (SocketException& error) {
            log(QStringLiteral("CommThread::executeRequest> ") + socketErrorName(error));
            if (nextOrMirror("CommThread::executeRequest> Try another old working configuration"))
                continue;
        } catch (HttpClient::BadResponseException&) {
            log("CommThread::executeRequest> BadResponseException");
            // The stored list is not walked here: the same configuration gets one try on the
            // mirror, and a second bad response ends the request.
            if (!useMirror) {
                useMirror = true;
                continue;
            }
            post(request, WS_RESULT_BAD_RESPONSE);
            return;
        } catch (ProxyClient::ProxyNTLMAuthenticationRequiredException&) {
            log("Proxy requires authentication: NTLM");
            // The new credentials stay in cfg for the next pass. If the proxy refuses them, the
            // same exception comes back and the user is asked again, until the user name is left
            // empty.
            if (askProxyCredentials(cfg, true))
                continue;
            post(request, WS_RESULT_CREDENTIALS_DECLINED);
            return;
        } catch (ProxyClient::ProxyAuthenticationRequiredException&) {
            log("Proxy requires authentication: Basic or Digest");
            if (askProxyCredentials(cfg, false))
                continue;
            post(request, WS_RESULT_PROXY_CREDENTIALS_DECLINED);
            return;
        } catch (ProxyClient::ProxyException&) {
            log("CommThread::executeRequest> ProxyException");
            if (ProxyInfo* next = m_connections.next()) {
                log("CommThread::executeRequest> Try another old working configuration.");
                cfg = *next;
            } else {
                log("CommThread::executeRequest> No other connect configurations. Try direct connection.");
                // With the list used up the proxy is given up altogether and the request goes out
                // directly; the choice of main address or mirror does not change.
                cfg = directConfiguration();
            }
            continue;
        } catch (Exception&) {
            // The same path as for socket errors, but it ends in a result that does not pause the
            // thread, so the rest of the queue goes on.
            if (ProxyInfo* next = m_connections.next()) {
                log("CommThread::executeRequest> Try another old working configuration.");
                cfg = *next;
                continue;
            }
            if (!useMirror) {
                m_connections.rewind();
                useMirror = true;
                continue;
            }
            post(request, WS_RESULT_OTHER_ERROR);
            return;
        }
        // The socket-level kinds end here, on the mirror with nothing left to try.
        m_paused = true;
        post(request, WS_RESULT_NO_CONNECTION);
        return;
    }
}

void CommThread::normaliseConfiguration(ProxyInfo& configuration)
{
    // Type -1 is left alone, as it stands for no configuration at all.
    if (configuration.type == -1)
        return;
    // A usable proxy needs a type from 0 to 5, a port and a host. Type 1 with a host but port 0
    // fails this test and becomes a direct connection: type 0, port 0, no host. User and password
    // are not touched.
    if (configuration.type >= 0 && configuration.type <= 5 && configuration.port != 0 && !configuration.host.isEmpty())
        return;
    // Remembered only once it has worked (tryRequest), never here.
    configuration.type = 0;
    configuration.port = 0;
    configuration.host.clear();
}

void CommThread::tryRequest(const ProxyInfo& cfg, WebServiceRequest& request, bool useMirror)
{
    // Makes one attempt and reports failure only by exception; a normal return means that the
    // reply is whole and the configuration has been saved.
    IConfigHost& host = IConfigHost::instance();
    String address = toCString(useMirror ? m_store.webDbMirrorAddress() : m_store.webDbAddress());
    QString user, digest;
    host.currentAccount(user, digest);
    // With the built-in account the user and password come from the store and replace what
    // currentAccount gave. The password is digested here because only the digest is sent as the
    // key text.
    if (host.usesBuiltInAccount()) {
        user = m_store.topLevelString(DEFAULT_ACCOUNT_USER, QString());
        digest = passwordDigest(m_store.topLevelString(DEFAULT_ACCOUNT_PASSWORD, QString()));
    }
    // The request may be on a second attempt or be a queued copy, so bytes of an earlier reply are
    // dropped first.
    request.reply.setSize(0);
    // A failed attempt leaves no reply: a body cut short is not handed on as if whole.
    struct ClearOnFailure {
        ByteArray& reply;
        bool done = false;
        ~ClearOnFailure()
        {
            if (!done)
                reply.setSize(0);
        }
    } guard{request.reply};
    // A URL request carries its full address and uses neither the account nor the chosen server,
    // so for it a try on the mirror repeats the same GET.
    if (!request.url.isEmpty()) {
        m_httpClient.setKeepAlive(true);
        m_httpClient.setProxy(cfg.host.c_str(), cfg.port, cfg.type, cfg.user.c_str(), cfg.password.c_str(),
                              cfg.domain.c_str());
        m_httpClient.get(request.url.c_str(), request.reply);
    } else {
        m_webClient.setKeepAlive(true);
        m_webClient.setUrl(address.c_str());
        m_webClient.setUid(toHexUnicode(user).c_str());
        m_webClient.setKeyText(toCString(digest).c_str());
        m_webClient.setProxy(cfg.host.c_str(), cfg.port, cfg.type, cfg.user.c_str(), cfg.password.c_str(),
                             cfg.domain.c_str());
        m_webClient.post(request.body, request.reply);
    }
    // Set before the configuration is saved, so that an exception from saving would not throw away
    // a complete reply.
    guard.done = true;
    host.saveProxySettings(cfg);
}

bool CommThread::askProxyCredentials(ProxyInfo& configuration, bool withDomain)
{
    // The old values go first, so nothing of a refused login is left if the user declines.
    configuration.user.clear();
    configuration.password.clear();
    configuration.domain.clear();
    QString user, password, domain;
    // The call fills the three texts before it returns, so the request thread waits here for the
    // user. A null domain pointer tells the host that no domain is wanted.
    IConfigHost::instance().requestProxyCredentials(QString::fromLocal8Bit(configuration.host.c_str()),
                                                    configuration.port, configuration.type, user, password,
                                                    withDomain ? &domain : nullptr);
    // The dialog's buffers hold 512 bytes with the terminating zero.
    auto fit = [](const QString& text) { return String(text.toLocal8Bit().left(511).constData()); };
    configuration.user = fit(user);
    configuration.password = fit(password);
    if (withDomain)
        configuration.domain = fit(domain);
    // The line names the user and, for NTLM, the domain; the password is kept out of the log.
    log(QStringLiteral("User supplied authentication: %1%2")
            .arg(QString::fromLocal8Bit(configuration.user.c_str()),
                 withDomain ? QStringLiteral(" domain: ") + QString::fromLocal8Bit(configuration.domain.c_str())
                            : QString()));
    // An empty user name counts as a refusal, even if a password was entered.
    return !configuration.user.isEmpty();
}

void CommThread::testConnection(WebServiceRequest& request, int& result)
{
    // The candidate list is built anew for each test, from the stored configurations and whatever
    // collectConfigurations finds.
    m_connectionTest.clear();
    for (int i = 0, n = m_connections.count(); i < n; ++i)
        m_connectionTest.addConfiguration(m_connections.at(i));
    m_connectionTest.collectConfigurations();
    while (ProxyInfo* next = m_connectionTest.nextConfiguration()) {
        // A proxy candidate without a host or a port cannot be tried; type 0 needs neither.
        if (next->type != 0 && (next->host.isEmpty() || next->port == 0))
            continue;
        // A copy, because entered credentials are written into it and the entry in the candidate
        // list should stay as it was.
        ProxyInfo candidate = *next;
        // Reset for each candidate, so each one starts at the main address.
        bool useMirror = false;
        // Name, route and socket errors: once more on the mirror, then the next candidate.
        auto retryOnMirror = [&](const QString& line, int failure) {
            log(line);
            if (useMirror) {
                // Kept while the next candidates are tried: a success overwrites it, otherwise the
                // last failure recorded is what the caller sees.
                result = failure;
                return false;
            }
            useMirror = true;
            return true;
        };
        for (;;) {
            try {
                // This sends the real request, not a probe. On success the reply is already in
                // place and executeRequest can post it without sending again.
                tryRequest(candidate, request, useMirror);
                result = WS_RESULT_SUCCESS;
                return;
            } catch (SocketException& error) {
                if (retryOnMirror(QStringLiteral("TestConnection> ") + socketErrorName(error), WS_RESULT_NO_CONNECTION))
                    continue;
            } catch (HttpClient::BadResponseException&) {
                if (retryOnMirror("TestConnection> BadResponseException", WS_RESULT_BAD_RESPONSE))
                    continue;
            } catch (ProxyClient::ProxyNTLMAuthenticationRequiredException&) {
                log("Proxy requires authentication: NTLM");
                if (askProxyCredentials(candidate, true))
                    continue;
                // A decline is a failure the requester must see, not a success.
                result = WS_RESULT_CREDENTIALS_DECLINED;
                // A refusal ends the whole test; the remaining candidates are not tried.
                return;
            } catch (ProxyClient::ProxyAuthenticationRequiredException&) {
                log("Proxy requires authentication: Basic or Digest");
                if (askProxyCredentials(candidate, false))
                    continue;
                result = WS_RESULT_PROXY_CREDENTIALS_DECLINED;
                return;
            } catch (Exception&) {
            }
            // Reached when the mirror has failed as well, or after some other exception, which
            // leaves result as it was. The outer loop then takes the next candidate.
            break;
        }
    }
}

// --- replies -------------------------------------------------------------------------------

void CommThread::dispatchResponse(WebServiceRequest* request, int result)
{
    // Takes the request over and frees it on return; requeue and handOut work on it before that.
    std::unique_ptr<WebServiceRequest> owned(request);
    IConfigHost& host = IConfigHost::instance();
    // The requester hears of the failure before the user is asked. If the user chooses another
    // try, the same requester gets a second answer for the queued copy.
    handOut(*request, result);
    if (result == WS_RESULT_NO_CONNECTION) {
        // Without a visible main window nobody is asked: the queue is kept and the thread simply
        // goes on with it.
        if (!host.isExiting() && host.isMainWindowVisible()) {
            if (host.showConnectionFailureDialog())
                requeue(*request);
            else
                clearQueue();
        }
        // Lifted last, after the queue has been added to or emptied, so the thread cannot take a
        // waiting request while the question is open.
        m_paused = false;
    }
}

void CommThread::handOut(const WebServiceRequest& request, int result)
{
    XMLItem reply;
    // Replies to URL requests may be plain file bytes, so they are not parsed here; the types
    // among them that expect XML parse their own below.
    bool xml = request.url.isEmpty();
    if (xml && request.reply.size() > 0) {
        String text(request.reply.data(), request.reply.size());
        reply.parse(text.c_str());
    }
    switch (request.type) {
    case WS_LIST_RESERVATIONS:
    case WS_NEW_RESERVATION:
    case WS_UPDATE_RESERVATION:
    case WS_DELETE_RESERVATION:
        if (!m_requesters)
            return;
        if (result == WS_RESULT_SUCCESS)
            m_requesters->onReservationReply(request.type, reply, request.reservation);
        else
            m_requesters->onReservationFailed(request.type, reply, request.reservation, result);
        return;
    case WS_LOAD_PROFILES:
    case WS_SAVE_PROFILE:
    case WS_DELETE_PROFILE:
        if (result == WS_RESULT_SUCCESS) {
            // The request does not keep the profile id as a field, so it is read back from the
            // body that was sent. The tag carries the profile's local key for a save.
            XMLItem sent;
            String body(request.body.data(), request.body.size());
            sent.parse(body.c_str());
            m_store.onProfileReply(request.type, reply, sent.child("id").text.toInt(), request.tag);
            if (m_requesters)
                m_requesters->enableStartAndJoin();
        } else {
            m_store.onProfileRequestFailed();
        }
        return;
    case WS_DOWNLOAD_FILE:
        if (!m_requesters)
            return;
        if (result == WS_RESULT_SUCCESS)
            m_requesters->onDownload(request.tag, request.reply);
        else
            m_requesters->onDownloadFailed(request.tag, request.reply);
        // For a failed download the reply passed on is empty, since tryRequest clears it when an
        // attempt fails.
        return;
    case WS_REGISTER_ACCOUNT:
    case WS_CHECK_FOR_UPDATES: {
        if (!m_requesters)
            return;
        // Both types are URL requests, so the general parsing above has skipped them. A success
        // with an empty reply is still reported as a success, with an empty element.
        XMLItem element;
        if (result == WS_RESULT_SUCCESS && request.reply.size() > 0) {
            String text(request.reply.data(), request.reply.size());
            element.parse(text.c_str());
        }
        if (request.type == WS_REGISTER_ACCOUNT) {
            if (result == WS_RESULT_SUCCESS)
                m_requesters->onRegistrationReply(element);
            else
                m_requesters->onRegistrationFailed();
        } else if (result == WS_RESULT_SUCCESS) {
            m_requesters->onUpdateManifest(element);
        } else {
            m_requesters->onUpdateCheckFailed(result);
        }
        return;
    }
    default:
        return;
    }
}

// --- request builders ----------------------------------------------------------------------

String CommThread::accountUid(bool forProfiles) const
{
    IConfigHost& host = IConfigHost::instance();
    QString user, digest;
    host.currentAccount(user, digest);
    // The built-in user replaces the current one only on request; profileRequest asks for that
    // when loading, not when saving or deleting.
    if (forProfiles && host.usesBuiltInAccount())
        user = m_store.topLevelString(DEFAULT_ACCOUNT_USER, QString());
    return toHexUnicode(user);
}

void CommThread::listReservations()
{
    reservationRequest(WS_LIST_RESERVATIONS, QSharedPointer<ReservationData>());
}

void CommThread::newReservation(const QSharedPointer<ReservationData>& reservation)
{
    reservationRequest(WS_NEW_RESERVATION, reservation);
}

void CommThread::updateReservation(const QSharedPointer<ReservationData>& reservation)
{
    reservationRequest(WS_UPDATE_RESERVATION, reservation);
}

void CommThread::deleteReservation(const QSharedPointer<ReservationData>& reservation)
{
    reservationRequest(WS_DELETE_RESERVATION, reservation);
}

void CommThread::reservationRequest(int type, const QSharedPointer<ReservationData>& r)
{
    // Indexed by the request type itself, so the four reservation types must be 0 to 3 in this
    // order.
    static const char* const operations[] = {"list", "new", "update", "delete"};
    XMLItem element;
    addChild(element, "cmd", "reservations");
    addChild(element, "rcmd", operations[type]);
    addChild(element, "uid", accountUid(false));
    // Listing sends no record and deleting sends the key alone; a new or changed reservation adds
    // the fields below. The shared pointer travels with the request, which keeps the record alive
    // until its answer is handed out.
    if (r && type != WS_LIST_RESERVATIONS)
        addChild(element, "session_key", toCString(r->key));
    if (r && (type == WS_NEW_RESERVATION || type == WS_UPDATE_RESERVATION)) {
        addChild(element, "session_password", toHexUnicode(r->pass));
        addChild(element, "start_time", r->startTimeText());
        addChild(element, "start_local_time", r->timeZoneText());
        addChild(element, "topic", toHexUnicode(r->topic));
        addChild(element, "organizer", toHexUnicode(r->organizer));
        addChild(element, "duration", String::fromInt(r->duration));
        addChild(element, "recurrence", String::fromInt(r->recurrence));
        addChild(element, "profile", String::fromInt(r->profile));
        addChild(element, "include_call_info", flag(r->include_call_info));
        addChild(element, "use_external_call_info", flag(r->use_external_call_info));
        addChild(element, "call_info", toHexUnicode(r->call_info));
        addChild(element, "remind_me", flag(r->remind_me));
        addChild(element, "remind_email", toCString(r->remind_email));
    }
    // The record's address stays the tag, which tells requests apart in tests.
    enqueueRequest(type, String(), element, (int64_t)(intptr_t)r.data(), r);
}

void CommThread::loadProfiles()
{
    profileRequest(WS_LOAD_PROFILES, 0, nullptr);
}

void CommThread::saveProfile(int profileId, int64_t profileKey)
{
    // A key other than 0 decides; the id is used only without one. If no profile is found nothing
    // is queued, and no answer follows.
    Profile* profile = profileKey ? m_store.findProfileByKey(profileKey) : m_store.findProfile(profileId);
    if (!profile)
        return;
    profileRequest(WS_SAVE_PROFILE, profileId, profile->toXml(), profile->localKey());
}

void CommThread::deleteProfile(int profileId)
{
    profileRequest(WS_DELETE_PROFILE, profileId, nullptr);
}

void CommThread::profileRequest(int type, int profileId, XMLItem* content, int64_t tag)
{
    // Indexed from WS_LOAD_PROFILES, so load, save and delete must have consecutive type numbers
    // in this order.
    static const char* const operations[] = {"load", "save", "delete"};
    // Takes over the content, which for a save is the profile's own XML, and adds the command
    // fields to it. It can be freed on return because the queued request holds the text.
    std::unique_ptr<XMLItem> element(content ? content : new XMLItem());
    addChild(*element, "cmd", "PROFILES");
    addChild(*element, "pcmd", operations[type - WS_LOAD_PROFILES]);
    addChild(*element, "uid", accountUid(type == WS_LOAD_PROFILES));
    if (type != WS_LOAD_PROFILES)
        addChild(*element, "id", String::fromInt(profileId));
    enqueueXmlRequest(type, *element, tag);
}

void CommThread::downloadFile(const String& url, int64_t downloadTag)
{
    // The tag comes back unchanged in onDownload or onDownloadFailed, which is how the requester
    // tells its downloads apart.
    enqueueUrlRequest(WS_DOWNLOAD_FILE, url, downloadTag);
}

void CommThread::registerAccount(const RegistrationData& data)
{
    const QString site = m_store.topLevelString(ADDRESS_OF_REGISTRATION, DEFAULT_REGISTRATION_ADDRESS);
    // The query carries the password, only reversibly encoded. The URL client speaks plain HTTP
    // and would send an https address as clear text to port 80, so such a request is answered as
    // not performed instead.
    if (!site.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        log("CommThread::registerAccount> the registration address is not plain HTTP; nothing sent");
        // Goes to the host directly, past the queue and the network. The type is enough for
        // handOut to report a failed registration.
        auto* request = new WebServiceRequest;
        request->type = WS_REGISTER_ACCOUNT;
        post(request, WS_RESULT_OTHER_ERROR);
        return;
    }
    String url = toCString(site);
    url.append(REGISTRATION_PATH);
    // The fields are appended as they stand, so they must arrive already encoded for a query; a
    // bare & in a name would begin a new parameter.
    url.append("?ct=register&firstname=").append(data.firstName);
    url.append("&lastname=").append(data.lastName);
    url.append("&email=").append(data.email);
    url.append("&password=").append(data.password);
    url.append("&language=").append(data.language);
    url.append("&client=true");
    enqueueUrlRequest(WS_REGISTER_ACCOUNT, url, 0);
}

void CommThread::checkForUpdates()
{
    const QString address = m_store.topLevelString(ADDRESS_OF_UPDATES, DEFAULT_UPDATE_ADDRESS);
    // A placeholder could only fail, and its failure would ask about firewalls and proxies at
    // every start and drop the requests waiting behind it.
    if (isPlaceholderAddress(address)) {
        log("CommThread::checkForUpdates> No update server is configured");
        return;
    }
    // The manifest is fetched as a URL request, by a GET without the account's uid or key.
    String url = toCString(address);
    url.append(UPDATE_MANIFEST_PATH);
    enqueueUrlRequest(WS_CHECK_FOR_UPDATES, url, 0);
}
