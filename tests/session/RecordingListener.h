// A session listener for the tests: records every callback with its arguments, in order, and
// answers the proxy-credential callbacks from a script (an empty script declines). Callbacks
// come on the session communicator thread while the test reads: everything is under one mutex.
#pragma once

#include "tests/base/TestDeadline.h"
#include "session/SessionCommunicator.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// Each callback turns its arguments into owned strings and passes them to record(), which appends
// a Call and wakes waitFor(). Tests usually wait for a name first and then read through texts(),
// last() or count(), which work on a copy of the list. Credential answers must be queued before
// their callback arrives, because the callback does not wait for one.
class RecordingListener : public SessionCommunicator::CallbackListener {
public:
    struct Call {
        std::string name;
        std::vector<std::string> args;
        // "name(a,b)"; a null text shows as "null".
        std::string text() const
        {
            // Arguments are joined without escaping, so a comma inside a text looks like a
            // separator. Name "onStartError" with the one argument "5" gives "onStartError(5)"; no
            // arguments give empty brackets.
            std::string out = name + "(";
            for (size_t i = 0; i < args.size(); ++i)
                out += (i ? "," : "") + args[i];
            return out + ")";
        }
    };
    struct Credentials {
        std::string user;
        std::string password;
        std::string domain;
    };

    // The next credential callback's answer.
    void answerCredentials(const Credentials& answer)
    {
        // Answers are used up in the order given, one per credential callback of either kind.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.push_back(answer);
    }

    std::vector<Call> calls() const
    {
        // Returns a copy, so the caller can walk it unlocked while the communicator thread goes on
        // appending.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // The calls as "name(args)" texts, in order.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        // calls() takes the lock and releases it before the loop starts. Holding m_mutex around
        // this would deadlock, as std::mutex cannot be locked twice by one thread.
        for (const Call& call : calls())
            out.push_back(call.text());
        return out;
    }
    // The last call of that name as "name(args)"; "" when none.
    std::string last(const std::string& name) const
    {
        // Later matches overwrite earlier ones, so the last one remains.
        std::string text;
        for (const Call& call : calls())
            if (call.name == name)
                text = call.text();
        return text;
    }
    int count(const std::string& name) const
    {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const Call& call : calls())
            n += call.name == name;
        return n;
    }
    // Waits until name has been called at least times times; false after ms.
    bool waitFor(const std::string& name, int ms = kWaitMs, int times = 1) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is tested before the first sleep, so calls recorded earlier count too; use
        // clear() first to wait for fresh ones. The mutex is released while sleeping and held
        // while m_calls is counted, and the count starts anew at each wake-up.
        return m_changed.wait_for(lock, std::chrono::milliseconds(scaledMs(ms)), [&] {
            int n = 0;
            for (const Call& call : m_calls)
                n += call.name == name;
            return n >= times;
        });
    }
    void clear()
    {
        // Only the recorded calls go; credential answers not yet used stay queued.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }

    void onSessionCreated(const char* sessionKey, int maxSessionTime, int maxIdleTime) override
    {
        record("onSessionCreated", {str(sessionKey), num(maxSessionTime), num(maxIdleTime)});
    }
    void onSessionNotCreated(int code, const char* text) override { record("onSessionNotCreated", {num(code), str(text)}); }
    void onSessionJoined() override { record("onSessionJoined", {}); }
    void onJoinFailed(int code, const char* text) override { record("onJoinFailed", {num(code), str(text)}); }
    void onConnectCancelled() override { record("onConnectCancelled", {}); }
    void onCreateFailed() override { record("onCreateFailed", {}); }
    void onJoinError() override { record("onJoinError", {}); }
    void onTestingConnection(int attempt) override { record("onTestingConnection", {num(attempt)}); }
    void onTestingConnectionCompleted() override { record("onTestingConnectionCompleted", {}); }
    void onTestingConnectionFailed() override { record("onTestingConnectionFailed", {}); }
    void onStartError(int code) override { record("onStartError", {num(code)}); }
    void onProxyAuthenticationRequired(const char* host, int port, int type, char* user, int userCapacity,
                                       char* password, int passwordCapacity) override
    {
        // nextAnswer() has released the mutex by the time record() takes it. Recording comes last,
        // so a test woken by this call knows that the buffers are already filled. Only the
        // capacities are recorded, not the answer.
        Credentials answer = nextAnswer();
        fillCredential(user, userCapacity, answer.user.c_str());
        fillCredential(password, passwordCapacity, answer.password.c_str());
        record("onProxyAuthenticationRequired",
               {str(host), num(port), num(type), num(userCapacity), num(passwordCapacity)});
    }
    void onProxyNtlmAuthenticationRequired(const char* host, int port, int type, char* user, int userCapacity,
                                           char* password, int passwordCapacity, char* domain,
                                           int domainCapacity) override
    {
        // Draws from the same queue as the callback above; here the domain of the answer is used
        // as well.
        Credentials answer = nextAnswer();
        fillCredential(user, userCapacity, answer.user.c_str());
        fillCredential(password, passwordCapacity, answer.password.c_str());
        fillCredential(domain, domainCapacity, answer.domain.c_str());
        record("onProxyNtlmAuthenticationRequired", {str(host), num(port), num(type), num(userCapacity),
                                                     num(passwordCapacity), num(domainCapacity)});
    }
    void onProxyUnknownAuthentication(const char* host, int port, int type) override
    {
        record("onProxyUnknownAuthentication", {str(host), num(port), num(type)});
    }
    void onSessionPasswordRequired() override { record("onSessionPasswordRequired", {}); }
    void onSessionReserved(const char* sessionXml) override { record("onSessionReserved", {str(sessionXml)}); }
    void onConnectionLost() override { record("onConnectionLost", {}); }
    void onSessionReconnected() override { record("onSessionReconnected", {}); }
    void onReconnectFailed(int code, const char* text) override { record("onReconnectFailed", {num(code), str(text)}); }
    void onDisconnectRequested() override { record("onDisconnectRequested", {}); }
    void onSessionLeft() override { record("onSessionLeft", {}); }
    void onSessionEnded() override { record("onSessionEnded", {}); }
    // Payloads are recorded as hex, so binary bytes stay readable; a file chunk only by its
    // length, as its hex would cost the receiving thread more than the chunk itself.
    void onExtendedMessage(int senderId, int subType, const char* data, int length) override
    {
        // For fileData the third argument is empty but keeps its place, so the length is the
        // fourth argument in either case.
        record("onExtendedMessage",
               {num(senderId), num(subType), subType == fileData ? "" : hex(data, length), num(length)});
    }
    void onModuleMessage(int senderId, int subType, const char* data, int length) override
    {
        record("onModuleMessage", {num(senderId), num(subType), hex(data, length), num(length)});
    }
    void onParticipantJoined(const QString& name, int id, bool flag, const char* rights) override
    {
        // The flag is recorded as 1 or 0, and the name as UTF-8.
        record("onParticipantJoined", {name.toStdString(), num(id), num(flag), str(rights)});
    }
    void onParticipantLeft(const QString& name, int id, bool flag) override
    {
        record("onParticipantLeft", {name.toStdString(), num(id), num(flag)});
    }
    void onParticipantChanged(const QString& name, int id, bool flag) override
    {
        record("onParticipantChanged", {name.toStdString(), num(id), num(flag)});
    }
    void onParticipantInfo(const QString& name, int id, bool flag, const char* rights) override
    {
        record("onParticipantInfo", {name.toStdString(), num(id), num(flag), str(rights)});
    }
    void onOrganizerInfo(int id, bool flag) override { record("onOrganizerInfo", {num(id), num(flag)}); }
    void onPresenterInfo(int id, bool flag) override { record("onPresenterInfo", {num(id), num(flag)}); }
    void onTimeLimit(int kind, int seconds) override { record("onTimeLimit", {num(kind), num(seconds)}); }
    void onBecomeOrganizer() override { record("onBecomeOrganizer", {}); }
    void onBecomePresenterRequest(int senderId, const QString& name, bool remoteControl) override
    {
        record("onBecomePresenterRequest", {num(senderId), name.toStdString(), num(remoteControl)});
    }
    void onBecomePresenterCancelled() override { record("onBecomePresenterCancelled", {}); }
    void onBecomePresenterAccepted() override { record("onBecomePresenterAccepted", {}); }
    void onBecomePresenterDeclined(int code, const char* description) override
    {
        record("onBecomePresenterDeclined", {num(code), str(description)});
    }
    void onReleasePresenter() override { record("onReleasePresenter", {}); }
    void onSetPresenter() override { record("onSetPresenter", {}); }
    void onPresenterReleased() override { record("onPresenterReleased", {}); }
    void onPresenterStarted() override { record("onPresenterStarted", {}); }
    void onPresenterSwitchAborted() override { record("onPresenterSwitchAborted", {}); }

    // Upper-case hex, as the payloads are recorded.
    static std::string hex(const char* data, int length)
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        // Null data gives "" whatever the length, and so does a length of zero or less.
        for (int i = 0; data && i < length; ++i) {
            // The cast matters where char is signed: byte 0xE9 would be negative and index before
            // the table. As unsigned it gives 14 and 9, so "E9".
            out += digits[(unsigned char)data[i] >> 4];
            out += digits[(unsigned char)data[i] & 15];
        }
        return out;
    }

private:
    static std::string num(long long value) { return std::to_string(value); }
    // A std::string may not be built from a null pointer. A real text "null" is recorded the same
    // way.
    static std::string str(const char* text) { return text ? text : "null"; }
    Credentials nextAnswer()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With no answer left, all three texts are empty, which is how the script declines.
        if (m_answers.empty())
            return Credentials();
        Credentials answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    // The arguments are already strings of their own here, so the record outlives the buffers the
    // callback was given.
    void record(const char* name, std::vector<std::string> args)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back({name, std::move(args)});
        }
        // Notified after the inner block has released the mutex, so a woken waiter need not block
        // on it again. All waiters are woken, as each may be waiting for another name.
        m_changed.notify_all();
    }

    // Mutable because the const readers lock it and waitFor() sleeps on the condition.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Call> m_calls;
    std::deque<Credentials> m_answers;
};
