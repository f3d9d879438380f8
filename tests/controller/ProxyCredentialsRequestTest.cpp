/*
 * Worker threads block in ask() while a question about their proxy travels through the
 * controller's event queue to the thread that turns the event loop, and answer() releases them.
 * The current question holds the ticket which an answer has to carry to be taken. Some tests
 * answer from the recording handler when the event arrives; others poll currentQuestion() and
 * answer directly, to fix the order in which the askers come.
 */
#include "RecordingEventHandler.h"

#include "controller/ControllerEventQueue.h"
#include "controller/ProxyCredentialsRequest.h"

#include "session/SessionCommunicator.h"
#include "tests/base/WaitUntil.h"
#include "tests/harness/GuiTest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

class ProxyCredentialsRequestTest : public ::testing::Test {
protected:
    // Declared in order of dependence: the queue is built on the handler and the request on the
    // queue, so destruction runs the other way round.
    RecordingEventHandler handler;
    ControllerEventQueue queue{handler};
    ProxyCredentialsRequest request{queue};
};

// Two workers asking at once: the user sees one question at a time, and each worker gets the
// answer to the question that showed its own proxy.
TEST_F(ProxyCredentialsRequestTest, answersEachWorkerForTheProxyItShowed)
{
    std::vector<QString> shown;
    handler.action = [&](ControllerEvent& event) {
        ASSERT_EQ(EVENT_PROXY_CREDENTIALS_REQUESTED, event.type);
        ProxyCredentialsRequest::Question question;
        ASSERT_TRUE(request.currentQuestion(question));
        shown.push_back(QString("%1 : %2").arg(question.host).arg(question.port));
        // The answer is built from the question shown, so a mix-up between workers would be
        // visible: alpha on port 3128 must get user-alpha and secret-3128.
        request.answer(question.ticket, "user-" + question.host, "secret-" + QString::number(question.port),
                       question.withDomain ? "domain-" + question.host : "ignored");
    };
    ProxyCredentialsRequest::Answer answers[2];
    std::thread first([&] { answers[0] = request.ask("alpha", 3128, 1, false); });
    std::thread second([&] { answers[1] = request.ask("beta", 1080, 3, true); });
    // The result is kept and asserted only after both joins: ASSERT leaves the function, and
    // destroying a std::thread that is still joinable ends the process.
    bool answered = processEventsUntil([&] { return shown.size() == 2; });
    first.join();
    second.join();
    ASSERT_TRUE(answered);

    EXPECT_EQ(2u, handler.handled.size());
    // Which worker asks first is not fixed, so only the difference is checked.
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_EQ("user-alpha", answers[0].user);
    EXPECT_EQ("secret-3128", answers[0].password);
    // The handler did supply the text "ignored", but a question asked without a domain gives none
    // back.
    EXPECT_EQ("", answers[0].domain);
    EXPECT_EQ("user-beta", answers[1].user);
    EXPECT_EQ("secret-1080", answers[1].password);
    EXPECT_EQ("domain-beta", answers[1].domain);
}

// While one question is on show, a second asker neither replaces it nor takes its answer; an
// answer carrying another ticket is ignored.
TEST_F(ProxyCredentialsRequestTest, keepsTheQuestionOnShowUntilItIsAnswered)
{
    std::thread first([&] { EXPECT_EQ("one", request.ask("first", 1, 1, false).user); });
    ProxyCredentialsRequest::Question question;
    ASSERT_TRUE(waitUntil([&] { return request.currentQuestion(question); }));
    // Started only once the first question is on show, so this asker has to wait its turn.
    std::thread second([&] { EXPECT_EQ("two", request.ask("second", 2, 1, false).user); });

    ProxyCredentialsRequest::Question still;
    ASSERT_TRUE(request.currentQuestion(still));
    EXPECT_EQ("first", still.host);
    request.answer(question.ticket + 1, "wrong", "", "");
    request.answer(question.ticket, "one", "", "");
    // The host is compared too, because the first question alone would already satisfy
    // currentQuestion().
    ASSERT_TRUE(waitUntil([&] { return request.currentQuestion(still) && still.host == "second"; }));
    // The first ticket is spent by now; if it still counted, the second worker would return
    // "stale".
    request.answer(question.ticket, "stale", "", "");
    request.answer(still.ticket, "two", "", "");
    first.join();
    second.join();
}

// Exit: the worker on show and the one waiting its turn get empty answers, and so does a later one.
TEST_F(ProxyCredentialsRequestTest, cancelAllAnswersEveryAskerEmpty)
{
    std::thread shown([&] { EXPECT_EQ("", request.ask("proxy", 8080, 1, false).user); });
    ProxyCredentialsRequest::Question question;
    ASSERT_TRUE(waitUntil([&] { return request.currentQuestion(question); }));
    std::thread waiting([&] { EXPECT_EQ("", request.ask("other", 8081, 1, true).user); });
    // The second worker may or may not have reached ask() yet; it gets an empty answer either way,
    // since cancelling also holds for later askers.
    request.cancelAll();
    shown.join();
    waiting.join();

    EXPECT_FALSE(request.currentQuestion(question));
    std::thread later([&] { EXPECT_EQ("", request.ask("late", 1, 1, false).user); });
    later.join();
    request.answer(question.ticket, "too late", "", "");
}

TEST_F(ProxyCredentialsRequestTest, answersAQuestionFromTheGuiThreadEmptyAtOnce)
{
    // Asked on the thread that would have to answer, so waiting here could never end; ask()
    // returns empty and queues no event.
    ProxyCredentialsRequest::Answer answer = request.ask("gui", 1, 1, true);
    EXPECT_EQ("", answer.user);
    EXPECT_EQ(0, queue.pendingCount());
}

// The session listeners' buffers: capacity bytes at most, then the zero, nothing beyond.
TEST_F(ProxyCredentialsRequestTest, cutsAnswersToTheCallersCapacity)
{
    struct Case {
        int capacity;
        QString typed;
        std::string expected;
    } cases[] = {
        {8, "short", "short"},
        {8, "exactly8", "exactly8"},
        {8, "much longer than eight", "much lon"},
        {0, "anything", ""},
        {4, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // Set anew in each round because it refers to that round's case; one text fills all three
        // fields, so one expected value serves every buffer.
        handler.action = [&](ControllerEvent&) {
            ProxyCredentialsRequest::Question question;
            ASSERT_TRUE(request.currentQuestion(question));
            EXPECT_TRUE(question.withDomain);
            request.answer(question.ticket, c.typed, c.typed, c.typed);
        };
        const char guard = '#';
        char user[64], password[64], domain[64];
        std::memset(user, guard, sizeof user);
        std::memset(password, guard, sizeof password);
        std::memset(domain, guard, sizeof domain);
        // Set after ask() has returned, so once it reads true the buffers are filled.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            request.ask("host", 3128, 1, user, c.capacity, password, c.capacity, domain, c.capacity);
            done = true;
        });
        bool answered = processEventsUntil([&] { return done.load(); });
        worker.join();
        ASSERT_TRUE(answered);
        for (const char* buffer : {user, password, domain}) {
            EXPECT_EQ(c.expected, std::string(buffer));
            // The zero stands at index capacity at the latest, so a buffer needs capacity + 1
            // bytes. With capacity 8, "much lon" takes 0 to 7, the zero 8, and index 9 must still
            // hold the guard.
            EXPECT_EQ(guard, buffer[c.capacity + 1]);
        }
    }
}

// No domain buffer asks for no domain.
TEST_F(ProxyCredentialsRequestTest, asksForADomainOnlyWithADomainBuffer)
{
    handler.action = [&](ControllerEvent&) {
        ProxyCredentialsRequest::Question question;
        ASSERT_TRUE(request.currentQuestion(question));
        EXPECT_FALSE(question.withDomain);
        EXPECT_EQ(3, question.type);
        request.answer(question.ticket, "u", "p", "d");
    };
    char user[SessionCommunicator::CallbackListener::CREDENTIAL_BUFFER_SIZE];
    char password[SessionCommunicator::CallbackListener::CREDENTIAL_BUFFER_SIZE];
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The null domain buffer is what turns withDomain off; the "d" in the answer is then
        // dropped.
        request.ask("host", 1080, 3, user, SessionCommunicator::CallbackListener::CREDENTIAL_CAPACITY, password,
                    SessionCommunicator::CallbackListener::CREDENTIAL_CAPACITY, nullptr, 0);
        done = true;
    });
    bool answered = processEventsUntil([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(answered);
    EXPECT_STREQ("u", user);
    EXPECT_STREQ("p", password);
}

} // namespace
