// A session through the service fixture, recorded on both sides: the real presenter (the rig's
// ProviderCommunicator with both channel threads, capturing the test's display) and a viewer, a
// SessionCommunicator whose screen and control channels the test plays as the protocol has them.
// Each side's recorder is the program's SessionRecorder, installed as its communicator's recorder.
#include "PresenterRig.h"
#include "ViewerPicture.h"

#include "screenshare/SessionRecorder.h"

#include "player/IndexBuilder.h"
#include "tests/session/SessionTools.h"
#include "tests/base/TemporaryDirectory.h"
#include "tests/player/PlayerHarness.h"
#include "tests/screenshare/RecorderTools.h"

#include <gtest/gtest.h>

#include <QRect>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using namespace presenter_rig;

// A viewer over a real SessionCommunicator with its own recorder. Its screen thread asks for a
// full screen first, then for the next update as each answer ends (a full screen again when the
// recorder asked for one) and decodes what comes; its control thread asks for the pointer with
// 0x0A first and after each 0x0B. Every packet it sends is offered to the recorder first, as the
// viewer's channels do. The threads touch nothing but this object, and stop() joins them, also
// from the destructor, before any member goes.
class PlayedViewer : public IFullScreenSource {
public:
    PlayedViewer(int directoryPort, const std::string& directory)
    {
        comm.setCallbackListener(&listener);
        comm.applicationId = "orvane-test";
        comm.screenName = "Zoe";
        scaleRealTime(comm, 0.05);
        comm.screenSize = [](int& width, int& height) {
            width = 640;
            height = 480;
        };
        comm.addServerUrl(("http://127.0.0.1:" + std::to_string(directoryPort) + "/directory").c_str());
        recorder.setDirectory(QString::fromStdString(directory));
        recorder.setFullScreenSources(nullptr, this);
        comm.recorder = &recorder;
        comm.start();
    }
    ~PlayedViewer() override
    {
        stop();
        comm.stop(true);
    }
    void forceFullScreen() override { fullPending = true; }

    void run()
    {
        m_screen = std::thread([this] { screenLoop(); });
        m_control = std::thread([this] { controlLoop(); });
    }
    void stop()
    {
        m_stopping = true;
        for (std::thread* t : {&m_screen, &m_control})
            if (t->joinable())
                t->join();
    }
    // Extended 0xE0 to the presenter: the image of that cursor, please.
    void askForCursor(uint32_t id)
    {
        const char bytes[4] = {(char)(id >> 24), (char)(id >> 16), (char)(id >> 8), (char)id};
        comm.sendExtendedControl(0xE0, comm.presenterId, bytes, 4);
    }
    // The last 0x0B, "" before the first.
    std::string lastMouse()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_lastMouse;
    }
    std::string lastCursorImage()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_lastCursorImage;
    }
    // "" when the decoded picture matches the desktop.
    std::string pictureDifference(const std::vector<uint32_t>& desktop)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_picture.differenceFrom(desktop, kWidth, kHeight);
    }

    RecordingListener listener;
    SessionRecorder recorder;
    SessionCommunicator comm;
    std::atomic<bool> fullPending{true};
    // Answers that ended, statuses among them, pointer answers and cursor images received.
    std::atomic<int> answers{0};
    std::atomic<int> statuses{0};
    std::atomic<int> mice{0};
    std::atomic<int> cursorImages{0};

private:
    void send(SessionChannel& channel, bool screen, const std::string& p)
    {
        if (screen)
            recorder.onScreenData(p.data(), (int)p.size(), 0);
        else
            recorder.onControlData(p.data(), (int)p.size(), 0);
        channel.enqueue(new QueuedPacket(p.data(), (int)p.size()));
    }
    void request()
    {
        m_rid = (uint8_t)(m_rid % 255 + 1);
        send(comm.screenChannel, true, std::string{(char)(fullPending.exchange(false) ? 0xE2 : 0xE3), (char)m_rid});
    }
    void screenLoop()
    {
        request();
        while (!m_stopping) {
            ByteArray p;
            if (comm.receiveScreenPacket(p) < 2)
                continue;
            const std::string packet(p.data(), (size_t)p.size());
            const uint8_t type = (uint8_t)packet[0];
            const bool ends = type == 0xEB || type == 0xED || type == 0xEE;
            if (ends)
                request();
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                m_picture.apply({packet});
            }
            statuses += type == 0xEE;
            answers += ends;
        }
    }
    void controlLoop()
    {
        const std::string ask("\x0A\x01", 2);
        send(comm.controlChannel, false, ask);
        while (!m_stopping) {
            ByteArray p;
            if (comm.receiveControlPacket(p) < 2)
                continue;
            const std::string packet(p.data(), (size_t)p.size());
            if (packet[0] == 0x0B && packet.size() >= 10) {
                // The pointer stands still: ask again a little later, as a viewer does.
                if (packet.substr(0, 9) == lastMouse().substr(0, 9))
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                {
                    std::lock_guard<std::mutex> hold(m_mutex);
                    m_lastMouse = packet;
                }
                ++mice;
                send(comm.controlChannel, false, ask);
            } else if (packet[0] == 0x28 && (uint8_t)packet[1] == 0xE1) {
                {
                    std::lock_guard<std::mutex> hold(m_mutex);
                    m_lastCursorImage = packet;
                }
                ++cursorImages;
            }
        }
    }

    std::mutex m_mutex;
    ViewerPicture m_picture;
    std::string m_lastMouse;
    std::string m_lastCursorImage;
    uint8_t m_rid = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_screen;
    std::thread m_control;
};

uint32_t cursorIdOf(const std::string& mouse)
{
    return (uint32_t)(uint8_t)mouse[5] << 24 | (uint32_t)(uint8_t)mouse[6] << 16 | (uint32_t)(uint8_t)mouse[7] << 8
           | (uint8_t)mouse[8];
}

// Decodes a recording's screen records into the picture they build.
void decodeRecords(const ReadRecording& r, ViewerPicture& picture)
{
    for (const auto& record : r.records)
        if (record.kind == 2)
            picture.apply({record.data});
}

// "" when Tapeloom's engine, playing the recording to its end, shows the picture its records build.
std::string playedDifference(const std::string& path, const ReadRecording& r)
{
    PlayerRig rig;
    if (!rig.started || !rig.player->openFile(QString::fromStdString(path)))
        return "not opened";
    if (!rig.playToTheEnd())
        return "not played to its end";
    VideoFrame shown;
    rig.scene->copyFrame(shown);
    ViewerPicture recorded;
    decodeRecords(r, recorded);
    return frameDifference(shown, recorded.screen.screen);
}

TEST(SessionRecorderSession, bothSidesRecordCursorsHeaderPointerAndTheSharedPicture)
{
    ASSERT_TRUE(guiApplication(TestDisplay::Options::ofSize(kWidth, kHeight))) << guiDisplay().error();
    XSession scene;
    ASSERT_TRUE(scene.open(guiDisplay().name()));
    scene.show(0, 0, kWidth, kHeight, XSession::flat(kWidth, kHeight, 0x00305070u));
    // Noise: every full screen is far above one piece.
    scene.show(20, 30, 300, 200, XSession::noise(300, 200, 3));
    scene.moveTo(600, 500);
    scene.sync();

    // Declared so that they outlive every thread that reaches them.
    TemporaryDirectory dir;
    SessionRecorder presenterRecorder;
    presenterRecorder.setDirectory(QString::fromStdString(dir.path() + "/presenter"));
    Rig rig;
    ASSERT_FALSE(rig.key.empty()) << rig.log.text();
    presenterRecorder.setProviderCommunicator(&rig.presenter);
    rig.session.recorder = &presenterRecorder;
    ASSERT_TRUE(rig.attach()) << rig.log.text();

    PlayedViewer viewer(rig.fixture.port("web"), dir.path() + "/viewer");
    viewer.comm.joinSession(QString::fromStdString(rig.key), "", "Zoe");
    ASSERT_TRUE(processEventsUntil([&] { return viewer.listener.count("onSessionJoined") > 0; }))
        << rig.fixture.request("/log");
    ASSERT_TRUE(processEventsUntil([&] { return viewer.comm.presenterId == rig.session.partyId; }));
    for (SessionRecorder* r : {&presenterRecorder, &viewer.recorder})
        r->setName(rig.key.c_str());
    viewer.run();

    // The viewer asks twice for the image of the cursor it is told about, as it does when the
    // first answer is late: each recorder caches the two identical answers once.
    ASSERT_TRUE(processEventsUntil([&] { return viewer.answers >= 3 && viewer.mice >= 1; }))
        << rig.log.text();
    const uint32_t cursorId = cursorIdOf(viewer.lastMouse());
    viewer.askForCursor(cursorId);
    viewer.askForCursor(cursorId);
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return viewer.cursorImages == 2 && viewer.recorder.cursorCacheSize() == 1
                   && presenterRecorder.cursorCacheSize() == 1;
        }, kWaitMs))
        << viewer.cursorImages << " " << viewer.recorder.cursorCacheSize() << " " << presenterRecorder.cursorCacheSize();
    const std::string cursor = viewer.lastCursorImage();

    // Started mid-session: the first packet each recorder is offered asks its side for a full
    // screen, and the header comes at worst after the answer in flight and one more.
    ASSERT_TRUE(presenterRecorder.start());
    ASSERT_TRUE(viewer.recorder.start());
    const int before = viewer.answers;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return presenterRecorder.state() == SessionRecorder::RECORDING
                   && viewer.recorder.state() == SessionRecorder::RECORDING;
        }, kWaitMs));
    EXPECT_LE(viewer.answers - before, 3);
    const int miceRecorded = viewer.mice;

    // A pause answers with statuses, which no file keeps.
    rig.presenter.setPaused(true);
    ASSERT_TRUE(processEventsUntil([&] { return viewer.statuses >= 2; }));
    rig.presenter.setPaused(false);

    // The picture and the pointer change while recording.
    scene.show(700, 400, 120, 80, XSession::stripes(120, 80, 0x00F0F0F0, 0x00101010, 4));
    scene.moveTo(321, 123);
    scene.sync();
    const std::vector<uint32_t> desktop = scene.rootPixels(QRect(0, 0, kWidth, kHeight));
    const std::string moved = std::string{0x0B, 0x01, 0x41, 0x00, 0x7B} + viewer.lastMouse().substr(5, 4);
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return viewer.lastMouse().substr(0, 9) == moved && viewer.mice >= miceRecorded + 4
                   && viewer.pictureDifference(desktop).empty();
        }, kWaitMs))
        << viewer.pictureDifference(desktop);
    viewer.stop();

    for (SessionRecorder* side : {&presenterRecorder, &viewer.recorder}) {
        SCOPED_TRACE(side == &presenterRecorder ? "presenter" : "viewer");
        ASSERT_TRUE(side->stop(false));
        const std::string path = side->finishedPath().toStdString();
        ReadRecording r = readRecording(path);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.id, rig.key);
        ASSERT_GE(r.records.size(), 3u);
        EXPECT_EQ(r.records[0].kind, 1);
        EXPECT_EQ(r.records[0].data, cursor);
        EXPECT_EQ((uint8_t)r.records[1].data[0], 0xE9);
        int mice = 0, statuses = 0, cursors = 0;
        bool movedRecorded = false;
        for (const auto& record : r.records) {
            const bool mouse = record.kind == 1 && record.data[0] == 0x0B;
            mice += mouse;
            movedRecorded = movedRecorded || (mouse && record.data.substr(0, 9) == moved);
            statuses += (uint8_t)record.data[0] == 0xEE;
            cursors += record.data == cursor;
        }
        EXPECT_GE(mice, 4);
        EXPECT_TRUE(movedRecorded);
        EXPECT_EQ(statuses, 0);
        EXPECT_EQ(cursors, 1);
        ViewerPicture recorded;
        decodeRecords(r, recorded);
        EXPECT_EQ(recorded.differenceFrom(desktop, kWidth, kHeight), "");
        // The full screens went in pieces; Tapeloom plays them into the same picture.
        int firstPieces = 0;
        for (const auto& record : r.records)
            firstPieces += record.kind == 2 && (uint8_t)record.data[0] == 0xEA;
        EXPECT_GT(firstPieces, 0);
        IndexBuilder builder;
        EXPECT_TRUE(builder.build(QString::fromStdString(path), 1000));
        EXPECT_EQ(playedDifference(path, r), "");
    }
}

// The presenter's own recorder gets its header from the presenter alone: the viewer here asks for
// updates only, so only the recorder's request can make one a full screen.
TEST(SessionRecorderSession, aRecordingStartedWhilePresentingAsksThePresenterForAFullScreen)
{
    ASSERT_TRUE(guiApplication(TestDisplay::Options::ofSize(kWidth, kHeight))) << guiDisplay().error();
    XSession scene;
    ASSERT_TRUE(scene.open(guiDisplay().name()));
    scene.show(0, 0, kWidth, kHeight, XSession::flat(kWidth, kHeight, 0x00604020u));
    scene.sync();
    TemporaryDirectory dir;
    SessionRecorder recorder;
    recorder.setDirectory(QString::fromStdString(dir.path()));
    Rig rig;
    ASSERT_FALSE(rig.key.empty()) << rig.log.text();
    recorder.setProviderCommunicator(&rig.presenter);
    rig.session.recorder = &recorder;
    ASSERT_TRUE(rig.attach()) << rig.log.text();
    auto viewer = rig.viewer();
    auto firstType = [](const std::vector<std::string>& answer) { return answer.empty() ? -1 : (uint8_t)answer[0][0]; };

    viewer->request(0xE2, 1);
    ASSERT_EQ(firstType(viewer->answer()), 0xE9) << rig.log.text();
    viewer->request(0xE3, 2);
    EXPECT_EQ(firstType(viewer->answer()), 0xEB);

    ASSERT_TRUE(recorder.start());
    viewer->request(0xE3, 3);
    const std::vector<std::string> full = viewer->answer();
    ASSERT_EQ(firstType(full), 0xE9) << rig.log.text();
    EXPECT_EQ(recorder.state(), SessionRecorder::RECORDING);
    // Asked once: the next update brings changed boxes only.
    viewer->request(0xE3, 4);
    const std::vector<std::string> update = viewer->answer();
    EXPECT_EQ(firstType(update), 0xEB);

    ASSERT_TRUE(recorder.stop(false));
    ReadRecording r = readRecording(recorder.finishedPath().toStdString());
    ASSERT_TRUE(r.ok);
    ASSERT_GE(r.records.size(), full.size());
    for (size_t i = 0; i < full.size(); ++i)
        EXPECT_EQ(r.records[i].data, full[i]) << i;
}

} // namespace
