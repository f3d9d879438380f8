// What the recorder writes plays in Tapeloom's engine exactly: a short session of frames offered
// as the channels offer them, then opened, indexed and played by FilePlayer on a clock of the test.
#include "screenshare/SessionRecorder.h"

#include "codec/GridEncoder.h"
#include "player/DrawingScene.h"
#include "player/FilePlayer.h"
#include "player/IndexBuilder.h"
#include "tests/codec/ScreenFixtures.h"
#include "tests/harness/GuiTest.h"
#include "tests/player/PlayerHarness.h"
#include "tests/screenshare/RecorderTools.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>


using namespace Packets;
using namespace screens;

namespace {

const int W = 72, H = 40;
const uint32_t CURSOR = 7;

// Frame k: a background of its own colour and a bar that moves; few colours a box, so the box
// stream carries it exactly.
void drawFrame(VideoFrame& f, int k)
{
    sizeFrame(f, W, H);
    fillRect(f, 0, 0, W, H, 0x102030 * (k + 1));
    fillRect(f, 8 * k, 4, 20, 30, 0xF0E0D0 - 0x101010 * k);
}

std::string chunk(uint8_t type, uint8_t rid, const std::vector<uint8_t>& body)
{
    return std::string{(char)type, (char)rid} + std::string(body.begin(), body.end());
}

// The program's recorder on a clock of the test's, writing into a folder of its own, offered
// packets through its seam as the channels offer them.
struct ClockedRecorder {
    ClockedRecorder() : recorder(&clock, &notifier), seam(recorder)
    {
        seam.setName("123-456-789");
        ready = seam.setDirectory(QString::fromStdString(dir.path()));
    }
    // Stops the recording and indexes it with keyframes interval ms apart; its path, "" on failure.
    std::string finish(int interval)
    {
        if (!seam.stop(false))
            return "";
        const std::string path = recorder.finishedPath().toStdString();
        IndexBuilder builder;
        return builder.build(QString::fromStdString(path), interval) ? path : "";
    }
    TemporaryDirectory dir;
    TestRecorderClock clock;
    KeepingNotifier notifier;
    SessionRecorder recorder;
    ISessionRecorder& seam;
    bool ready = false;
};

TEST(SessionRecorderPlayback, theRecordingPlaysInThePlayerWithItsPicturesAndTimes)
{
    ASSERT_TRUE(guiApplication()) << guiDisplay().error();
    ClockedRecorder recording;
    ASSERT_TRUE(recording.ready);
    TestRecorderClock& clock = recording.clock;
    ISessionRecorder& seam = recording.seam;
    seam.clearCursorCache();
    control(seam, cursorImage(CURSOR, 8, 0x80));
    ASSERT_TRUE(seam.start());
    // A viewer's request while no header has passed: not written.
    screen(seam, std::string("\xE3\x01", 2));

    GridEncoder encoder;
    encoder.setSize(W, H);
    VideoFrame frames[4];
    for (int k = 0; k < 4; ++k) {
        clock.monotonic = 2000000 + 1000 * k;
        const uint8_t rid = (uint8_t)(k + 1);
        screen(seam, std::string{(char)0xE2, (char)rid});
        if (k == 0) {
            ASSERT_TRUE(screen(seam, screenHeader(W, H, rid)));
        }
        drawFrame(frames[k], k);
        encoder.encode(frames[k], 0, 0, W, H);
        const std::vector<uint8_t> stream(encoder.output.data(), encoder.output.data() + encoder.output.size());
        std::vector<Code> codes;
        ASSERT_TRUE(walkCodes(stream, codes));
        // Frame 2 in a first and a last piece, as a progressive presenter sends it.
        std::vector<std::vector<uint8_t>> pieces = k == 2 ? splitAt(stream, codes, {(int)codes.size() / 2})
                                                          : std::vector<std::vector<uint8_t>>{stream};
        for (size_t p = 0; p < pieces.size(); ++p) {
            const uint8_t type = pieces.size() == 1 ? 0xEB : p == 0 ? 0xEA : 0xED;
            ASSERT_TRUE(screen(seam, chunk(type, rid, pieces[p])));
        }
        screen(seam, std::string("\xEE\x01\x30\x00", 4));
        control(seam, std::string("\x19\x00", 2));
        ASSERT_TRUE(control(seam, mouseInfo(10 * k, 5 * k, CURSOR)));
    }
    const std::string path = recording.finish(1000);
    ASSERT_FALSE(path.empty());
    ReadRecording read = readRecording(path);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.duration, 3000);

    // What the player thread's handler writes outlives the rig, which stops that thread.
    struct Seen {
        uint64_t at;
        int x;
        int cursor;
        std::vector<int> pixels;
    };
    std::mutex mutex;
    std::vector<Seen> seen;
    PlayerRig rig;
    ASSERT_TRUE(rig.started);
    DrawingScene* scene = rig.scene.get();
    FilePlayer* player = rig.player.get();
    QObject::connect(scene, &DrawingScene::redrawMouse, [&, scene](int x, int, int cursor) {
        VideoFrame picture;
        scene->copyFrame(picture);
        std::lock_guard<std::mutex> hold(mutex);
        seen.push_back({rig.clock.peek(), x, cursor,
                        std::vector<int>(picture.pixels.data(), picture.pixels.data() + picture.width * picture.height)});
    });
    // The index just built is taken as it stands: no question, seeking from it.
    ASSERT_TRUE(player->openFile(QString::fromStdString(path)));
    EXPECT_TRUE(rig.boxes.boxes.empty());
    EXPECT_TRUE(player->indexLoaded());
    EXPECT_STREQ(player->recordingHeader().sessionId, "123456789");
    EXPECT_EQ(player->recordingHeader().duration, 3000u);
    ASSERT_TRUE(rig.playToTheEnd());

    std::lock_guard<std::mutex> hold(mutex);
    ASSERT_EQ(seen.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_EQ(seen[k].x, 10 * k);
        EXPECT_EQ(seen[k].cursor, (int)CURSOR);
        ASSERT_EQ(seen[k].pixels.size(), (size_t)(W * H));
        for (int i = 0; i < W * H; ++i)
            ASSERT_EQ(seen[k].pixels[i] & 0xFFFFFF, frames[k].pixels[i] & 0xFFFFFF) << "pixel " << i;
        // At the recorded pace: never early, late by less than one sleep step.
        EXPECT_GE(seen[k].at, seen[0].at + 1000 * k);
        EXPECT_LT(seen[k].at, seen[0].at + 1000 * k + 20);
    }
}

// A picture that left in pieces, as the presenter cuts a large one: its later pieces draw with
// the palette the earlier ones left. A keyframe of the index that is due while the pieces arrive
// must hold the whole picture, or seeking to it draws the rest with the keyframe's palette.
TEST(SessionRecorderPlayback, aPictureInPiecesPlaysAndSeeksToThePictureItBuilds)
{
    ASSERT_TRUE(guiApplication()) << guiDisplay().error();
    const int w = 640, h = 480;
    // Before: a flat desktop with a band of four-colour boxes at its foot. After: the top two
    // thirds in stripes of two colours, 800 boxes of one palette, far above one piece.
    VideoFrame before, after;
    sizeFrame(before, w, h);
    fillRect(before, 0, 0, w, h, 0x203040);
    for (int x = 0; x < w; x += 16) {
        fillRect(before, x, 400, 8, 8, 0x800000);
        fillRect(before, x + 8, 400, 8, 8, 0x008000);
        fillRect(before, x, 408, 8, 8, 0x000080);
        fillRect(before, x + 8, 408, 8, 8, 0x808000);
    }
    after.setPixels(before.pixels.data(), w, h);
    for (int y = 0; y < 320; y += 4)
        fillRect(after, 0, y, w, 2, 0xF0F0F0), fillRect(after, 0, y + 2, w, 2, 0x101010);

    // Encoded as the presenter's screen channel does: pieces cut, the stream not progressive.
    Collector collector;
    GridEncoder encoder;
    encoder.cutPieces = true;
    encoder.setListener(&collector);
    encoder.setSize(w, h);
    encoder.encode(before, 0, 0, w, h);
    ASSERT_EQ(collector.pieces.size(), 1u);
    encoder.encode(after, 0, 0, w, h);
    ASSERT_GE(collector.pieces.size(), 3u);
    const std::vector<std::vector<uint8_t>> pieces(collector.pieces.begin() + 1, collector.pieces.end());
    std::vector<Code> codes;
    ASSERT_TRUE(walkCodes(pieces[1], codes));
    ASSERT_GE(codes.size(), 2u);
    ASSERT_EQ(pieces[1][codes[1].offset], 22) << "the second piece begins without its palette";

    ClockedRecorder recording;
    ASSERT_TRUE(recording.ready);
    TestRecorderClock& clock = recording.clock;
    ISessionRecorder& seam = recording.seam;
    ASSERT_TRUE(seam.start());
    const int64_t origin = clock.monotonic;
    ASSERT_TRUE(screen(seam, screenHeader(w, h, 1)));
    ASSERT_TRUE(screen(seam, chunk(0xEB, 1, collector.pieces[0])));
    // The first piece at the index's interval, the others 10 ms later.
    for (size_t p = 0; p < pieces.size(); ++p) {
        clock.monotonic = origin + (p == 0 ? 2000 : 2010);
        const uint8_t type = p == 0 ? 0xEA : p + 1 == pieces.size() ? 0xED : 0xEC;
        ASSERT_TRUE(screen(seam, chunk(type, 2, pieces[p])));
    }
    for (const int64_t at : {3000, 3500}) {
        clock.monotonic = origin + at;
        ASSERT_TRUE(control(seam, mouseInfo(at / 100, 5, CURSOR)));
    }
    const std::string path = recording.finish(2000);
    ASSERT_FALSE(path.empty());

    // What the player thread's status handler reads outlives the rig, which stops that thread.
    std::atomic<bool> pending{false};
    std::atomic<bool> captured{false};
    VideoFrame seen;
    QThread* gui = QThread::currentThread();
    PlayerRig rig;
    ASSERT_TRUE(rig.started);
    DrawingScene* scene = rig.scene.get();
    FilePlayer* player = rig.player.get();
    QObject::connect(player, &FilePlayer::playerStatusChanged, [&, scene](int status) {
        if (pending && QThread::currentThread() != gui && (status == PLAYER_PLAYING || status == PLAYER_PAUSED)) {
            scene->copyFrame(seen);
            pending = false;
            captured = true;
        }
    });
    ASSERT_TRUE(player->openFile(QString::fromStdString(path)));
    ASSERT_TRUE(player->indexLoaded());

    // Played through, then sought back to the keyframe: the same picture both times.
    ASSERT_TRUE(rig.playToTheEnd());
    scene->copyFrame(seen);
    EXPECT_EQ(frameDifference(seen, after), "") << "played through";
    pending = true;
    player->requestSeek(3, SEEK_ABSOLUTE);
    ASSERT_TRUE(waitFor([&] { return captured.load(); }));
    EXPECT_EQ(frameDifference(seen, after), "") << "after the seek";
}

} // namespace
