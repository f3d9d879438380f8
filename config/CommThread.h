// The web-service request thread: reservations, profiles, downloads, registration and the
// update manifest, one request at a time, oldest first.
//
// Threads: requesters queue from the GUI thread (the enqueue operations, requeue and clearQueue
// lock queueMutex, held only to append or take); run and everything under it runs on the
// request thread; dispatchResponse and clearQueue answer requesters and so run on the GUI
// thread. Finished requests reach the GUI thread only through IConfigHost::postWebServiceResult
// (controller event 124) and are not touched here after posting. `paused` is atomic.
//
// The thread sleeps while the queue is empty until a request is queued, and pauses the request
// interval after each request. Every attempt is bounded by the web client's time-out
// (setTimeout), so a silent service ends in a failure result and stop(true) returns. The controller owns the object; the destructor
// frees what is still queued, unanswered.
//
// Failure: requesters get a WebServiceResult; 1 (no connection) pauses the thread until
// dispatchResponse has offered the connection-failure dialog. Nothing here logs a password,
// digest, key text or the registration URL.
#pragma once

#include "config/ReservationData.h"
#include "session/ProxyInfo.h"
#include "session/SecureWebClient.h"
#include "session/TestConnection.h"

#include "base/Array.h"
#include "base/String.h"
#include "base/Thread.h"
#include "base/XMLItem.h"
#include "http/HttpClient.h"

#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <cstdint>

class ConfigurationManager;
class ConnectionConfigurationList;

enum WebServiceRequestType {
    WS_LIST_RESERVATIONS = 0,
    WS_NEW_RESERVATION = 1,
    WS_UPDATE_RESERVATION = 2,
    WS_DELETE_RESERVATION = 3,
    WS_LOAD_PROFILES = 10,
    WS_SAVE_PROFILE = 11,
    WS_DELETE_PROFILE = 12,
    WS_DOWNLOAD_FILE = 20,
    WS_REGISTER_ACCOUNT = 30,
    WS_CHECK_FOR_UPDATES = 40,
};

enum WebServiceResult {
    WS_RESULT_CREDENTIALS_DECLINED = -1,
    WS_RESULT_SUCCESS = 0,
    WS_RESULT_NO_CONNECTION = 1,
    WS_RESULT_BAD_RESPONSE = 2,
    WS_RESULT_OTHER_ERROR = 3,
    WS_RESULT_PROXY_CREDENTIALS_DECLINED = 4,
};

struct WebServiceRequest {
    String url;
    int32_t type = 0;
    int64_t tag = 0;
    ByteArray body;
    ByteArray reply;
    // The record a new, update or delete request carries. The request holds a reference until it
    // is freed after every requester saw the reply, so a requester that drops its own (a list
    // emptied meanwhile) never leaves the next one a freed record. Touched on the GUI thread only,
    // except that the last reference may go on the request thread while the program exits.
    QSharedPointer<ReservationData> reservation;
};

// Account-registration form values: names, e-mail and password already hex-Unicode.
struct RegistrationData {
    String firstName;
    String lastName;
    String email;
    String password;
    String language;
};

// The requesters that receive replies, GUI thread; the controller implements it with the
// scheduler, start page, panels, download manager, registration dialog and update check.
// Profile replies go to the settings store itself.
class IWebServiceRequesters {
public:
    virtual ~IWebServiceRequesters() = default;
    // Reservation replies (types 0 to 3): the scheduler's list, then the start page's today list.
    // The record is the one the request carried (null for a list); it outlives the call.
    virtual void onReservationReply(int type, const XMLItem& reply, const QSharedPointer<ReservationData>& record) = 0;
    virtual void onReservationFailed(int type, const XMLItem& reply, const QSharedPointer<ReservationData>& record,
                                     int result) = 0;
    // A profile request succeeded: Start and Join become usable.
    virtual void enableStartAndJoin() = 0;
    virtual void onDownload(int64_t tag, const ByteArray& bytes) = 0;
    virtual void onDownloadFailed(int64_t tag, const ByteArray& bytes) = 0;
    virtual void onRegistrationReply(const XMLItem& reply) = 0;
    virtual void onRegistrationFailed() = 0;
    virtual void onUpdateManifest(const XMLItem& manifest) = 0;
    virtual void onUpdateCheckFailed(int result) = 0;
};

class CommThread : public QObject, public Thread {
public:
    static const char REGISTRATION_PATH[];
    static const char UPDATE_MANIFEST_PATH[];

    CommThread(ConfigurationManager& store, ConnectionConfigurationList& connections);
    ~CommThread() override;

    void setRequesters(IWebServiceRequesters* requesters) { m_requesters = requesters; }
    // Seconds for every exchange of both clients.
    void setTimeout(int seconds);
    // The loop's pauses: between requests, and while paused (100 ms and 50 ms).
    void setIntervals(int requestMs, int pausedMs);
    bool isPaused() const { return m_paused.load(); }

    void enqueueXmlRequest(int type, const XMLItem& element, int64_t tag);
    void enqueueUrlRequest(int type, const String& url, int64_t tag);
    void enqueueRequest(int type, const String& url, const XMLItem& element, int64_t tag,
                        const QSharedPointer<ReservationData>& reservation = {});
    void requeue(const WebServiceRequest& request);
    // Takes every waiting request out and answers it with result 1; GUI thread.
    void clearQueue();
    int queuedCount() const;

    // Request builders, GUI thread.
    void listReservations();
    // The request keeps a reference to the record until its reply has been handed out.
    void newReservation(const QSharedPointer<ReservationData>& reservation);
    void updateReservation(const QSharedPointer<ReservationData>& reservation);
    void deleteReservation(const QSharedPointer<ReservationData>& reservation);
    void loadProfiles();
    // The record with that local key (0: the first with the id); the key tags the request.
    void saveProfile(int profileId, int64_t profileKey = 0);
    void deleteProfile(int profileId);
    void downloadFile(const String& url, int64_t downloadTag);
    void registerAccount(const RegistrationData& data);
    void checkForUpdates();

    // Controller event 124, GUI thread; frees the request.
    void dispatchResponse(WebServiceRequest* request, int result);

    void run() override;
    bool deleteWhenDone() override { return false; }

    void executeRequest(WebServiceRequest* request);
    void tryRequest(const ProxyInfo& configuration, WebServiceRequest& request, bool useMirror);
    void testConnection(WebServiceRequest& request, int& result);
    bool askProxyCredentials(ProxyInfo& configuration, bool withDomain);
    void normaliseConfiguration(ProxyInfo& configuration);

private:
    void post(WebServiceRequest* request, int result);
    void handOut(const WebServiceRequest& request, int result);
    void reservationRequest(int type, const QSharedPointer<ReservationData>& reservation);
    void profileRequest(int type, int profileId, XMLItem* element, int64_t tag = 0);
    String accountUid(bool forProfiles) const;
    void log(const QString& line);
    // With queueMutex held, after an append.
    void wakeIfIdle();

    ConfigurationManager& m_store;
    ConnectionConfigurationList& m_connections;
    IWebServiceRequesters* m_requesters = nullptr;
    mutable QMutex queueMutex;
    QList<WebServiceRequest*> queue;
    SecureWebClient m_webClient;
    HttpClient m_httpClient;
    TestConnection m_connectionTest;
    std::atomic<bool> m_paused{false};
    std::atomic<int> m_requestInterval{100};
    std::atomic<int> m_pausedInterval{50};
    // Under queueMutex: the thread sleeps on an empty queue.
    bool m_idle = false;
    static constexpr uint64_t IDLE_SAFETY_MILLIS = 5000;
};
