// Viewers joined to a session of the service fixture whose presenter is the fixture's scripted
// presenter: pictures encoded here by our grid encoder go through the session to the viewer's
// picture; the script answers and checks what the viewers send as the protocol describes it.
#include "ViewerTools.h"

#include "tests/base/TemporaryDirectory.h"
#include "tests/http/ProxyPeers.h"
#include "tests/session/ServiceFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

namespace {

// Runs one or two RemoteViewer objects against the service fixture, over its web port, in a
// session whose presenter is steered by script(). Decoded pictures land in a PictureView that the
// tests poll with waitUntil, while the fixture's log and statistics show what the viewers sent.
// SetUp resets the fixture and hands the presenter a first picture, so a condition that must hold
// from a viewer's first request is scripted before that viewer is built. Pictures pass through one
// stateful encoder, so updates have to be encoded in the order the viewers are to draw them.
const char* kKey = "517204386";

struct Peers {
    ServiceFixture service;
};

class ViewerSession : public PeerSuite<Peers> {
protected:
    void SetUp() override
    {
        fixture().reset();
        // The session is requested before the script call, which addresses it by the same key.
        fixture().request(std::string("/session?key=") + kKey + "&password=&route=yes&id=4242");
        tilePicture(first, 1024, 768, 1);
        // The full encoding opens with the size header and leaves the encoder holding this
        // picture, so that later calls with false yield updates relative to it.
        script("name=Ada&picture=" + file("first", encoder.encode(first, true)));
    }
    static ServiceFixture& fixture() { return s_peers->service; }
    static int web() { return fixture().port("web"); }
    // The query is appended as it is, so a value outside plain ASCII must already be
    // percent-encoded, as in "Ad%C3%A4". The reply is returned because some scripts answer with a
    // value.
    std::string script(const std::string& query) { return fixture().request(std::string("/script?key=") + kKey + "&" + query); }
    std::string stats() { return fixture().request(std::string("/script_stats?key=") + kKey); }
    std::string file(const std::string& name, const ScreenAnswer& answer)
    {
        std::string path = directory.path() + "/" + name;
        answer.write(path);
        return path;
    }
    // A picture that differs from `from` in a block of about 5% of its area.
    static void changeBlock(VideoFrame& to, const VideoFrame& from)
    {
        // The block is 256 by 160 pixels, 40960 of 786432 at 1024x768. It starts on multiples of
        // 16, so each 16-pixel square has a single colour: at (320, 96) the sum is 20 + 6, even,
        // which gives 0xE0C020. The picture must be at least 576 by 256, since nothing is clipped.
        to.setPixels(from.pixels.data(), from.width, from.height);
        for (int y = 96; y < 96 + 160; ++y)
            for (int x = 320; x < 320 + 256; ++x)
                to.pixels[y * to.width + x] = (x / 16 + y / 16) % 2 ? 0x2040A0 : 0xE0C020;
    }
    // The answer to a full-screen request for this picture, from an encoder of its own.
    ScreenAnswer fullAnswer(const VideoFrame& picture)
    {
        // A full encode resets its encoder. Done on the member encoder, it would disturb the run
        // of updates that the joined viewers are following.
        AnswerEncoder fresh;
        return fresh.encode(picture, true);
    }
    bool logged(const std::string& text, int ms = kWaitMs) { return fixture().waitForLog(text, ms); }
    int occurrences(const std::string& text)
    {
        const std::string log = fixture().log();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }
    // A party without an entry reads as 0, the same as one that has sent no empty batch. The "="
    // after the party keeps 5 from matching 51.
    int emptyBatches(const std::string& party)
    {
        std::smatch match;
        // The match refers into this string, so it needs a name and must outlive the use of
        // match[1].
        std::string text = stats();
        if (std::regex_search(text, match, std::regex("empty_batches:" + party + "=(\\d+)")))
            return std::stoi(match[1]);
        return 0;
    }

    TemporaryDirectory directory;
    AnswerEncoder encoder;
    VideoFrame first;
};

TEST_F(ViewerSession, picturesFollowThePresenterAndALaterViewerGetsTheWholePicture)
{
    RemoteViewer a(web(), kKey, "Zo\xc3\xab");
    ASSERT_TRUE(a.joined()) << a.log.text();
    ASSERT_TRUE(waitUntil([&] { return a.view.equals(first); })) << a.log.text();
    EXPECT_TRUE(logged("script: screen 0xE2 rid=1 from " + a.id()));

    VideoFrame small;
    changeBlock(small, first);
    // The update serves viewers already in step and the picture answers a full-screen request;
    // both must lead to the same pixels.
    script("update=" + file("small", encoder.encode(small, false)) + "&picture=" + file("smallFull", fullAnswer(small)));
    ASSERT_TRUE(waitUntil([&] { return a.view.equals(small); }));

    VideoFrame whole;
    tilePicture(whole, 1024, 768, 9);
    script("update=" + file("whole", encoder.encode(whole, false)) + "&picture=" + file("wholeFull", fullAnswer(whole)));
    ASSERT_TRUE(waitUntil([&] { return a.view.equals(whole); }));

    // The newcomer's full picture reaches both viewers; the first draws it and asks nothing more of it.
    RemoteViewer b(web(), kKey, "Bo");
    ASSERT_TRUE(b.joined()) << b.log.text();
    ASSERT_TRUE(waitUntil([&] { return b.view.equals(whole); })) << b.log.text();
    EXPECT_TRUE(waitUntil([&] { return a.log.has("DROPPED"); })) << a.log.text();
    EXPECT_TRUE(a.view.equals(whole));
    // Still one: the second full picture, caused by the newcomer, is not reported as a first
    // screen again.
    EXPECT_EQ(a.listener.count("screen(first)"), 1);
    EXPECT_EQ(b.listener.count("screen(first)"), 1);
}

TEST_F(ViewerSession, remoteInputReachesThePresenterFromTheGrantedViewerOnly)
{
    script("mouse=300,200,77,1");
    RemoteViewer a(web(), kKey, "Zo\xc3\xab");
    RemoteViewer b(web(), kKey, "Bo");
    ASSERT_TRUE(a.joined());
    ASSERT_TRUE(b.joined());
    ASSERT_TRUE(waitUntil([&] { return !a.view.read(&PictureView::moves).empty(); }));
    EXPECT_EQ(a.view.read(&PictureView::moves)[0].x, 300);
    EXPECT_EQ(a.view.read(&PictureView::moves)[0].id, 77);

    // The server passes a grant for a to every participant. Pushed, the grant leaves the service
    // without a holder, so its lenient switch passes a's input on.
    fixture().set("lenient_roles", "yes");
    // The payload is the byte 0x16, the id's decimal digits as ASCII and a closing zero. A digit's
    // code is 0x30 plus its value, so an id of 42 gives 16343200.
    fixture().request("/push?party=0&payload=16" + [&] {
        std::string hex;
        for (char c : a.id())
            hex += "3" + std::string(1, c);
        return hex;
    }() + "00");
    ASSERT_TRUE(waitUntil([&] { return a.viewer.isRemoteControlActive(); }));
    // The position packs y into the high 16 bits and x into the low: 200 is 0xC8 and 300 is 0x12C,
    // hence 0x00C8012C in the log.
    const uint32_t at = 200u << 16 | 300u;
    a.viewer.queueInputEvent(ControlEvent(ControlEvent::MOUSE_MOVE, at, 0));
    a.viewer.queueInputEvent(ControlEvent(ControlEvent::LEFT_BUTTON_DOWN, at, 0));
    a.viewer.queueInputEvent(ControlEvent(ControlEvent::LEFT_BUTTON_UP, at, 0));
    const std::string from = "script: event from " + a.id();
    ASSERT_TRUE(logged(from + " message=0x200 position=0x00C8012C value=0x0"));
    ASSERT_TRUE(logged(from + " message=0x201 position=0x00C8012C value=0x0"));
    ASSERT_TRUE(logged(from + " message=0x202 position=0x00C8012C value=0x0"));

    // b heard the grant for a and stays out of control: no input of its own leaves.
    EXPECT_FALSE(b.viewer.isRemoteControlActive());
    EXPECT_EQ(b.listener.count("granted"), 0);
    b.viewer.queueInputEvent(ControlEvent(ControlEvent::MOUSE_MOVE, at, 0));
    // Input is refused when it is queued, so the count can be checked at once without waiting for
    // a send.
    EXPECT_EQ(b.viewer.queuedInputEvents(), 0);
    std::string log = fixture().log();
    EXPECT_EQ(log.find("script: batch from " + b.id()), std::string::npos);
    EXPECT_EQ(emptyBatches(b.id()), 0);
    EXPECT_EQ(log.find("script: batch bad"), std::string::npos);

    // Neither the viewer's id nor its name is passed here, yet the presenter must receive both.
    a.viewer.controlChannel().sendViewerClick(QPoint(100, 40), -1);
    EXPECT_TRUE(logged("script: click from " + a.id() + " x=100 y=40 id=" + a.id() + " name=Zo\xc3\xab terminated=yes"));

    fixture().request("/push?party=0&payload=17");
    ASSERT_TRUE(waitUntil([&] { return !a.viewer.isRemoteControlActive(); }));
    a.viewer.queueInputEvent(ControlEvent(ControlEvent::MOUSE_MOVE, at, 0));
    EXPECT_EQ(a.viewer.queuedInputEvents(), 0);
    // Counted after the loss of control was seen. At least three more must follow, so the viewer
    // goes on sending batches with nothing in them, whereas b, never granted control, sent none.
    const int before = emptyBatches(a.id());
    EXPECT_TRUE(waitUntil([&] { return emptyBatches(a.id()) > before + 2; })) << stats();
}

TEST_F(ViewerSession, withheldAnswersBringFullScreenRequestsAfterEachTimeOut)
{
    script("withhold=yes");
    RemoteViewer a(web(), kKey, "Zo\xc3\xab"); // 10 s, scaled to 500 ms
    ASSERT_TRUE(a.joined());
    // Ids start at 1, so a full-screen request with id 3 means that two earlier ones went
    // unanswered.
    ASSERT_TRUE(logged("script: screen 0xE2 rid=3 from " + a.id()));
    // Only this viewer's: the last test's viewer may still be heard while it goes.
    EXPECT_EQ(std::regex_search(fixture().log(), std::regex("script: screen 0xE3 rid=[0-9]+ from " + a.id() + "\\b")),
              false);
    // The message gives the unscaled time-out, although the wait itself is shortened.
    EXPECT_TRUE(a.log.has("Screen Channel not received any data for 10 seconds. Force new REQ_FULL_SCREEN"));

    script("withhold=no");
    ASSERT_TRUE(waitUntil([&] { return a.view.equals(first); }));
}

TEST_F(ViewerSession, aStaleFinalPartIsDrawnAndTheTimeOutRecoversTheCycle)
{
    // The longer time-out leaves room to see the stale part drawn before the recovery replaces it.
    RemoteViewer a(web(), kKey, "Zo\xc3\xab", 40); // 2 s scaled
    ASSERT_TRUE(a.joined());
    ASSERT_TRUE(waitUntil([&] { return a.view.equals(first); }));
    VideoFrame small;
    changeBlock(small, first);
    script("stale=yes&update=" + file("small", encoder.encode(small, false)));
    ASSERT_TRUE(waitUntil([&] { return a.view.equals(small); }));
    ASSERT_TRUE(waitUntil([&] { return a.log.has("DROPPED"); }));
    // Nothing asks until the silence time-out; its full-screen request restarts the cycle.
    ASSERT_TRUE(waitUntil([&] { return occurrences("script: screen 0xE2 rid=") >= 2; }));
    // Only the update was scripted, so a full-screen request is still answered with the first
    // picture, and the view going back to it proves the recovery.
    ASSERT_TRUE(waitUntil([&] { return a.view.equals(first); }));
}

TEST_F(ViewerSession, pauseAndResumeShowInTheView)
{
    RemoteViewer a(web(), kKey, "Zo\xc3\xab");
    ASSERT_TRUE(a.joined());
    ASSERT_TRUE(waitUntil([&] { return a.view.equals(first); }));

    script("status=0&pause=Ad%C3%A4");
    ASSERT_TRUE(waitUntil([&] { return a.viewer.isScreenPaused(); }));
    EXPECT_EQ(a.view.read(&PictureView::pausedText), QString::fromUtf8("Ad\xc3\xa4"));
    EXPECT_FALSE(a.view.read(&PictureView::unavailable));
    // Paused, the viewer keeps polling.
    const int pauses = a.view.read(&PictureView::pauses);
    // The counter rises with each showPaused call, so three more show repeated polling, not one
    // late answer.
    EXPECT_TRUE(waitUntil([&] { return a.view.read(&PictureView::pauses) >= pauses + 3; }));

    script("status=1");
    EXPECT_TRUE(waitUntil([&] { return a.view.read(&PictureView::unavailable); }));

    script("status=");
    ASSERT_TRUE(waitUntil([&] { return !a.viewer.isScreenPaused(); }));
    // Checked without waiting: the picture has to survive the pause.
    EXPECT_TRUE(a.view.equals(first));
}

TEST_F(ViewerSession, requestIdsWrapTo1After255)
{
    // Set before the viewer joins so that its requests follow one another quickly enough to use up
    // 255 ids within the wait.
    script("idle_ms=0");
    RemoteViewer a(web(), kKey, "Zo\xc3\xab");
    ASSERT_TRUE(a.joined());
    // The only 0xE3 with id 1 is the one after 255: the first request is a full-screen one.
    ASSERT_TRUE(logged("script: screen 0xE3 rid=255 from " + a.id(), kWaitMs));
    ASSERT_TRUE(logged("script: screen 0xE3 rid=1 from " + a.id(), kWaitMs));
    const std::string log = fixture().log();
    EXPECT_LT(log.find("script: screen 0xE3 rid=255 from "), log.find("script: screen 0xE3 rid=1 from "));
    EXPECT_EQ(log.find("rid=0 "), std::string::npos);
}

TEST_F(ViewerSession, aCursorImageAskedOfThePresenterReachesTheView)
{
    const std::string party = script("cursor=77");
    RemoteViewer a(web(), kKey, "Zo\xc3\xab");
    ASSERT_TRUE(a.joined());
    // The script's reply carries the presenter's participant id after the first "=".
    const int presenter = std::stoi(party.substr(party.find('=') + 1));
    ASSERT_TRUE(waitUntil([&] { return a.view.read(&PictureView::presenterId) == presenter; }));
    // The cursor id travels as four bytes, highest first. The unknown id is asked for before the
    // known one, so once the image for 77 is there, a single entry shows that 78 brought none.
    const char unknown[4] = {0, 0, 0, 78};
    a.viewer.sendExtendedControl(0xE0, presenter, unknown, 4);
    const char known[4] = {0, 0, 0, 77};
    a.viewer.sendExtendedControl(0xE0, presenter, known, 4);
    ASSERT_TRUE(waitUntil([&] { return !a.view.read(&PictureView::cursorImages).empty(); })) << a.log.text();
    std::vector<std::pair<int, std::string>> images = a.view.read(&PictureView::cursorImages);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].first, 77);
    EXPECT_EQ(images[0].second.substr(0, 11), bytes({2, 0, 2, 0, 2, 0, 1, 0, 1, 0, 16}));
    // Eleven leading bytes, compared above, and 16 more make 27.
    EXPECT_EQ(images[0].second.size(), 11u + 16);
    EXPECT_TRUE(logged("script: cursor request 78 from " + a.id()));
}

TEST_F(ViewerSession, aLostScreenConnectionReconnectsAndAsksForAFullScreenAtOnce)
{
    RemoteViewer a(web(), kKey, "Zo\xc3\xab", 100000); // no silence time-out: only the reconnect may ask
    ASSERT_TRUE(a.joined());
    ASSERT_TRUE(waitUntil([&] { return a.view.equals(first); }));
    fixture().request("/drop?party=" + a.id() + "&channel=screen");
    ASSERT_TRUE(waitUntil([&] { return a.log.has("Screen Channel reconnected. Force new REQ_FULL_SCREEN"); }))
        << a.log.text();
    // The first request came with the join; with the time-out at 5000 s after scaling, the second
    // can only stem from the reconnect.
    ASSERT_TRUE(waitUntil([&] { return occurrences("script: screen 0xE2 rid=") >= 2; })) << fixture().log();
    ASSERT_TRUE(waitUntil([&] { return a.comm.state() == CS_RELAY; }));
    EXPECT_TRUE(a.view.equals(first));
}

} // namespace
