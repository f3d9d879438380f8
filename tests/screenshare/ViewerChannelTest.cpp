// The viewer communicator and its two channel threads against a session communicator that is not
// connected: the test puts packets in its incoming queues and reads what the viewer sends from
// the recorder, which is offered every packet before it is queued.
#include "ViewerTools.h"
#include "tests/session/SessionTools.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Grants and denials name a viewer by this number in decimal text, so "7" in the packets below
// means this viewer and "8" somebody else.
const int kOwnId = 7;

// One viewer attached to an unconnected session, with real waits scaled down and no silence
// time-out unless a test asks for one.
struct LocalViewer {
    // The recorder, the short waits, the listener, the view and the time-out are set before
    // startThreads, so the channel threads find them in place from their first turn. Attaching
    // comes last because it sets off the first requests, which the recorder has to catch.
    explicit LocalViewer(int noDataTimeout = 100000)
    {
        session.recorder = &recorder;
        scaleRealTime(session, 0.02);
        session.partyId = kOwnId;
        session.screenName = QString::fromUtf8("Zo\xc3\xab");
        session.controlChannel.takeWaitMillis = 10;
        session.screenChannel.takeWaitMillis = 10;
        recorder.watch = &view;
        viewer.log = &log;
        viewer.setEventListener(&listener);
        viewer.setViewerView(&view);
        viewer.screenChannel().noDataTimeout = noDataTimeout;
        viewer.startThreads();
        viewer.attachSession(&session);
    }
    ~LocalViewer()
    {
        // The viewer lets go of the session and its threads end here, while the members they use
        // still exist.
        viewer.detachSession();
        viewer.stopThreads(true);
    }

    // The length is passed along with the data because packets contain zero bytes, at which a
    // plain C string would end.
    void toScreen(const std::string& packet) { session.screenChannel.pushIncoming(new QueuedPacket(packet.data(), (int)packet.size())); }
    void toControl(const std::string& packet) { session.controlChannel.pushIncoming(new QueuedPacket(packet.data(), (int)packet.size())); }
    void answer(const ScreenAnswer& answer, int rid)
    {
        // A record holds a packet type and the payload after the id. Each part of one answer gets
        // the same request id, put in as the second byte.
        for (const auto& record : answer.records)
            toScreen(bytes({record.first, rid}) + record.second);
    }
    // Waits until that many packets of the type were sent on the channel.
    bool sent(bool onControl, uint8_t type, size_t count)
    {
        // At least that many is enough, since the threads may send more before the test looks.
        // Tests that need an exact number compare the size afterwards.
        return waitUntil([&] { return recorder.sentOfType(onControl, type).size() >= count; });
    }
    // Keeps full-screen requests (0xE2) and update requests (0xE3) in sending order and leaves out
    // other screen channel packets, such as status answers. The cast is needed because a signed
    // char would hold 0xE2 as a negative number and not match.
    std::vector<std::string> screenRequests()
    {
        std::vector<std::string> out;
        for (const std::string& p : recorder.sent(false))
            if ((uint8_t)p[0] == 0xE2 || (uint8_t)p[0] == 0xE3)
                out.push_back(p);
        return out;
    }
    bool requests(size_t count)
    {
        return waitUntil([&] { return screenRequests().size() >= count; });
    }

    SessionCommunicator session;
    PacketRecorder recorder;
    PictureView view;
    RecordingViewerListener listener;
    LinesLog log;
    // Declared last and so destroyed first: the session, view, listener and log it was given
    // pointers to outlive it.
    ViewerCommunicator viewer;
};

// Width and height are two bytes each with the high byte first: 0x0280 = 640 and 0x01E0 = 480.
const std::string kHeader640 = bytes({0xE9, 0, 0x02, 0x80, 0x01, 0xE0, 26, 100});

// ---- Screen channel ----

TEST(ViewerScreenChannel, decodesAMultiPartAnswerAndAsksForTheNextBeforeDecodingTheLastPart)
{
    LocalViewer v;
    // The first request goes out on attaching, without any packet from the presenter. It asks for
    // a full screen and carries id 1.
    ASSERT_TRUE(v.requests(1));
    EXPECT_EQ(v.screenRequests()[0], bytes({0xE2, 1}));

    VideoFrame picture;
    tilePicture(picture, 1024, 768, 1);
    AnswerEncoder encoder;
    ScreenAnswer full = encoder.encode(picture, true);
    ASSERT_GT(full.records.size(), 3u) << "the picture must need several parts";
    v.answer(full, 1);
    ASSERT_TRUE(v.requests(2));
    EXPECT_EQ(v.screenRequests()[1], bytes({0xE3, 2}));
    ASSERT_TRUE(waitUntil([&] { return v.view.equals(picture); }));
    // The picture is drawn in boxes of 16 x 16, so a whole one takes 64 * 48 = 3072 rectangles.
    const int boxes = (1024 / 16) * (768 / 16);
    EXPECT_EQ(v.view.read(&PictureView::rects), boxes);
    // The update request left while boxes of the last part were still to be drawn.
    std::vector<int> rects = v.recorder.rectsAtEachSend();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_LT(rects[1], boxes);
    // The listener hears of a part once it is drawn, so the picture may be whole first.
    EXPECT_TRUE(waitUntil([&] { return v.listener.calls().size() >= 2; }));
    EXPECT_EQ(v.listener.calls(), (std::vector<std::string>{"screen(first)", "screen"}));
    EXPECT_FALSE(v.viewer.isScreenPaused());

    // A 5% change: only its boxes arrive, and the picture follows.
    VideoFrame changed;
    // Starts as a copy of the first picture, so that the two differ just in the area painted
    // below: 256 x 160 of 1024 x 768 pixels. Its corner (300, 100) lies on no multiple of 16, so
    // the change cuts through boxes at its edges.
    changed.setPixels(picture.pixels.data(), picture.width, picture.height);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 256; ++x)
            changed.pixels[(100 + y) * 1024 + 300 + x] = 0x123456 + (x / 16 % 2) * 0x010101;
    v.answer(encoder.encode(changed, false), 2);
    ASSERT_TRUE(v.requests(3));
    EXPECT_EQ(v.screenRequests()[2], bytes({0xE3, 3}));
    ASSERT_TRUE(waitUntil([&] { return v.view.equals(changed); }));
    EXPECT_EQ(v.listener.count("screen(first)"), 1);
}

TEST(ViewerScreenChannel, requestIdsRunTo255AndThenStartAgainAt1)
{
    LocalViewer v;
    ASSERT_TRUE(v.requests(1));
    // With a header known, the final parts that follow bring update requests (0xE3) instead of
    // full-screen ones.
    v.toScreen(kHeader640);
    for (int rid = 1; rid <= 257; ++rid) {
        // Answers must name the outstanding id, so this follows the wrap: round 255 answers id
        // 255, round 256 answers id 1 and round 257 answers id 2.
        v.toScreen(bytes({0xEB, rid > 255 ? rid - 255 : rid}));
        ASSERT_TRUE(v.requests((size_t)rid + 1)) << rid;
    }
    std::vector<std::string> sent = v.screenRequests();
    // Index 254 is the 255th request, the last before the wrap. Id 0 is skipped, so the next one
    // is 1.
    EXPECT_EQ(sent[254], bytes({0xE3, 255}));
    EXPECT_EQ(sent[255], bytes({0xE3, 1}));
    EXPECT_EQ(sent[256], bytes({0xE3, 2}));
    for (const std::string& request : sent)
        EXPECT_NE(request[1], 0);
}

TEST(ViewerScreenChannel, aFinalPartOfAnOlderRequestIsDrawnButStartsNoRequest)
{
    LocalViewer v;
    VideoFrame picture;
    tilePicture(picture, 640, 480, 2);
    AnswerEncoder encoder;
    v.answer(encoder.encode(picture, true), 1);
    ASSERT_TRUE(v.requests(2));
    VideoFrame other;
    tilePicture(other, 640, 480, 3);
    // Still id 1, while 2 is outstanding: another viewer's answer, or one overtaken by a time-out.
    v.answer(encoder.encode(other, false), 1);
    ASSERT_TRUE(waitUntil([&] { return v.view.equals(other); }));
    ASSERT_TRUE(waitUntil([&] { return v.log.has("DROPPED: (rid) 1 != 2 (last rid )"); })) << v.log.text();
    // The log line awaited above shows that the thread has judged the part, so a wrongly sent
    // third request would not be missed by counting too early.
    EXPECT_EQ(v.screenRequests().size(), 2u);
}

struct BadHeader {
    const char* name;
    std::string packet;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct. It has to stay in the namespace of the type.
void PrintTo(const BadHeader& c, std::ostream* os) { *os << c.name; }

class ViewerScreenChannelHeader : public ::testing::TestWithParam<BadHeader> {};

TEST_P(ViewerScreenChannelHeader, dropsTheChunksThatFollowUntilAUsableHeaderComes)
{
    LocalViewer v;
    ASSERT_TRUE(v.requests(1));
    VideoFrame picture;
    tilePicture(picture, 640, 480, 4);
    AnswerEncoder encoder;
    ScreenAnswer full = encoder.encode(picture, true);
    v.toScreen(GetParam().packet);
    // Starts at 1 to leave out the good header in record 0, whose place the parameter has taken.
    for (size_t i = 1; i < full.records.size(); ++i)
        v.toScreen(bytes({full.records[i].first, 1}) + full.records[i].second);
    v.toScreen(bytes({0xEC, 1, 1, 0xFF, 0, 0}));
    // The thread reads in order: once a later status is handled, the chunks have been seen.
    v.toScreen(bytes({0xEE, 1, '0', 0}));
    ASSERT_TRUE(waitUntil([&] { return v.view.read(&PictureView::pauses) == 1; }));
    // No rectangle and no size change: a refused header must neither resize the view nor let the
    // chunks after it be drawn.
    EXPECT_EQ(v.view.read(&PictureView::rects), 0);
    EXPECT_EQ(v.view.read(&PictureView::sizeChanges), 0);
    EXPECT_TRUE(v.log.has("refused")) << v.log.text();

    // The status before any header turned the next request into a full-screen one.
    ASSERT_TRUE(v.requests(2));
    EXPECT_EQ(v.screenRequests()[1], bytes({0xE2, 2}));
    // The same answer, now with its own header and the new id, shows that a refused header leaves
    // the channel usable.
    v.answer(full, 2);
    EXPECT_TRUE(waitUntil([&] { return v.view.equals(picture); }));
}

// Both sides are read from two bytes with the high byte first. "wide" is 0x4001 = 16385 by 16, so
// one side alone is enough to be refused; "huge" is 65535 by 65535; "short" ends after the first
// of the two height bytes.
INSTANTIATE_TEST_SUITE_P(Headers, ViewerScreenChannelHeader,
                         ::testing::Values(BadHeader{"widthZero", bytes({0xE9, 1, 0, 0, 1, 0, 26, 100})},
                                           BadHeader{"heightZero", bytes({0xE9, 1, 1, 0, 0, 0, 26, 100})},
                                           BadHeader{"wide", bytes({0xE9, 1, 0x40, 0x01, 0, 16, 26, 100})},
                                           BadHeader{"huge", bytes({0xE9, 1, 0xFF, 0xFF, 0xFF, 0xFF, 26, 100})},
                                           BadHeader{"short", bytes({0xE9, 1, 0x02, 0x80, 0x01})}),
                         [](const ::testing::TestParamInfo<BadHeader>& info) { return std::string(info.param.name); });

// The payload is what follows the type and the id in a 0xEE packet: a digit, then the name in
// hexadecimal, then a zero.
struct StatusCase {
    const char* name;
    std::string payload;
    bool unavailable;
    const char* text;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class ViewerScreenChannelStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ViewerScreenChannelStatus, pausesThePictureAndPollsAgain)
{
    LocalViewer v;
    v.toScreen(kHeader640);
    v.toScreen(bytes({0xEB, 1}));
    ASSERT_TRUE(v.requests(2));
    v.toScreen(bytes({0xEE, 2}) + GetParam().payload);
    ASSERT_TRUE(waitUntil([&] { return v.view.read(&PictureView::pauses) == 1; }));
    EXPECT_EQ(v.view.read(&PictureView::unavailable), GetParam().unavailable);
    EXPECT_EQ(v.view.read(&PictureView::pausedText).toUtf8().toStdString(), GetParam().text);
    EXPECT_TRUE(v.viewer.isScreenPaused());
    // After the header the poll is an update request with the status's id.
    ASSERT_TRUE(v.requests(3));
    EXPECT_EQ(v.screenRequests()[2], bytes({0xE3, 3}));

    // The next picture part ends the pause and brings a repaint.
    const int updates = v.view.read(&PictureView::updates);
    v.toScreen(bytes({0xEB, 3}));
    ASSERT_TRUE(v.requests(4));
    EXPECT_TRUE(waitUntil([&] { return !v.viewer.isScreenPaused(); }));
    // The packet after that finds the picture running again and repaints once.
    v.toScreen(bytes({0xEB, 4}));
    ASSERT_TRUE(v.requests(5));
    EXPECT_EQ(v.view.read(&PictureView::updates), updates + 1);
}

// Only the digit 1 marks the picture as unavailable; an unknown digit or no payload at all counts
// as a plain pause. A name without its closing zero is still taken. The explicit length of 2 keeps
// the zero in strings such as "1\0".
INSTANTIATE_TEST_SUITE_P(
    Texts, ViewerScreenChannelStatus,
    ::testing::Values(StatusCase{"paused", "0" + hexName("Ad\xc3\xa4") + std::string(1, '\0'), false, "Ad\xc3\xa4"},
                      StatusCase{"noPicture", std::string("1\0", 2), true, ""},
                      StatusCase{"empty", "", false, ""},
                      StatusCase{"unterminated", "0" + hexName("Bo"), false, "Bo"},
                      StatusCase{"otherDigit", std::string("7\0", 2), false, ""}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST(ViewerScreenChannel, answersRequestsThatReachItWithAPausedStatus)
{
    LocalViewer v;
    v.toScreen(bytes({0xE2, 7}));
    v.toScreen(bytes({0xE3, 9}));
    ASSERT_TRUE(v.sent(false, 0xEE, 2));
    std::vector<std::string> answers = v.recorder.sentOfType(false, 0xEE);
    // The id is copied from the request and 0x30 is the digit 0, followed by an empty name: the
    // same layout the status cases above feed to the viewer.
    EXPECT_EQ(answers[0], bytes({0xEE, 7, 0x30, 0}));
    EXPECT_EQ(answers[1], bytes({0xEE, 9, 0x30, 0}));
}

TEST(ViewerScreenChannel, silenceBringsAFullScreenRequestAfterEveryTimeOut)
{
    LocalViewer v(10); // 200 ms under the test's time scale
    // The first request comes from attaching and the other three from time-outs. Nothing has
    // delivered a header, so each of them asks for a full screen.
    ASSERT_TRUE(v.requests(4));
    for (const std::string& request : v.screenRequests())
        EXPECT_EQ((uint8_t)request[0], 0xE2);
    EXPECT_TRUE(v.log.has("VIEWER SCREEN:  Screen Channel not received any data for 10 seconds. Force new REQ_FULL_SCREEN"));
}

TEST(ViewerScreenChannel, keepAlivePongsDoNotHideTheSilenceOfThePresenter)
{
    LocalViewer v(10); // 200 ms under the test's time scale
    ASSERT_TRUE(waitUntil(
        [&] {
            // The literal is split after \xE1 because a hex escape takes in all hex digits that
            // follow and would swallow the 2. The length 16 is the type, 14 digits and the closing
            // zero.
            v.toScreen(std::string("\xE1" "20261215151728\0", 16));
            v.toScreen(bytes({0xE3, 1})); // another viewer's request, answered
            // Packets arrive about every 20 ms, well inside the 200 ms limit. If they counted as a
            // sign of life, the time-out would not come and the third request would be missing.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return v.screenRequests().size() >= 3;
        }, kWaitMs));
    for (const std::string& request : v.screenRequests())
        EXPECT_EQ((uint8_t)request[0], 0xE2);
}

TEST(ViewerScreenChannel, aReconnectOfTheChannelsAsksForAFullScreenAndThePointer)
{
    LocalViewer v;
    ASSERT_TRUE(v.requests(1));
    ASSERT_TRUE(v.sent(true, 0x0A, 1));
    v.toScreen(bytes({0xDF}));
    v.toControl(bytes({0xDF}));
    ASSERT_TRUE(v.requests(2));
    // The ids go on counting over a reconnect, so this one is 2; a detach and attach, tested
    // further down, starts again at 1.
    EXPECT_EQ(v.screenRequests()[1], bytes({0xE2, 2}));
    ASSERT_TRUE(v.sent(true, 0x0A, 2));
    EXPECT_EQ(v.recorder.sentOfType(true, 0x0A)[1], bytes({0x0A, 1}));
}

// ---- Control channel ----

std::string mouseInfo(int x, int y, uint32_t id, int flag)
{
    // Ten bytes: the type, x and y in two bytes each, the shape id in four and the flag, with high
    // bytes first. An x of 300 becomes 1 and 44, since 1 * 256 + 44 = 300.
    return bytes({0x0B, x >> 8, x & 255, y >> 8, y & 255, (int)(id >> 24), (int)(id >> 16 & 255), (int)(id >> 8 & 255),
                  (int)(id & 255), flag});
}

TEST(ViewerControlChannel, followsThePointerWhenPositionOrShapeChanges)
{
    LocalViewer v;
    ASSERT_TRUE(v.sent(true, 0x0A, 1));
    v.toControl(mouseInfo(300, 200, 0x01020304, 0));
    v.toControl(mouseInfo(300, 200, 0x01020304, 1)); // only the input flag: no news
    v.toControl(mouseInfo(300, 200, 0x01020304, 0).substr(0, 9)); // short: dropped, not answered
    v.toControl(mouseInfo(301, 200, 0x01020304, 1));
    v.toControl(mouseInfo(301, 200, 0xFFFFFFF0, 0));
    // Three of the five packets count: the first, the one with x 301 and the one with a new shape
    // id. The flag alone is no reason to move the pointer, but it is passed on as extra with the
    // next move.
    ASSERT_TRUE(waitUntil([&] { return v.view.read(&PictureView::moves).size() == 3; }));
    std::vector<PictureView::Move> moves = v.view.read(&PictureView::moves);
    EXPECT_EQ(moves[0].x, 300);
    EXPECT_EQ(moves[0].y, 200);
    EXPECT_EQ(moves[0].id, 0x01020304);
    EXPECT_EQ(moves[0].extra, 0);
    EXPECT_EQ(moves[1].x, 301);
    EXPECT_EQ(moves[1].extra, 1);
    // Ids use all 32 bits; this one is compared unsigned because it does not fit a positive int.
    EXPECT_EQ((uint32_t)moves[2].id, 0xFFFFFFF0u);
    // One request at the start and one after each whole answer.
    ASSERT_TRUE(v.sent(true, 0x0A, 5));
    v.toControl(bytes({0x36, '1', 0})); // a later packet: everything before it has been handled
    ASSERT_TRUE(waitUntil([&] { return v.listener.count("m54(1)") == 1; }));
    EXPECT_EQ(v.recorder.sentOfType(true, 0x0A).size(), 5u);
}

TEST(ViewerControlChannel, takesGrantsAndDenialsThatNameThisViewerOnly)
{
    LocalViewer v;
    v.toControl(std::string("\x16" "8\0", 3));
    v.toControl(std::string("\x16", 1));
    v.toControl(std::string("\x16" "7", 2)); // no terminating zero
    // Marks the end of the packets above. The control thread handles packets in order, so once the
    // listener hears m54(1) the three unusable grants have been looked at and the checks for
    // absence mean something.
    v.toControl(bytes({0x36, '1', 0}));
    ASSERT_TRUE(waitUntil([&] { return v.listener.count("m54(1)") == 1; }));
    EXPECT_FALSE(v.viewer.isRemoteControlActive());
    EXPECT_EQ(v.listener.count("granted"), 0);
    EXPECT_TRUE(v.recorder.sentOfType(true, 0x18).empty());

    v.toControl(std::string("\x16" "7\0", 3));
    ASSERT_TRUE(v.sent(true, 0x18, 1));
    // A grant is answered at once with an empty batch: the type and a count of 0 in two bytes. The
    // acknowledgement of one batch then brings the next.
    EXPECT_EQ(v.recorder.sentOfType(true, 0x18)[0], bytes({0x18, 0, 0}));
    EXPECT_TRUE(v.viewer.isRemoteControlActive());
    EXPECT_EQ(v.listener.count("granted"), 1);

    v.toControl(std::string("\x1B" "8\0", 3));
    v.toControl(bytes({0x36, '2', 0}));
    ASSERT_TRUE(waitUntil([&] { return v.listener.count("m54(2)") == 1; }));
    EXPECT_TRUE(v.viewer.isRemoteControlActive());
    v.toControl(std::string("\x1B" "7\0", 3));
    ASSERT_TRUE(waitUntil([&] { return v.listener.count("denied") == 1; }));
    EXPECT_FALSE(v.viewer.isRemoteControlActive());
}

// Attached before its session was created, the viewer learns its id from the creation.
TEST(ViewerControlChannel, takesAGrantNamingTheIdTheCreationGave)
{
    LocalViewer v;
    v.viewer.detachSession();
    v.session.partyId = 0;
    v.viewer.attachSession(&v.session);
    EXPECT_EQ(0, v.viewer.ownParticipantId());
    // The id has to be in the session before the creation is reported, as the viewer takes it from
    // there; the two zeros passed in the call do not name it.
    v.session.partyId = 9;
    v.viewer.onSessionCreated("123456789", 0, 0);
    EXPECT_EQ(9, v.viewer.ownParticipantId());
    v.toControl(std::string("\x16" "9\0", 3));
    ASSERT_TRUE(v.sent(true, 0x18, 1));
    EXPECT_TRUE(v.viewer.isRemoteControlActive());
    EXPECT_EQ(v.listener.count("granted"), 1);
}

std::string wire(const ControlEvent& event)
{
    // The event writes itself, so the batch tests check count, order and framing, not the layout
    // of the fields inside an event.
    unsigned char out[ControlEvent::WIRE_SIZE];
    event.write(out);
    return std::string((const char*)out, sizeof out);
}

TEST(ViewerControlChannel, sendsQueuedInputInBatchesOfAtMost1500OnEachAcknowledgement)
{
    LocalViewer v;
    v.toControl(std::string("\x16" "7\0", 3));
    ASSERT_TRUE(v.sent(true, 0x18, 1));

    // The count after the type is two bytes with the high byte first: 0x012C = 300.
    std::string expected = bytes({0x18, 0x01, 0x2C});
    for (int i = 0; i < 300; ++i) {
        // The two halves of the point cannot overlap: the largest low half is 299 * 3 = 897, well
        // within 16 bits.
        ControlEvent event(ControlEvent::MOUSE_MOVE, (uint32_t)(i << 16 | (i * 3)), 0);
        v.viewer.queueInputEvent(event);
        expected += wire(event);
    }
    v.toControl(bytes({0x19, 1}));
    ASSERT_TRUE(v.sent(true, 0x18, 2));
    EXPECT_EQ(v.recorder.sentOfType(true, 0x18)[1], expected);

    // More than one batch can hold: the next acknowledgement takes 1500 and the one after it the
    // remaining 500. The values count up from 0, so the second batch has to start with 1500.
    for (int i = 0; i < 2000; ++i)
        v.viewer.queueInputEvent(ControlEvent(ControlEvent::KEY_DOWN, 0, (uint32_t)i));
    v.toControl(bytes({0x19, 1}));
    ASSERT_TRUE(v.sent(true, 0x18, 3));
    v.toControl(bytes({0x19, 1}));
    ASSERT_TRUE(v.sent(true, 0x18, 4));
    std::vector<std::string> batches = v.recorder.sentOfType(true, 0x18);
    EXPECT_EQ(batches[2].substr(0, 3), bytes({0x18, 1500 >> 8, 1500 & 255}));
    EXPECT_EQ(batches[2].size(), 3u + 1500 * 16);
    EXPECT_EQ(batches[3].substr(0, 3), bytes({0x18, 500 >> 8, 500 & 255}));
    EXPECT_EQ(batches[3].substr(3, 16), wire(ControlEvent(ControlEvent::KEY_DOWN, 0, 1500)));

    // After a revoke input is refused, already when the listener hears of it, and the
    // acknowledgements still bring empty batches.
    std::atomic<int> activeAtNotice{-1};
    // The state is read inside the callback because a check made later would pass even if the
    // listener were told before the state changed.
    v.listener.onNote = [&](const std::string& call) {
        if (call == "disabled")
            activeAtNotice = v.viewer.isRemoteControlActive();
    };
    v.toControl(bytes({0x17}));
    ASSERT_TRUE(waitUntil([&] { return v.listener.count("disabled") == 1; }));
    EXPECT_EQ(activeAtNotice.load(), 0);
    v.viewer.queueInputEvent(ControlEvent(ControlEvent::MOUSE_MOVE, 0, 0));
    EXPECT_EQ(v.viewer.queuedInputEvents(), 0);
    v.toControl(bytes({0x19, 1}));
    ASSERT_TRUE(v.sent(true, 0x18, 5));
    EXPECT_EQ(v.recorder.sentOfType(true, 0x18)[4], bytes({0x18, 0, 0}));
}

// The pauses of idle polling (after an empty batch, after an unchanged pointer) are a minute
// long here: input queued meanwhile must end them and leave on the next acknowledgement.
TEST(ViewerControlChannel, queuedInputEndsThePausesOfIdlePolling)
{
    LocalViewer v;
    v.toControl(std::string("\x16" "7\0", 3));
    ASSERT_TRUE(v.sent(true, 0x18, 1));
    // Read by the channel thread only after it has taken the packets below.
    v.session.timeScale = 3000;

    const ControlEvent afterEmpty(ControlEvent::MOUSE_MOVE, 5u << 16 | 6u, 0);
    v.toControl(bytes({0x19, 1}));
    // Waiting for the empty batch makes sure that the queue was empty when the acknowledgement was
    // handled. Queued earlier, the event would leave in this batch and no pause would be tested.
    ASSERT_TRUE(v.sent(true, 0x18, 2));
    v.viewer.queueInputEvent(afterEmpty);
    v.toControl(bytes({0x19, 1}));
    ASSERT_TRUE(v.sent(true, 0x18, 3));

    const std::string pointer = bytes({0x0B, 0, 10, 0, 20, 0, 0, 0, 3, 0});
    const size_t asked = v.recorder.sentOfType(true, 0x0A).size();
    v.toControl(pointer);
    // The first pointer packet is new and is answered without the long pause. Only after that is
    // the same packet below an unchanged pointer, which starts the pause that the queued key has
    // to end.
    ASSERT_TRUE(v.sent(true, 0x0A, asked + 1));
    const ControlEvent afterPointer(ControlEvent::KEY_DOWN, 0, 0x41);
    v.toControl(pointer);
    v.viewer.queueInputEvent(afterPointer);
    v.toControl(bytes({0x19, 1}));
    ASSERT_TRUE(v.sent(true, 0x18, 4));

    std::vector<std::string> batches = v.recorder.sentOfType(true, 0x18);
    EXPECT_EQ(batches[1], bytes({0x18, 0, 0}));
    EXPECT_EQ(batches[2], bytes({0x18, 0, 1}) + wire(afterEmpty));
    EXPECT_EQ(batches[3], bytes({0x18, 0, 1}) + wire(afterPointer));
    // Back to short waits before the threads stop; the ignored packet orders the write.
    scaleRealTime(v.session, 0.02);
    v.toControl(bytes({0x7F}));
}

struct Dispatch {
    const char* name;
    std::string packet;
    const char* call; // the listener call it brings; "" for none
};

void PrintTo(const Dispatch& c, std::ostream* os) { *os << c.name; }

class ViewerControlChannelDispatch : public ::testing::TestWithParam<Dispatch> {};

TEST_P(ViewerControlChannelDispatch, readsFieldsWithinThePacket)
{
    LocalViewer v;
    v.toControl(GetParam().packet);
    // Sent after the case's packet to show that it has been handled, and taken out of the calls
    // below. It also shows that the thread survives a malformed packet and reads on.
    v.toControl(bytes({0x36, '4', '2', 0}));
    ASSERT_TRUE(waitUntil([&] { return v.listener.count("m54(42)") >= 1; }));
    std::vector<std::string> calls = v.listener.calls();
    calls.erase(std::remove(calls.begin(), calls.end(), "m54(42)"), calls.end());
    if (*GetParam().call)
        EXPECT_EQ(calls, std::vector<std::string>{GetParam().call});
    else
        EXPECT_TRUE(calls.empty()) << ::testing::PrintToString(calls);
}

// Number fields are decimal text ending in a zero, and a message that lacks such a zero is
// dropped. In m52 one raw byte stands between the number and the text: 'x' arrives as 120. An
// empty text reaches the listener as null. A revoke is reported even when nothing was granted
// before.
INSTANTIATE_TEST_SUITE_P(
    Messages, ViewerControlChannelDispatch,
    ::testing::Values(Dispatch{"m51", std::string("\x33" "12\0" "34\0", 7), "m51(12,34)"},
                      Dispatch{"m51MissingSecond", std::string("\x33" "12\0" "34", 6), ""},
                      Dispatch{"m52", std::string("\x34" "5\0" "x" "hi\0", 7), "m52(5,120,hi)"},
                      Dispatch{"m52EmptyText", std::string("\x34" "5\0" "x\0", 5), "m52(5,120,null)"},
                      Dispatch{"m52NoByte", std::string("\x34" "5\0", 3), ""},
                      Dispatch{"m54Unterminated", std::string("\x36" "9", 2), ""},
                      Dispatch{"newOrganizer", std::string("\x43" "7\0", 3), "organizer"},
                      Dispatch{"revokeEvenUngranted", std::string("\x17", 1), "disabled"},
                      Dispatch{"unknownType", std::string("\x99\x01", 2), ""},
                      Dispatch{"typeAlone", std::string("\x0B", 1), ""}),
    [](const ::testing::TestParamInfo<Dispatch>& info) { return std::string(info.param.name); });

TEST(ViewerControlChannel, answersAFlushOnTheScreenChannel)
{
    LocalViewer v;
    // A flush without an id cannot be answered and is dropped. The second one is answered with its
    // id, on the screen channel although it came in on the control channel.
    v.toControl(bytes({0x51}));
    v.toControl(bytes({0x51, 7}));
    ASSERT_TRUE(v.sent(false, 0xF1, 1));
    v.toControl(bytes({0x36, '1', 0}));
    ASSERT_TRUE(waitUntil([&] { return v.listener.count("m54(1)") == 1; }));
    EXPECT_EQ(v.recorder.sentOfType(false, 0xF1), std::vector<std::string>{bytes({0xF1, 7})});
}

TEST(ViewerControlChannel, sendsClicksOnlyWhileWorkingAndNotPaused)
{
    LocalViewer v;
    // Clicks are dropped until the channel is working, which its thread reaches some time after
    // the attach. Without this wait the first click could be lost.
    ASSERT_TRUE(waitUntil([&] { return v.viewer.controlChannel().state() == 2; }));
    v.viewer.controlChannel().sendViewerClick(QPoint(100, 40), -1);
    v.viewer.controlChannel().sendViewerClick(QPoint(5, 6), 12);
    v.viewer.setScreenPaused(true);
    v.viewer.controlChannel().sendViewerClick(QPoint(1, 1), -1);
    v.viewer.setScreenPaused(false);
    v.viewer.setScreenName("");
    v.viewer.controlChannel().sendViewerClick(QPoint(0, 0), -1);
    v.viewer.detachSession();
    v.viewer.controlChannel().sendViewerClick(QPoint(2, 2), -1);
    // Read without waiting, because a click is offered to the recorder within the call. Three of
    // the five are left: the one during the pause and the one after the detach were dropped.
    std::vector<std::string> clicks = v.recorder.sentOfType(true, 0x42);
    ASSERT_EQ(clicks.size(), 3u);
    // x, y and the participant id are decimal texts, each closed by a zero, followed by the name
    // in hexadecimal. An id of -1 stands for the viewer's own, here 7, while 12 is sent as given.
    EXPECT_EQ(clicks[0], std::string("\x42" "100\0" "40\0" "7\0", 10) + hexName("Zo\xc3\xab") + std::string(1, '\0'));
    EXPECT_EQ(clicks[1], std::string("\x42" "5\0" "6\0" "12\0", 8) + hexName("Zo\xc3\xab") + std::string(1, '\0'));
    EXPECT_EQ(clicks[2], std::string("\x42" "0\0" "0\0" "7\0\0", 8));
    v.viewer.attachSession(&v.session);
}

// ---- Communicator ----

TEST(ViewerCommunicator, boundsTheInputQueueAndDropsInputWhilePausedOrNotInControl)
{
    LocalViewer v;
    v.viewer.queueInputEvent(ControlEvent(ControlEvent::MOUSE_MOVE, 0, 0));
    EXPECT_EQ(v.viewer.queuedInputEvents(), 0);
    v.viewer.setRemoteControlActive(true);
    v.viewer.setScreenPaused(true);
    v.viewer.queueInputEvent(ControlEvent(ControlEvent::MOUSE_MOVE, 0, 0));
    EXPECT_EQ(v.viewer.queuedInputEvents(), 0);
    v.viewer.setScreenPaused(false);
    // One event more than fits. The newest is refused and the oldest stay, which is why the first
    // one taken below still has the value 0.
    for (int i = 0; i < ViewerCommunicator::MAX_QUEUED_EVENTS + 1; ++i)
        v.viewer.queueInputEvent(ControlEvent(ControlEvent::KEY_DOWN, 0, (uint32_t)i));
    EXPECT_EQ(v.viewer.queuedInputEvents(), ViewerCommunicator::MAX_QUEUED_EVENTS);
    Array<ControlEvent*> taken;
    EXPECT_EQ(v.viewer.takeInputEvents(taken, 1500), 1500);
    EXPECT_EQ(taken[0]->value, 0u);
    EXPECT_EQ(taken[1499]->value, 1499u);
    // Taken events belong to the caller, who has to delete them.
    for (int i = 0; i < taken.size(); ++i)
        delete taken[i];
    v.viewer.queueInputEvent(ControlEvent(ControlEvent::KEY_UP, 0, 0));
    EXPECT_EQ(v.viewer.queuedInputEvents(), ViewerCommunicator::MAX_QUEUED_EVENTS - 1500 + 1);
}

TEST(ViewerCommunicator, takesCursorImagesFromThePresenterOnlyAsAnswersToItsRequests)
{
    LocalViewer v;
    v.viewer.onPresenterInfo(5, false);
    // The first four bytes are the cursor id, 9, and the other 15 are the image. The view gets the
    // id as a number and only the part after it as the image.
    const std::string image = bytes({0, 0, 0, 9, 2, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4});
    v.viewer.onExtendedMessage(5, 0xE1, image.data(), (int)image.size()); // never asked for
    v.viewer.sendExtendedControl(0xE0, 5, image.data(), 4);
    v.viewer.onExtendedMessage(6, 0xE1, image.data(), (int)image.size()); // not the presenter
    v.viewer.onExtendedMessage(5, 0xE2, image.data(), (int)image.size());
    // Too short to hold an image, so it must not use up the request: the whole answer right after
    // it is still accepted.
    v.viewer.onExtendedMessage(5, 0xE1, image.data(), 4); // an id without an image
    v.viewer.onExtendedMessage(5, 0xE1, image.data(), (int)image.size());
    v.viewer.onExtendedMessage(5, 0xE1, image.data(), (int)image.size()); // answered already
    std::vector<std::pair<int, std::string>> images = v.view.read(&PictureView::cursorImages);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].first, 9);
    EXPECT_EQ(images[0].second, image.substr(4));
    EXPECT_EQ(v.listener.count("extended(6,225,19)"), 1);
    EXPECT_EQ(v.listener.count("extended(5,226,19)"), 1);
    // The listener hears of all 19-byte messages, used or not. Three came from participant 5 with
    // type 0xE1 = 225: the one nobody asked for, the accepted one and the repeat.
    EXPECT_EQ(v.listener.count("extended(5,225,19)"), 3);
    EXPECT_EQ(v.view.read(&PictureView::presenterId), 5);

    // Only the latest requests are remembered.
    for (uint32_t id = 100; id < 100 + ViewerCommunicator::MAX_CURSOR_REQUESTS + 1; ++id) {
        const char request[4] = {0, 0, (char)(id >> 8), (char)id};
        v.viewer.sendExtendedControl(0xE0, 5, request, 4);
    }
    std::string oldest = bytes({0, 0, 0, 100}) + image.substr(4);
    std::string newest = bytes({0, 0, 0, 100 + ViewerCommunicator::MAX_CURSOR_REQUESTS}) + image.substr(4);
    v.viewer.onExtendedMessage(5, 0xE1, oldest.data(), (int)oldest.size());
    v.viewer.onExtendedMessage(5, 0xE1, newest.data(), (int)newest.size());
    images = v.view.read(&PictureView::cursorImages);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[1].first, 100 + ViewerCommunicator::MAX_CURSOR_REQUESTS);
}

TEST(ViewerCommunicator, aNewPresenterEndsRemoteControlOnlyWhenFlagged)
{
    LocalViewer v;
    v.viewer.setRemoteControlActive(true);
    v.viewer.queueInputEvent(ControlEvent(ControlEvent::MOUSE_MOVE, 0, 0));
    v.viewer.onPresenterInfo(5, false);
    EXPECT_TRUE(v.viewer.isRemoteControlActive());
    EXPECT_EQ(v.viewer.queuedInputEvents(), 1);
    // The flag, not the change of the id, ends remote control, and the input still queued for the
    // old presenter is thrown away with it.
    v.viewer.onPresenterInfo(6, true);
    EXPECT_FALSE(v.viewer.isRemoteControlActive());
    EXPECT_EQ(v.viewer.queuedInputEvents(), 0);
    EXPECT_EQ(v.listener.calls(), (std::vector<std::string>{"presenter(5,0)", "presenter(6,1)"}));
}

// The pointer poll out at a hand-over reaches nobody who presents yet and gets no answer: the
// new presenter's start (0x4D) has it asked afresh, once per start; naming a presenter does not,
// and a channel that is not working yet leaves the first poll to its own start.
TEST(ViewerCommunicator, aStartedPresenterIsAskedForThePointerAfresh)
{
    LocalViewer v;
    ASSERT_TRUE(v.sent(true, 0x0A, 1));
    auto polls = [&] { return v.recorder.sentOfType(true, 0x0A).size(); };
    v.viewer.onPresenterInfo(5, true);
    v.viewer.onPresenterInfo(6, true);
    EXPECT_EQ(1u, polls());
    EXPECT_EQ(6, v.view.read(&PictureView::presenterId));
    v.viewer.onPresenterStarted();
    // Counted right after the call, without waiting: the poll is sent by the caller's thread and
    // not by the channel's.
    EXPECT_EQ(2u, polls());
    EXPECT_TRUE(v.log.has("Presenter started. Force new REQ_MOUSE_INFO"));
    EXPECT_EQ(1, v.listener.count("started")) << "passed on to the listener";
    v.viewer.onPresenterStarted();
    EXPECT_EQ(3u, polls());
    v.viewer.detachSession();
    v.viewer.onPresenterStarted();
    EXPECT_EQ(3u, polls());
    v.viewer.attachSession(&v.session);
    // This fourth poll comes from the channel's own start; the presenter start reported while
    // detached left none behind.
    ASSERT_TRUE(v.sent(true, 0x0A, 4));
}

TEST(ViewerCommunicator, sendsTheShortMessagesOfLeaveReleaseAndStop)
{
    LocalViewer v;
    v.viewer.onReleasePresenter();
    v.viewer.stopRemoteControl();
    v.viewer.sendLeaveSession();
    std::vector<std::string> sent;
    for (const std::string& p : v.recorder.sent(true))
        if ((uint8_t)p[0] != 0x0A)
            sent.push_back(p);
    EXPECT_EQ(sent, (std::vector<std::string>{bytes({0x4B, 1}), bytes({0x1C, 1}), bytes({0x06, 1})}));
    EXPECT_EQ(v.listener.count("release"), 1);
}

TEST(ViewerCommunicator, aDetachAndAttachStartAFreshStreamWithAnEmptyQueue)
{
    LocalViewer v;
    v.toScreen(kHeader640);
    v.toScreen(bytes({0xEB, 1}));
    ASSERT_TRUE(v.requests(2));
    v.viewer.setRemoteControlActive(true);
    v.viewer.queueInputEvent(ControlEvent(ControlEvent::MOUSE_MOVE, 0, 0));
    v.viewer.detachSession();
    // Checked without waiting, so both relays must have stopped by the time detachSession returns.
    EXPECT_EQ(v.viewer.screenChannel().state(), 0);
    EXPECT_EQ(v.viewer.controlChannel().state(), 0);
    EXPECT_EQ(v.viewer.queuedInputEvents(), 0);
    EXPECT_FALSE(v.viewer.isRemoteControlActive());
    v.viewer.attachSession(&v.session);
    ASSERT_TRUE(v.requests(3));
    // The id starts again at 1 and the request is for a full screen, although a header had come
    // before the detach: the new stream remembers neither.
    EXPECT_EQ(v.screenRequests()[2], bytes({0xE2, 1}));
    EXPECT_EQ(v.view.read(&PictureView::resets) >= 2, true);
}

TEST(ViewerCommunicator, aSessionLeftStopsBothRelays)
{
    LocalViewer v;
    ASSERT_TRUE(v.requests(1));
    v.viewer.onSessionLeft();
    // The screen relay has to be stopped when the call returns, while the control relay may take a
    // moment longer and is waited for.
    EXPECT_EQ(v.viewer.screenChannel().state(), 0);
    EXPECT_TRUE(waitUntil([&] { return v.viewer.controlChannel().state() == 0; }));
    EXPECT_EQ(v.listener.count("left"), 1);
}

TEST(ViewerCommunicator, writesNothingWithoutALog)
{
    LocalViewer v;
    ASSERT_TRUE(v.log.has("VIEWER: attachSession"));
    // The control thread writes it on its first working turn, after the attach has returned.
    ASSERT_TRUE(waitUntil([&] { return v.log.has("VIEWER CONTROL: doWorking()"); }));
    v.viewer.log = nullptr;
    v.viewer.detachSession();
    EXPECT_FALSE(v.log.has("detachSession"));
    v.viewer.log = &v.log;
    v.log.setEnabled(false);
    v.viewer.attachSession(&v.session);
    // The second search starts one character after the first hit, so finding nothing proves that
    // the log holds just the line of the first attach.
    EXPECT_EQ(v.log.text().find("attachSession", v.log.text().find("attachSession") + 1), std::string::npos);
}

} // namespace
