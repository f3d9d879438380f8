// A controller stand-in for the web-service thread tests: records the configuration host's
// calls, keeps event 124 in a queue that the test (its GUI thread) pumps into dispatchResponse,
// remembers working configurations into a real store and list, answers the proxy-credentials
// dialog from a script, and records every reply the requesters get.
#pragma once

#include "tests/base/TestDeadline.h"
#include "config/CommThread.h"
#include "config/ConfigurationManager.h"
#include "config/ConnectionConfigurationList.h"
#include "config/WorkingConfiguration.h"
#include "config/SettingsKeys.h"
#include "tests/base/TemporaryDirectory.h"
#include "tests/config/PrivateKey.h"
#include "tests/config/RecordingConfigHost.h"
#include "tests/session/ServiceFixture.h"

#include "base/MD5.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CommHost : public RecordingConfigHost, public IWebServiceRequesters {
public:
    CommHost(ConfigurationManager& store, ConnectionConfigurationList& list) : m_store(store), m_list(list) {}
    ~CommHost() override
    {
        for (auto& event : m_events)
            delete event.first;
    }

    void postWebServiceResult(WebServiceRequest* request, int result) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_events.emplace_back(request, result);
        m_woken.notify_all();
    }
    bool isExiting() override { return exiting; }
    void currentAccount(QString& user, QString& digest) override
    {
        user = accountUser;
        digest = accountDigest;
    }
    bool usesBuiltInAccount() override { return builtInAccount; }
    void requestProxyCredentials(const QString& host, int port, int type, QString& user, QString& password,
                                 QString* domain) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        credentialRequests.push_back(host.toStdString() + ":" + std::to_string(port) + " type " +
                                     std::to_string(type) + (domain ? " with domain" : ""));
        user = credentialUser;
        password = credentialPassword;
        if (domain)
            *domain = credentialDomain;
    }
    void saveProxySettings(const ProxyInfo& configuration) override { ::saveProxySettings(m_store, m_list, configuration); }
    void setBusyText(const QString& text) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!text.isEmpty())
            busyTexts.push_back(text.toStdString());
    }
    bool isMainWindowVisible() override { return mainWindowVisible; }
    bool showConnectionFailureDialog() override
    {
        record("connection failure dialog");
        return confirmDialog;
    }

    // Waits for the next event 124 and dispatches it, as the GUI thread does; the result, or -99
    // when none came within ms.
    int pump(CommThread& thread, int ms = kWaitMs)
    {
        std::pair<WebServiceRequest*, int> event;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            if (!m_woken.wait_for(hold, std::chrono::milliseconds(scaledMs(ms)), [this] { return !m_events.empty(); }))
                return -99;
            event = m_events.front();
            m_events.pop_front();
        }
        if (beforeDispatch) {
            beforeDispatch();
            beforeDispatch = nullptr;
        }
        thread.dispatchResponse(event.first, event.second);
        return event.second;
    }
    size_t pendingEvents()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events.size();
    }
    std::vector<std::string> busy()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return busyTexts;
    }

    // Requesters.
    // The tag printed is the record's address (0 for none).
    void onReservationReply(int type, const XMLItem& reply, const QSharedPointer<ReservationData>& record) override
    {
        replies.push_back("reservation " + std::to_string(type) + " tag " + tagOf(record) + " " +
                          reply.toText(-1, true).c_str());
        if (onReservation)
            onReservation(record);
    }
    void onReservationFailed(int type, const XMLItem&, const QSharedPointer<ReservationData>& record,
                             int result) override
    {
        replies.push_back("reservation failed " + std::to_string(type) + " tag " + tagOf(record) + " result " +
                          std::to_string(result));
    }
    static std::string tagOf(const QSharedPointer<ReservationData>& record)
    {
        return std::to_string((int64_t)(intptr_t)record.data());
    }
    void enableStartAndJoin() override { replies.push_back("enable start and join"); }
    void onDownload(int64_t tag, const ByteArray& bytes) override
    {
        replies.push_back("download " + std::to_string(tag) + " bytes " + std::to_string(bytes.size()));
        downloads[tag].assign(bytes.data() ? bytes.data() : "", (size_t)bytes.size());
    }
    void onDownloadFailed(int64_t tag, const ByteArray& bytes) override
    {
        replies.push_back("download failed " + std::to_string(tag) + " bytes " + std::to_string(bytes.size()));
    }
    void onRegistrationReply(const XMLItem& reply) override
    {
        replies.push_back(std::string("registration ") + reply.toText(-1, true).c_str());
    }
    void onRegistrationFailed() override { replies.push_back("registration failed"); }
    void onUpdateManifest(const XMLItem& manifest) override
    {
        replies.push_back(std::string("manifest ") + manifest.toText(-1, true).c_str());
    }
    void onUpdateCheckFailed(int result) override { replies.push_back("update failed " + std::to_string(result)); }

    // Runs once, on the pumping thread, before the next dispatch.
    std::function<void()> beforeDispatch;
    // Sees the record of every reservation reply, while it is handed out.
    std::function<void(const QSharedPointer<ReservationData>&)> onReservation;
    std::atomic<bool> exiting{false};
    QString accountUser, accountDigest;
    std::atomic<bool> builtInAccount{false};
    QString credentialUser, credentialPassword, credentialDomain;
    std::vector<std::string> credentialRequests;
    std::vector<std::string> busyTexts;
    std::atomic<bool> mainWindowVisible{true};
    bool confirmDialog = false;
    std::vector<std::string> replies;
    std::map<int64_t, std::string> downloads;

private:
    ConfigurationManager& m_store;
    ConnectionConfigurationList& m_list;
    std::mutex m_lock;
    std::condition_variable m_woken;
    std::deque<std::pair<WebServiceRequest*, int>> m_events;
};

// The upper-case MD5 digest of a text, the form of a saved password digest.
inline std::string upperMd5(const char* text)
{
    return QString::fromLatin1(MD5::digestText(text, true).c_str()).toUpper().toStdString();
}

// A request thread on a private store and list, the service fixture's two sites as the service
// addresses (registration and update hosts too), the account "alice" known to the fixture, and
// short pauses. The thread is stopped when the rig goes.
struct CommRig {
    CommRig()
    {
        using namespace SettingsKeys;
        store.setTopLevelString(ADDRESS_OF_WEB_DB, QString::fromStdString(site("web")));
        store.setTopLevelString(ADDRESS_OF_WEB_DB2, QString::fromStdString(site("web2")));
        store.setTopLevelString(ADDRESS_OF_REGISTRATION, QString::fromStdString(base("web")));
        store.setTopLevelString(ADDRESS_OF_UPDATES, QString::fromStdString(base("web")));
        store.takeProxySettingsChanged();
        list.setDefaultFilePath(dir.path().c_str());
        host.accountUser = "alice";
        host.accountDigest = QString::fromStdString(upperMd5("pw"));
        service.set("account:0061006C006900630065", upperMd5("pw"));
        thread.setRequesters(&host);
        thread.setIntervals(5, 5);
        thread.setTimeout(5);
    }
    ~CommRig() { thread.stop(true); }

    std::string base(const char* name) { return "http://127.0.0.1:" + std::to_string(service.port(name)); }
    std::string site(const char* name) { return base(name) + "/ws"; }

    TemporaryDirectory dir;
    PrivateKey key{dir};
    ServiceFixture service;
    ConfigurationManager store{QString::fromStdString(dir.path())};
    ConnectionConfigurationList list;
    CommHost host{store, list};
    CommThread thread{store, list};
};
