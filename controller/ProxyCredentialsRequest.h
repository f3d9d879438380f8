// The one blocking hand-over from worker threads to the user: a worker whose proxy asks for
// credentials posts event 61 and waits here until the GUI thread has asked the user.
//
// Askers are served one at a time in the order they asked; each answer goes to the worker whose
// proxy the question showed. After cancelAll (exit) every waiting and every later asker gets an
// empty answer at once, so no worker blocks the exit. A question from the GUI thread itself would
// wait for itself: it is answered empty at once.
//
// Locks: one mutex of its own, never held while posting blocks or while the GUI asks the user.
#pragma once

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

class ControllerEventQueue;

class ProxyCredentialsRequest {
public:
    struct Question {
        uint64_t ticket = 0;
        QString host;
        int port = 0;
        int type = 0;
        bool withDomain = false;
    };
    struct Answer {
        std::string user;
        std::string password;
        std::string domain;
        void wipe();
    };

    explicit ProxyCredentialsRequest(ControllerEventQueue& queue);
    ~ProxyCredentialsRequest();

    // Worker thread; blocks until answered or cancelled. The texts are UTF-8 of what the user
    // typed, empty when cancelled (an empty user name declines).
    Answer ask(const QString& host, int port, int type, bool withDomain);
    // Worker thread, the session listeners' form: each answer cut to its capacity and followed by
    // a zero, so each buffer holds capacity + 1 bytes. A null domain asks for no domain.
    void ask(const char* host, int port, int type, char* user, int userCapacity, char* password,
             int passwordCapacity, char* domain, int domainCapacity);

    // GUI thread, handler of event 61: the question on show; false when none waits (cancelled, or
    // an event left over from an answered one).
    bool currentQuestion(Question& question);
    // GUI thread: the answer to the question with this ticket; ignored for any other.
    void answer(uint64_t ticket, const QString& user, const QString& password, const QString& domain);
    // Any thread (exit): empty answers to the current and every later asker.
    void cancelAll();

private:
    ControllerEventQueue& m_queue;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    uint64_t m_nextTicket = 1;
    uint64_t m_servingTicket = 1;
    bool m_asking = false;
    bool m_answered = false;
    bool m_cancelled = false;
    Question m_question;
    Answer m_answer;
};
