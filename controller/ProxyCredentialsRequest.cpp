/*
 * Passes a proxy's question from a blocked worker to the GUI thread and the typed credentials
 * back, through one question slot and one answer slot under a single mutex. A worker takes a
 * ticket, waits its turn, fills the question and posts the event; the GUI side then fetches the
 * question and answers with its ticket. Both waits share one condition variable, so every state
 * change wakes all waiters and each rechecks its own condition.
 */
#include "ProxyCredentialsRequest.h"

#include "ControllerEventQueue.h"

#include "session/SessionCommunicator.h"

#include <QThread>

#include <cstring>

void ProxyCredentialsRequest::Answer::wipe()
{
    // Overwritten before clear(), which would drop the length and leave the characters in memory.
    if (!password.empty())
        explicit_bzero(&password[0], password.size());
    password.clear();
}

ProxyCredentialsRequest::ProxyCredentialsRequest(ControllerEventQueue& queue) : m_queue(queue) {}

ProxyCredentialsRequest::~ProxyCredentialsRequest()
{
    m_answer.wipe();
}

ProxyCredentialsRequest::Answer ProxyCredentialsRequest::ask(const QString& host, int port, int type, bool withDomain)
{
    if (QThread::currentThread() == m_queue.thread())
        return Answer();

    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t ticket = m_nextTicket++;
    m_changed.wait(lock, [&] { return m_cancelled || m_servingTicket == ticket; });
    Answer answer;
    if (!m_cancelled) {
        m_question.ticket = ticket;
        // Deep copies: no QString data is shared between the worker and the GUI thread.
        m_question.host = QString(host.constData(), host.size());
        m_question.port = port;
        m_question.type = type;
        m_question.withDomain = withDomain;
        // Set before the event is posted, since currentQuestion reports nothing until then.
        m_asking = true;
        m_answered = false;
        // The queue's own lock is short and never taken around this one the other way.
        m_queue.postEvent(EVENT_PROXY_CREDENTIALS_REQUESTED);
        m_changed.wait(lock, [&] { return m_cancelled || m_answered; });
        // An answer stored just before cancelAll is still delivered.
        if (m_answered)
            std::swap(answer, m_answer);
        m_asking = false;
        m_answered = false;
    }
    m_answer.wipe();
    // Passes the turn on: when ticket 1 ends, the worker holding 2 proceeds and 3 sleeps again.
    m_servingTicket = ticket + 1;
    m_changed.notify_all();
    return answer;
}

void ProxyCredentialsRequest::ask(const char* host, int port, int type, char* user, int userCapacity, char* password,
                                  int passwordCapacity, char* domain, int domainCapacity)
{
    Answer answer = ask(QString::fromUtf8(host ? host : ""), port, type, domain != nullptr);
    SessionCommunicator::CallbackListener::fillCredential(user, userCapacity, answer.user.c_str());
    SessionCommunicator::CallbackListener::fillCredential(password, passwordCapacity, answer.password.c_str());
    if (domain)
        SessionCommunicator::CallbackListener::fillCredential(domain, domainCapacity, answer.domain.c_str());
    answer.wipe();
}

bool ProxyCredentialsRequest::currentQuestion(Question& question)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_asking || m_answered || m_cancelled)
        return false;
    question = m_question;
    // The assignment above shares the string's data; this replaces it with a separate copy.
    question.host = QString(m_question.host.constData(), m_question.host.size());
    return true;
}

void ProxyCredentialsRequest::answer(uint64_t ticket, const QString& user, const QString& password,
                                     const QString& domain)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // A second answer to ticket 4 is dropped even if ticket 5 is already being asked.
    if (!m_asking || m_answered || m_cancelled || m_question.ticket != ticket)
        return;
    QByteArray secret = password.toUtf8();
    m_answer.user = user.toUtf8().toStdString();
    m_answer.password.assign(secret.constData(), (size_t)secret.size());
    m_answer.domain = m_question.withDomain ? domain.toUtf8().toStdString() : std::string();
    explicit_bzero(secret.data(), (size_t)secret.size());
    m_answered = true;
    m_changed.notify_all();
}

void ProxyCredentialsRequest::cancelAll()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_cancelled = true;
    m_changed.notify_all();
}
