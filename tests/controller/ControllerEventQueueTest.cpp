#include "RecordingEventHandler.h"

#include "controller/ControllerEventQueue.h"

#include "config/CommThread.h"
#include "tests/base/WaitUntil.h"
#include "tests/harness/GuiTest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

std::atomic<int> FakeParticipant::alive{0};

namespace {

int64_t bytesArgument(const char* text)
{
    return ControllerEvent::fromPointer(ControllerEvent::copyBytes(text, (int)std::strlen(text)));
}

TEST(ControllerEvent, argumentsReadAsTwoWordsLowFirst)
{
    struct Case {
        int64_t argument;
        int32_t low;
        int32_t high;
    } cases[] = {
        {0, 0, 0},
        {7, 7, 0},
        {-1, -1, -1},
        {0x123456789abcdef0LL, (int32_t)0x9abcdef0u, 0x12345678},
        {INT64_MIN, 0, INT32_MIN},
        {0xffffffffLL, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(c.low, ControllerEvent::lowWord(c.argument));
        EXPECT_EQ(c.high, ControllerEvent::highWord(c.argument));
        EXPECT_EQ(c.argument, ControllerEvent::fromWords(c.low, c.high));
    }
    int value = 0;
    EXPECT_EQ(&value, reinterpret_cast<int*>((intptr_t)ControllerEvent::fromPointer(&value)));
}

class ControllerEventQueueTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(0, FakeParticipant::alive); }

    RecordingEventHandler handler;
    std::unique_ptr<ControllerEventQueue> queue = std::make_unique<ControllerEventQueue>(handler);
};

TEST_F(ControllerEventQueueTest, handsEventsToTheHandlerInPostingOrderWithPayloads)
{
    queue->postEvent(EVENT_CHAT_MESSAGE, bytesArgument("hello"), 5);
    queue->postEvent(EVENT_VIEWER_LEFT, 1, 42);
    queue->postEvent(EVENT_SESSION_NOT_CREATED, 3, ControllerEvent::fromPointer(ControllerEvent::copyText("full")));
    queue->postEvent(EVENT_SESSION_CREATED, ControllerEvent::fromPointer(ControllerEvent::copyText("123456789")));
    queue->postEvent(EVENT_URL_PUSHED, bytesArgument(""), 0);
    ASSERT_TRUE(processEventsUntil([&] { return handler.handled.size() == 5; }));

    ASSERT_EQ((std::vector<int32_t>{110, 15, 3, 2, 106}), handler.types());
    EXPECT_EQ("hello", handler.handled[0].bytes);
    EXPECT_EQ(1, handler.handled[1].argument1);
    EXPECT_EQ(42, handler.handled[1].argument2);
    EXPECT_EQ(3, handler.handled[2].argument1);
    EXPECT_EQ("full", handler.handled[2].bytes);
    EXPECT_EQ("123456789", handler.handled[3].bytes);
    EXPECT_EQ("", handler.handled[4].bytes);
    EXPECT_EQ(5, handler.afterCount);
    EXPECT_EQ(0, queue->pendingCount());
}

// Every type the handler never sees: the unlisted ones, 60, 116 and everything above 128.
TEST_F(ControllerEventQueueTest, dropsTypesWithoutAHandlerSilently)
{
    const int32_t dropped[] = {0, 6, 8, 44, 54, 59, 60, 62, 69, 71, 91, 94, 99, 101, 104, 107, 116, 127, 129,
                               1000, INT32_MAX, -1, INT32_MIN};
    for (int32_t type : dropped)
        queue->postEvent(type, 12345, 6);
    queue->postEvent(EVENT_SESSION_ENDED);
    ASSERT_TRUE(processEventsUntil([&] { return !handler.handled.empty(); }));

    EXPECT_EQ((std::vector<int32_t>{EVENT_SESSION_ENDED}), handler.types());
    EXPECT_EQ((int)(sizeof dropped / sizeof dropped[0]) + 1, handler.afterCount);
    EXPECT_EQ(0, handler.discarded);
}

// A handler that keeps nothing still loses nothing: the queue frees every kind of payload after
// it (leaks show under LeakSanitizer, the participant objects by their count).
TEST_F(ControllerEventQueueTest, freesPayloadsTheHandlerLeaves)
{
    queue->postEvent(EVENT_WHITEBOARD_OBJECT, bytesArgument("object"), 6);
    queue->postEvent(EVENT_VIEWER_JOIN_FAILED, 2, ControllerEvent::fromPointer(ControllerEvent::copyText("no")));
    queue->postEvent(EVENT_WAITING_FOR_PRESENTER, ControllerEvent::fromPointer(ControllerEvent::copyText("<s/>")));
    queue->postEvent(EVENT_PREVIEW_FRAME, ControllerEvent::fromPointer(new QImage(8, 8, QImage::Format_RGB32)));
    queue->postEvent(EVENT_WEB_SERVICE_RESULT, ControllerEvent::fromPointer(new WebServiceRequest), 0);
    queue->postEvent(EVENT_VIEWER_JOINED, 1, ControllerEvent::fromPointer(new FakeParticipant));
    queue->postEvent(EVENT_PARTICIPANT_ACTIVE, 0, ControllerEvent::fromPointer(new FakeParticipant));
    ASSERT_TRUE(processEventsUntil([&] { return handler.handled.size() == 7; }));
    EXPECT_EQ(2, handler.discarded);
}

// What a handler takes is its own: the queue neither frees it nor discards it a second time.
TEST_F(ControllerEventQueueTest, leavesPayloadsTheHandlerTookAlone)
{
    std::unique_ptr<char[]> keptBytes;
    std::unique_ptr<FakeParticipant> keptParticipant;
    handler.action = [&](ControllerEvent& event) {
        if (event.type == EVENT_CHAT_MESSAGE)
            keptBytes.reset(event.takeBytes());
        else
            keptParticipant.reset(static_cast<FakeParticipant*>(event.takeObject()));
    };
    queue->postEvent(EVENT_CHAT_MESSAGE, bytesArgument("kept"), 4);
    queue->postEvent(EVENT_VIEWER_JOINED, 1, ControllerEvent::fromPointer(new FakeParticipant));
    ASSERT_TRUE(processEventsUntil([&] { return handler.handled.size() == 2; }));

    ASSERT_TRUE(keptBytes);
    EXPECT_EQ(0, std::memcmp(keptBytes.get(), "kept", 4));
    EXPECT_EQ(1, FakeParticipant::alive);
    EXPECT_EQ(0, handler.discarded);
}

// Posters on several threads while the GUI thread drains: nothing lost, nothing doubled, and each
// thread's events in the order it posted them.
TEST_F(ControllerEventQueueTest, keepsEveryPostersOrderWhileThreadsPostAtOnce)
{
    const int threads = 4;
    const int perThread = 3000;
    std::atomic<int> started{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&, t] {
            ++started;
            while (started < threads) {
            }
            for (int i = 0; i < perThread; ++i) {
                if (i % 3 == 0)
                    queue->postEvent(EVENT_STATUS_MESSAGE, bytesArgument("s"), 1);
                queue->postEvent(EVENT_VIEWER_LEFT, t, i);
            }
        });
    }
    const size_t expected = (size_t)threads * (perThread + perThread / 3);
    bool all = processEventsUntil([&] { return handler.handled.size() == expected; });
    for (std::thread& poster : posters)
        poster.join();
    ASSERT_TRUE(all) << handler.handled.size();

    std::map<int64_t, int64_t> next;
    for (const RecordedEvent& record : handler.handled) {
        if (record.type != EVENT_VIEWER_LEFT)
            continue;
        ASSERT_EQ(next[record.argument1], record.argument2) << "poster " << record.argument1;
        next[record.argument1] = record.argument2 + 1;
    }
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(perThread, next[t]);
}

// An event a handler posts waits for the ones already queued, and runs in the same drain.
TEST_F(ControllerEventQueueTest, runsEventsPostedByAHandlerAfterTheQueuedOnes)
{
    handler.action = [&](ControllerEvent& event) {
        if (event.type == EVENT_SESSION_LEFT)
            queue->postEvent(EVENT_SESSION_ENDED);
    };
    queue->postEvent(EVENT_SESSION_LEFT);
    queue->postEvent(EVENT_VIEWER_ASK_PASSWORD);
    queue->postEvent(EVENT_JOIN_CANCELLED);

    // One wake event drains everything, the handler's own event included.
    QCoreApplication::sendPostedEvents(queue.get(), ControllerEventQueue::WAKE_EVENT);
    EXPECT_EQ((std::vector<int32_t>{EVENT_SESSION_LEFT, EVENT_VIEWER_ASK_PASSWORD, EVENT_JOIN_CANCELLED,
                                    EVENT_SESSION_ENDED}),
              handler.types());
    EXPECT_EQ(0, queue->pendingCount());
    // The wake events left over find an empty queue.
    QCoreApplication::processEvents();
    EXPECT_EQ(4u, handler.handled.size());
}

// A handler's modal dialog turns a nested event loop: events posted meanwhile, by a worker or by
// another handler, are handled inside it, in order.
TEST_F(ControllerEventQueueTest, drainsTheQueueInsideAHandlersNestedLoop)
{
    std::vector<std::string> trace;
    QEventLoop* dialog = nullptr;
    handler.action = [&](ControllerEvent& event) {
        trace.push_back(std::to_string(event.type));
        if (event.type == EVENT_PROXY_CREDENTIALS_REQUESTED) {
            QEventLoop loop;
            dialog = &loop;
            std::thread worker([&] {
                queue->postEvent(EVENT_CHAT_MESSAGE, bytesArgument("during"), 6);
                queue->postEvent(EVENT_SWITCH_ABORTED);
            });
            loop.exec();
            worker.join();
            dialog = nullptr;
            trace.push_back("closed");
        } else if (event.type == EVENT_SWITCH_ABORTED && dialog) {
            dialog->quit();
        }
    };
    queue->postEvent(EVENT_PROXY_CREDENTIALS_REQUESTED);
    queue->postEvent(EVENT_SESSION_ENDED);
    ASSERT_TRUE(processEventsUntil([&] { return trace.size() == 5; }));
    EXPECT_EQ((std::vector<std::string>{"61", "1", "110", "38", "closed"}), trace);
}

// Workers still posting as the program ends: whatever is queued when the queue goes is freed
// unhandled, payloads included.
TEST_F(ControllerEventQueueTest, freesEventsStillQueuedAtShutdown)
{
    const int perThread = 2000;
    std::atomic<int> posted{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                queue->postEvent(EVENT_COMPANY_LOGO, bytesArgument("logo"), 4);
                queue->postEvent(EVENT_VIEWER_JOINED, 0, ControllerEvent::fromPointer(new FakeParticipant));
                posted += 2;
            }
        });
    }
    // The GUI thread handles some, then its loop ends while the workers still post.
    ASSERT_TRUE(processEventsUntil([&] { return !handler.handled.empty(); }));
    for (std::thread& poster : posters)
        poster.join();
    // The last ones the GUI thread never sees, whatever the race above left.
    queue->postEvent(EVENT_COMPANY_LOGO, bytesArgument("last"), 4);
    queue->postEvent(EVENT_VIEWER_JOINED, 0, ControllerEvent::fromPointer(new FakeParticipant));
    posted += 2;
    const int pending = queue->pendingCount();
    ASSERT_GE(pending, 2);
    queue.reset();

    EXPECT_EQ(posted.load(), (int)handler.handled.size() + pending);
    EXPECT_EQ(posted.load() / 2, handler.discarded);
    // Wake events aimed at the gone queue are dropped by Qt with it.
    QCoreApplication::processEvents();
}

} // namespace

namespace {

struct RelayCase {
    const char* name;
    int subType;
    std::string payload;
    bool relayed;
    int32_t type;
    int64_t argument1;  // compared unless the event carries a copy
    int64_t argument2;  // with a copy: the high word, the sender's id where it travels
    bool copied;
};

// Names the case in test listings instead of its bytes.
void PrintTo(const RelayCase& c, std::ostream* out)
{
    *out << c.name;
}

class ControllerEventQueueRelay : public ::testing::TestWithParam<RelayCase> {};

TEST_P(ControllerEventQueueRelay, postsTheEventOfEachModuleSubType)
{
    const RelayCase& c = GetParam();
    RecordingEventHandler handler;
    ControllerEventQueue queue(handler);
    std::string payload = c.payload;
    EXPECT_EQ(c.relayed, queue.relayModuleMessage(c.subType, 77, payload.data(), (int)payload.size()));
    // The poster's buffer may go at once: the event has its own copy.
    payload.assign(payload.size(), 'x');
    ControllerEvent* event = queue.takeEvent();
    if (!c.relayed) {
        EXPECT_EQ(nullptr, event);
        return;
    }
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(c.type, event->type);
    if (c.copied) {
        EXPECT_EQ(c.payload, std::string(event->bytes(), (size_t)event->byteLength()));
        EXPECT_EQ(c.argument2, ControllerEvent::highWord(event->argument2));
    } else {
        EXPECT_EQ(c.argument1, event->argument1);
        EXPECT_EQ(c.argument2, event->argument2);
    }
    queue.releaseEvent(event);
    EXPECT_EQ(nullptr, queue.takeEvent());
}

const std::string UTF16_HI("h\0i\0\0\0", 6);

INSTANTIATE_TEST_SUITE_P(
    SubTypes, ControllerEventQueueRelay,
    ::testing::Values(RelayCase{"chatMessage", 61, UTF16_HI, true, EVENT_CHAT_MESSAGE, 0, 0, true},
                      // Settings go with the receiving session's roles, through the listeners.
                      RelayCase{"settingsStayWithTheSession", 22, "<s/>", false, 0, 0, 0, false},
                      RelayCase{"emptyWhiteboardObject", 73, "", true, EVENT_WHITEBOARD_OBJECT, 0, 77, true},
                      RelayCase{"whiteboardObject", 73, std::string("\0\0\0\x0d", 4), true, EVENT_WHITEBOARD_OBJECT, 0, 77, true},
                      RelayCase{"participantColorRequest", 79, std::string("\0\0\0\5", 4), true, EVENT_PARTICIPANT_COLOR_REQUEST, 0, 0, true},
                      RelayCase{"groupChatAllowed", 62, "ignored", true, EVENT_GROUP_CHAT_ALLOWED, 0, 0, false},
                      RelayCase{"sessionUnlocked", 78, "", true, EVENT_SESSION_UNLOCKED, 0, 0, false},
                      RelayCase{"remoteControlRequest", 67, "", true, EVENT_REMOTE_CONTROL_REQUEST, 77, 0, false},
                      RelayCase{"groupChatQuery", 64, "", true, EVENT_GROUP_CHAT_QUERY, 77, 0, false},
                      RelayCase{"keyCombinationWithTheHighBit", 70, std::string("\x80\0\1\2", 4), true, EVENT_REMOTE_KEY_COMBINATION, 0x80000102LL, 4,
                                false},
                      RelayCase{"keyCombinationWithATail", 70, std::string("\0\0\0\x41zz", 6), true, EVENT_REMOTE_KEY_COMBINATION, 0x41, 6, false},
                      RelayCase{"keyCombinationTooShort", 70, "abc", false, 0, 0, 0, false},
                      RelayCase{"unknownSubType1", 1, "x", false, 0, 0, 0, false},
                      RelayCase{"unknownSubType20", 20, "0041", false, 0, 0, 0, false},
                      RelayCase{"unknownSubTypeE2", 0xE2, "", false, 0, 0, 0, false}),
    [](const testing::TestParamInfo<RelayCase>& info) { return std::string(info.param.name); });

} // namespace
