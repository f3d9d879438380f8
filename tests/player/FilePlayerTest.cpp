/*
 * Drives a FilePlayer from outside with a fake window, a real DrawingScene and a virtual clock.
 * Recordings are generated by record() from options or put together byte by byte with raw() and
 * rec(). The test's thread plays the part of the GUI thread and calls the player, while the
 * playback thread applies the records; results come back as statuses, message boxes, overlay text
 * and mouse moves. Because both threads run side by side, a test waits for a state with waitFor()
 * before it checks what depends on it.
 */
#include "player/FilePlayer.h"

#include "base/Zip.h"
#include "player/DrawingScene.h"
#include "player/IndexBuilder.h"
#include "tests/player/PlayerHarness.h"
#include "tests/player/Recordings.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QUrl>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Recordings;

namespace {

// Base of the fixtures here. A derived fixture may pass startThread as false to act before the
// playback thread exists; it then calls startPlaybackThread() itself.
class FilePlayerTest : public ::testing::Test {
protected:
    explicit FilePlayerTest(int slowdown = 20, bool startThread = true) : clock(slowdown)
    {
        testApplication();
        // These names decide which file a default QSettings stands for, so they must be set before
        // a test asks for its path.
        QCoreApplication::setOrganizationName("Delvarosquinta");
        QCoreApplication::setApplicationName("Tapeloom");
        scene = new DrawingScene(&window, nullptr);
        player = new FilePlayer(&clock);
        player->attachWindow(&window);
        player->setScene(scene);
        // High enough that the GUI side does not give up waiting for the playback thread on a slow
        // machine. The test of a playback thread that is gone lowers it.
        player->guiWaitLimitMs = 1000000;
        window.playAfterOpenFlag = false;
        // Connected without a receiver object, so the lambda runs in whichever thread emits the
        // signal; hence the lock. The position is folded into one number, x + y * 72, for example
        // (1, 1) into 73, which the tests compare with the index of the mouse record.
        QObject::connect(scene, &DrawingScene::redrawMouse, [this](int x, int y, int) {
            std::lock_guard<std::mutex> hold(mutex);
            applied.push_back({clock.peek(), x + y * 72});
        });
        if (startThread)
            startPlaybackThread();
    }
    void startPlaybackThread()
    {
        player->initialize();
        player->start();
        // The first status reported shows that the player is talking to the window. When a test
        // has called play() earlier, that status may already be there and the wait ends at once.
        EXPECT_TRUE(waitFor([this] { return !window.statuses.empty(); }));
    }
    ~FilePlayerTest() override
    {
        // The thread has to end before the objects it uses are deleted. The qualified name picks
        // the stop of the Thread base, since FilePlayer has its own stop(), which ends only the
        // playback. The player goes before the scene it points to.
        player->Thread::stop(true);
        delete player;
        delete scene;
    }

    // Writes a recording made from the options into the temporary folder and returns its path. The
    // name has a default, so a second call in the same test replaces the first recording unless it
    // passes another name.
    std::string record(const std::vector<std::string>& options, const std::string& name = "r.vq4")
    {
        std::string p = dir.path() + "/" + name;
        EXPECT_TRUE(write(p, options));
        return p;
    }
    // Opens a recording for which the player will ask about its missing index. The answer has to
    // be queued before openFile(), because the box appears inside that call. Yes builds an index,
    // No allows linear seeking, and Cancel leaves the recording without either.
    bool open(const std::string& p, QMessageBox::StandardButton indexAnswer)
    {
        boxes.queue(indexAnswer);
        return player->openFile(QString::fromStdString(p));
    }
    bool waitStatus(int status) { return waitFor([&] { return player->status() == status; }); }
    // Playing (or Paused, or Idle) with the engine settled there.
    void bringTo(int status)
    {
        // A player that is still stopping must reach Idle first, since the steps below handle only
        // Idle, Playing and Paused.
        if (player->status() != PLAYER_IDLE && (status == PLAYER_IDLE || player->status() == PLAYER_STOPPING)) {
            player->stop();
            ASSERT_TRUE(waitStatus(PLAYER_IDLE));
        }
        if (status == PLAYER_IDLE)
            return;
        if (player->status() == PLAYER_IDLE)
            player->play();
        if (player->status() == PLAYER_PAUSED && status == PLAYER_PLAYING)
            player->play();
        if (status == PLAYER_PAUSED && player->status() == PLAYER_PLAYING)
            player->pause();
        // The wait is needed above all for a pause, which takes effect only after the record being
        // awaited has been applied.
        ASSERT_TRUE(waitStatus(status));
    }
    // Returns a copy taken under the lock, so a test can go through it while the playback thread
    // may still be adding entries.
    std::vector<std::pair<uint64_t, int>> appliedMice()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return applied;
    }

    // The scene and the player are pointers deleted in the destructor's body. The clock, the
    // window and the box answerer they work with are members, so they are still alive at that
    // moment.
    TestApplication app;
    TemporaryDirectory dir;
    VirtualClock clock;
    FakeWindow window;
    BoxAnswerer boxes;
    DrawingScene* scene;
    FilePlayer* player;
    std::mutex mutex;
    std::vector<std::pair<uint64_t, int>> applied;
};

// One way to seek: with an index or by decoding from the start, the status the seek begins in, and
// whether the seconds are absolute or relative.
struct SeekCase {
    const char* name;
    bool withIndex;
    int from;
    int mode;
};

class SeekEqualsPlay : public FilePlayerTest, public ::testing::WithParamInterface<SeekCase> {
protected:
    SeekEqualsPlay() : FilePlayerTest(10) {}
};

// The picture after a seek is the one that playing through shows after the record before the
// one played next, and that record is the first at or after the target.
TEST_P(SeekEqualsPlay, landsOnThePicturePlayingThroughShows)
{
    const SeekCase c = GetParam();
    // The truth read from the same recording gives the offset, the time and the expected picture
    // of its records, and is the reference for every seek below.
    std::string rec = record({"--updates", "45", "--chunks", "3", "--resend", "13"});
    std::vector<Truth> truth = readTruth(rec);
    ASSERT_TRUE(open(rec, c.withIndex ? QMessageBox::Yes : QMessageBox::No));
    if (c.withIndex) {
        // After Yes the index is built in the background. Seeking must wait until the player is
        // Idle again with the index loaded.
        ASSERT_TRUE(waitFor([&] { return player->status() == PLAYER_IDLE && player->indexLoaded(); }));
        ASSERT_TRUE(player->indexLoaded());
    } else {
        ASSERT_TRUE(player->linearSeekAllowed());
    }

    // The flags hand over between the threads: the test sets pending before it seeks, and the
    // handler fills picture and offset before it sets captured. The test reads both only after it
    // has seen captured.
    std::atomic<bool> pending{false};
    std::atomic<bool> captured{false};
    VideoFrame picture;
    int64_t offset = 0;
    QThread* gui = QThread::currentThread();
    QObject::connect(player, &FilePlayer::playerStatusChanged, [&](int s) {
        // The picture must be taken in the playback thread at the moment the seek ends, before
        // another record changes it. Statuses set in the GUI thread are passed over, because a
        // seek from Idle first calls for playback there, and that Playing says nothing about the
        // landing.
        if (pending && QThread::currentThread() != gui && (s == PLAYER_PLAYING || s == PLAYER_PAUSED)) {
            scene->copyFrame(picture);
            offset = player->currentRecordOffset();
            pending = false;
            captured = true;
        }
    });

    const unsigned seed = std::random_device()();
    // The targets differ from run to run, so a failure prints the seed with which it can be
    // repeated.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const int64_t last = truth.back().time;
    for (int i = 0; i < 6; ++i) {
        bringTo(c.from);
        // Absolute targets run from 1 to last / 1000 seconds: with a last record at 44000 ms, from
        // 1 to 44. Relative ones run from -8 to 8. The recording must last at least one second, or
        // the modulo would divide by zero.
        const qint64 seconds = c.mode == SEEK_ABSOLUTE ? (qint64)(random() % (last / 1000)) + 1
                                                       : (qint64)(random() % 17) - 8;
        SCOPED_TRACE("seek " + std::to_string(i) + " to " + std::to_string(seconds));
        // Cleared before pending is set and before the seek is requested; in another order a quick
        // landing could be lost or an old one taken for new.
        captured = false;
        pending = true;
        player->requestSeek(seconds, c.mode);
        ASSERT_TRUE(waitFor([&] { return captured.load(); }));
        const int64_t target = player->seekTarget();
        // The reported offset is that of the record to be played next. It must be the exact start
        // of a record in the truth, otherwise the search runs to the end and the assertion below
        // fails.
        size_t at = 0;
        while (at < truth.size() && truth[at].offset != (uint64_t)offset)
            ++at;
        ASSERT_LT(at, truth.size());
        const Truth* shown = &truth[at];
        if (at == 0) {
            // Back to the first record: nothing shown yet to compare.
            EXPECT_EQ(target, 0);
            continue;
        }
        // With records at 11000 and 12000 and a target of 11500, the next record is the one at
        // 12000 and the picture must be that after 11000. For a target past the last record there
        // is no such pair, and the picture is compared with the truth of the reported record
        // itself.
        if (target <= last) {
            ASSERT_GT(at, 0u);
            EXPECT_GE(truth[at].time, target);
            EXPECT_LE(truth[at - 1].time, target);
            shown = &truth[at - 1];
        }
        EXPECT_EQ(compareToTruth(*shown, picture.pixels.data(), picture.width, picture.height), "");
        // A seek from Paused must end in Paused again, with the overlay back, and not leave the
        // player running.
        if (c.from == PLAYER_PAUSED) {
            ASSERT_TRUE(waitStatus(PLAYER_PAUSED));
            EXPECT_TRUE(waitFor([&] { return scene->overlayText() == "PAUSE"; }));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SeekEqualsPlay,
    ::testing::Values(SeekCase{"indexFromPlayingAbsolute", true, PLAYER_PLAYING, SEEK_ABSOLUTE},
                      SeekCase{"indexFromPausedAbsolute", true, PLAYER_PAUSED, SEEK_ABSOLUTE},
                      SeekCase{"indexFromIdleAbsolute", true, PLAYER_IDLE, SEEK_ABSOLUTE},
                      SeekCase{"indexFromPlayingRelative", true, PLAYER_PLAYING, SEEK_RELATIVE},
                      SeekCase{"indexFromPausedRelative", true, PLAYER_PAUSED, SEEK_RELATIVE},
                      SeekCase{"linearFromPlayingAbsolute", false, PLAYER_PLAYING, SEEK_ABSOLUTE},
                      SeekCase{"linearFromPausedAbsolute", false, PLAYER_PAUSED, SEEK_ABSOLUTE},
                      SeekCase{"linearFromIdleRelative", false, PLAYER_IDLE, SEEK_RELATIVE},
                      SeekCase{"linearFromPausedRelative", false, PLAYER_PAUSED, SEEK_RELATIVE}),
    [](const auto& info) { return std::string(info.param.name); });

// A positive speed divides the recorded gap of 1000 ms and a negative one multiplies it: 20 gives
// 50 ms, and -2 gives 2000 ms.
struct PaceCase {
    const char* name;
    int speed;
    uint64_t gap;
};

class PlaybackPace : public FilePlayerTest, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(PlaybackPace, appliesRecordsAtTheRecordedPaceTimesTheSpeed)
{
    std::string rec = record({"--updates", "8", "--mouse-all", "--cursors", "0"});
    ASSERT_TRUE(open(rec, QMessageBox::Cancel));
    player->setRequestedSpeed(GetParam().speed);
    player->play();
    // play() sets Playing before it returns, so this cannot be satisfied by the Idle from before;
    // it waits for the end of the recording.
    ASSERT_TRUE(waitStatus(PLAYER_IDLE));
    auto mice = appliedMice();
    ASSERT_EQ(mice.size(), 8u);
    for (size_t k = 1; k < mice.size(); ++k) {
        // Measured from the first record and not from the one before, so lateness that adds up
        // would show. At half speed record 3 is due 6000 ms after record 0.
        const uint64_t due = mice[0].first + k * GetParam().gap;
        EXPECT_EQ(mice[k].second, (int)k);
        // Never early; late by less than one sleep step.
        EXPECT_GE(mice[k].first, due) << k;
        EXPECT_LT(mice[k].first, due + 20) << k;
    }
    EXPECT_TRUE(waitFor([&] { return scene->overlayText() == "The End"; }));
}

INSTANTIATE_TEST_SUITE_P(Speeds, PlaybackPace,
                         ::testing::Values(PaceCase{"normal", 1, 1000}, PaceCase{"double", 2, 500},
                                           PaceCase{"half", -2, 2000}, PaceCase{"twentyTimes", 20, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilePlayerTest, speedChangeDuringAWaitAppliesTheAwaitedRecordAtOnce)
{
    std::string rec = record({"--updates", "6", "--mouse-all", "--cursors", "0"});
    ASSERT_TRUE(open(rec, QMessageBox::Cancel));
    // Atomic because the clock's callback writes it while another thread may read it.
    std::atomic<uint64_t> changedAt{0};
    QObject::connect(scene, &DrawingScene::redrawMouse, [&](int x, int, int) {
        // The mouse position's x is the record's number here. Record 2 is applied, the clock runs
        // 400 ms into the gap before record 3, and the speed is changed in the middle of that
        // wait.
        if (x == 2)
            clock.at(clock.peek() + 400, [&] {
                changedAt = clock.peek();
                player->setRequestedSpeed(2);
            });
    });
    player->play();
    ASSERT_TRUE(waitStatus(PLAYER_IDLE));
    // The differences below are unsigned: a record applied before the change would give a huge
    // number and fail the upper bound, so one comparison covers both sides.
    auto mice = appliedMice();
    ASSERT_EQ(mice.size(), 6u);
    // Record 3 was 600 ms of record time away: applied within a step of the change, and
    // record 4, 1600 ms of record time after the change, 800 ms later at double speed.
    EXPECT_LT(mice[3].first - changedAt, 50u);
    EXPECT_GE(mice[4].first, changedAt + 800);
    EXPECT_LT(mice[4].first, changedAt + 850);
    EXPECT_GE(mice[5].first - mice[4].first, 500u);
    EXPECT_LT(mice[5].first - mice[4].first, 550u);
}

TEST_F(FilePlayerTest, pauseTakesEffectAfterTheAwaitedRecordAndResumingKeepsTheSpacing)
{
    std::string rec = record({"--updates", "6", "--mouse-all", "--cursors", "0"});
    ASSERT_TRUE(open(rec, QMessageBox::Cancel));
    std::atomic<uint64_t> pausedAt{0};
    QObject::connect(scene, &DrawingScene::redrawMouse, [&](int x, int, int) {
        if (x != 2)
            return;
        // The pause comes 400 ms into the gap before record 3, and play() follows 5000 ms after
        // the pause was asked for.
        clock.at(clock.peek() + 400, [&] {
            pausedAt = clock.peek();
            player->pause();
            clock.at(pausedAt + 5000, [&] { player->play(); });
        });
    });
    player->play();
    ASSERT_TRUE(waitStatus(PLAYER_IDLE));
    auto mice = appliedMice();
    ASSERT_EQ(mice.size(), 6u);
    // Counted from record 2, the pause is asked for at 400, record 3 still comes at 1000, and
    // play() follows at 5400. Record 4 is then due at 7000: the full 5000 ms are added, although
    // the player stood still only from 1000 to 5400.
    const uint64_t due3 = mice[2].first + 1000;
    EXPECT_GE(mice[3].first, due3);
    EXPECT_LT(mice[3].first, due3 + 50);
    EXPECT_GE(mice[4].first, due3 + 1000 + 5000);
    EXPECT_LT(mice[4].first, due3 + 1000 + 5050);
}

// Builds a recording: a file header of 32 bytes, then the records as they are. The magic is stored
// low byte first, and another value makes a file that the player refuses.
std::vector<uint8_t> raw(const std::vector<std::vector<uint8_t>>& records, uint32_t magic = 0x77ABCDEF)
{
    std::vector<uint8_t> out(32, 0);
    for (int i = 0; i < 4; ++i)
        out[i] = (uint8_t)(magic >> (8 * i));
    // 0x10 and 0x27 are 10000 with the low byte first. It is the length the header claims, and
    // records that stop well before it make a recording that ends early.
    out[8] = 0x10;
    out[9] = 0x27;
    for (const auto& r : records)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

// Builds one record: a header of 24 bytes with the kind at byte 0, the time at bytes 8 to 15 and
// the payload's length at bytes 16 to 23, both low byte first, then the payload. With the 10 bytes
// of kUpdate it comes to 34 bytes.
std::vector<uint8_t> rec(uint8_t kind, uint64_t time, std::vector<uint8_t> payload)
{
    std::vector<uint8_t> r(24, 0);
    r[0] = kind;
    for (int i = 0; i < 8; ++i) {
        r[8 + i] = (uint8_t)(time >> (8 * i));
        r[16 + i] = (uint8_t)((uint64_t)payload.size() >> (8 * i));
    }
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

const std::vector<uint8_t> kHeader = {0xE9, 0, 0, 32, 0, 16, 26, 100};
// One update: two red boxes.
const std::vector<uint8_t> kUpdate = {0xEB, 0, 201, 0, 200, 41, 255, 0, 0, 2};

// Records to play, the text of the box expected at the end, empty for none, and the overlay that
// must remain.
struct EndCase {
    const char* name;
    std::vector<std::vector<uint8_t>> records;
    const char* message;
    // "The End" when the failing record was the file's last.
    const char* overlay;
};

class PlaybackEnd : public FilePlayerTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(PlaybackEnd, endsIdleWithItsMessageAndFilesClosed)
{
    std::string p = dir.path() + "/e.vq4";
    writeBytes(p, raw(GetParam().records));
    ASSERT_TRUE(open(p, QMessageBox::Cancel));
    // Opening has shown its own boxes, such as the question about the index. Only those that come
    // up during playback count from here on.
    boxes.boxes.clear();
    player->play();
    // Status and overlay are awaited together, since Idle may be visible before the overlay has
    // been changed.
    ASSERT_TRUE(waitFor([&] { return player->status() == PLAYER_IDLE && scene->overlayText() == GetParam().overlay; }))
        << player->status() << " " << scene->overlayText().toStdString();
    // The box may come later than the status, so it is awaited where a message is expected.
    // Without one the condition holds at once.
    ASSERT_TRUE(waitFor([&] { return std::string(GetParam().message).empty() || !boxes.boxes.empty(); }));
    if (*GetParam().message) {
        EXPECT_EQ(boxes.boxes.at(0).text.toStdString(), GetParam().message);
        EXPECT_EQ(boxes.boxes.at(0).title, "Tapeloom");
    } else {
        EXPECT_TRUE(boxes.boxes.empty());
    }
    EXPECT_FALSE(player->recordingOpen());
    // The last picture stays in the scene after the end, whether playback ended well or with a
    // message.
    VideoFrame picture;
    scene->copyFrame(picture);
    EXPECT_EQ(picture.width, 32);
}

// Compresses a payload for a record of kind 0x12, which the player treats as a screen record of
// kind 2 once it is inflated.
std::vector<uint8_t> compressed(const std::vector<uint8_t>& payload)
{
    ByteArray out;
    Zip::compress((const char*)payload.data(), (int)payload.size(), out, Zip::COMPRESSION_DEFAULT);
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

// Drops the last n bytes but leaves the length field as it was. Of the 34 bytes of an update
// record, a cut of 3 leaves 7 of its 10 payload bytes, and a cut of 20 leaves 14 of its 24 header
// bytes. n must not exceed the record's size.
std::vector<uint8_t> cut(std::vector<uint8_t> r, size_t n)
{
    r.resize(r.size() - n);
    return r;
}

// Replaces only the length field, so that it contradicts the payload that follows. A negative
// length is stored in two's complement.
std::vector<uint8_t> withLength(std::vector<uint8_t> r, int64_t length)
{
    for (int i = 0; i < 8; ++i)
        r[16 + i] = (uint8_t)((uint64_t)length >> (8 * i));
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Records, PlaybackEnd,
    ::testing::Values(
        EndCase{"theEnd", {rec(2, 0, kHeader), rec(2, 10, kUpdate), rec(3, 20, {})}, "", "The End"},
        EndCase{"compressedScreenRecord", {rec(2, 0, kHeader), rec(0x12, 10, compressed(kUpdate))}, "", "The End"},
        // A screen record of one byte has no body: ignored.
        EndCase{"shortScreenRecord", {rec(2, 0, kHeader), rec(2, 5, {0xEB}), rec(2, 10, kUpdate)}, "", "The End"},
        EndCase{"kindZero", {rec(2, 0, kHeader), rec(2, 5, kUpdate), rec(0, 10, {})}, "Invalid File format", "The End"},
        EndCase{"kindFour", {rec(2, 0, kHeader), rec(2, 5, kUpdate), rec(4, 10, {1})}, "Invalid File format", "STOPPED"},
        EndCase{"badZlib", {rec(2, 0, kHeader), rec(2, 5, kUpdate), rec(0x12, 10, {1, 2, 3})},
                "Unknown Data Compression format", "The End"},
        // The records stop inside one: the end of what there is, as at the end of the file.
        EndCase{"truncated", {rec(2, 0, kHeader), rec(2, 5, kUpdate), cut(rec(2, 10, kUpdate), 3)}, "", "The End"},
        EndCase{"cutInTheRecordHeader", {rec(2, 0, kHeader), rec(2, 5, kUpdate), cut(rec(2, 10, kUpdate), 20)}, "",
                "The End"},
        EndCase{"negativeLength", {rec(2, 0, kHeader), rec(2, 5, kUpdate), withLength(rec(2, 10, kUpdate), -5)}, "",
                "The End"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilePlayerTest, stopElsewhereShowsStoppedAndPlayStartsAgain)
{
    std::string p = record({"--updates", "20"});
    ASSERT_TRUE(open(p, QMessageBox::Cancel));
    player->play();
    // Stopping makes sense only once playback is under way, so the test waits until the window has
    // been told a position.
    ASSERT_TRUE(waitFor([&] { return window.position >= 3; }));
    player->stop();
    // No wait here: stop() returns only when the player is Idle. The overlay does need a wait.
    EXPECT_EQ(player->status(), PLAYER_IDLE);
    EXPECT_TRUE(waitFor([&] { return scene->overlayText() == "STOPPED"; }));
    EXPECT_FALSE(player->recordingOpen());
    // Stopping an Idle player must change nothing and must not block.
    player->stop();
    EXPECT_EQ(player->status(), PLAYER_IDLE);
    player->play();
    EXPECT_TRUE(waitStatus(PLAYER_PLAYING));
    EXPECT_TRUE(waitFor([&] { return scene->overlayText().isEmpty(); }));
}

// Stop during a minute's gap between two records: the wait ends at once, the awaited record is
// not applied, and play starts again straight away.
TEST_F(FilePlayerTest, stopDuringALongGapEndsTheWaitAtOnce)
{
    std::string p = record({"--updates", "3", "--mouse-all", "--cursors", "0", "--step", "60000"});
    ASSERT_TRUE(open(p, QMessageBox::Cancel));
    player->play();
    // The first record has been applied, so the playback thread is now in the gap of 60000 ms
    // before the second.
    ASSERT_TRUE(waitFor([&] { return appliedMice().size() == 1; }));
    const uint64_t before = clock.peek();
    player->stop();
    EXPECT_EQ(player->status(), PLAYER_IDLE);
    // The virtual clock may advance by less than a second, far from the minute that would pass if
    // the wait ran to its end.
    EXPECT_LT(clock.peek() - before, 1000u);
    EXPECT_EQ(appliedMice().size(), 1u);
    EXPECT_TRUE(waitFor([&] { return scene->overlayText() == "STOPPED"; }));
    player->play();
    EXPECT_EQ(player->status(), PLAYER_PLAYING);
    // A second entry shows that the new playback applies records and was not left stuck by the
    // interrupted wait.
    EXPECT_TRUE(waitFor([&] { return appliedMice().size() == 2; }));
}

// Leaves the playback thread unstarted, so that a test can call play() first.
class FilePlayerBeforeItsThread : public FilePlayerTest {
protected:
    FilePlayerBeforeItsThread() : FilePlayerTest(20, false) {}
};

// The window may start playing before the playback thread has run at all: the thread's start
// must not put the engine back to Idle.
TEST_F(FilePlayerBeforeItsThread, playAskedBeforeTheThreadRunsIsPlayed)
{
    std::string p = record({"--updates", "3", "--mouse-all", "--cursors", "0"});
    ASSERT_TRUE(open(p, QMessageBox::Cancel));
    player->play();
    ASSERT_EQ(player->status(), PLAYER_PLAYING);
    startPlaybackThread();
    // All three records must be applied before Idle counts; Idle alone would also be the result if
    // the request had been lost.
    EXPECT_TRUE(waitFor([&] { return appliedMice().size() == 3 && player->status() == PLAYER_IDLE; }))
        << appliedMice().size() << " " << player->status();
    // An Idle in first place would mean that the player had reported its initial state over the
    // request to play.
    EXPECT_EQ(window.statuses.front(), PLAYER_PLAYING);
}

// A change made to the bytes of a valid index, and the message that the seek must then show.
struct DamagedKeyframe {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
};

class DamagedIndex : public FilePlayerTest, public ::testing::WithParamInterface<DamagedKeyframe> {};

// A keyframe that proves damaged when a seek restores it: the engine says so, enters Error and
// deletes the index, so the next opening asks for a new one.
TEST_P(DamagedIndex, showsItsMessageEntersErrorAndDeletesTheIndex)
{
    std::string p = record({"--updates", "35"});
    ASSERT_TRUE(open(p, QMessageBox::Yes));
    ASSERT_TRUE(waitFor([&] { return player->indexLoaded() && player->status() == PLAYER_IDLE; }));
    // The index lies beside the recording under the same name with an x added. It is built whole
    // first and damaged afterwards, so that only the chosen spot is wrong.
    std::vector<uint8_t> index = readBytes(p + "x");
    GetParam().damage(index);
    writeBytes(p + "x", index);
    ASSERT_TRUE(player->openFile(QString::fromStdString(p)));
    // Opening must still accept the index: the damage lies where only restoring the keyframe
    // brings it to light. If this failed, the seek below would test something else.
    ASSERT_TRUE(player->indexLoaded());
    boxes.boxes.clear();
    window.statuses.clear();
    player->play();
    // Fifteen seconds into a recording of 35 updates, the seek starts from the first slot's
    // keyframe, which is the one the cases damage.
    player->requestSeek(15, SEEK_ABSOLUTE);
    ASSERT_TRUE(waitFor([&] { return !boxes.boxes.empty() && player->status() == PLAYER_IDLE; }))
        << boxes.boxes.size() << " " << player->status();
    EXPECT_EQ(boxes.boxes[0].text.toStdString(), GetParam().message);
    // Error is only passed through on the way to Idle, so it is looked for among the reported
    // statuses and not in the current one.
    EXPECT_NE(std::find(window.statuses.begin(), window.statuses.end(), (int)PLAYER_ERROR), window.statuses.end());
    EXPECT_FALSE(player->indexLoaded());
    EXPECT_FALSE(std::filesystem::exists(p + "x"));
    boxes.boxes.clear();
    ASSERT_TRUE(open(p, QMessageBox::Cancel));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Index missing");
}

// Where the first slot's keyframe lies in the index.
uint64_t keyframeAt(const std::vector<uint8_t>& index)
{
    // The index starts with a header of 24 bytes, followed by slots of 32 bytes. Within a slot,
    // byte 16 starts the keyframe's offset and byte 24 the length of its data.
    return le(&index[24 + 16], 8);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedIndex,
    ::testing::Values(DamagedKeyframe{"notZlib",
                                      [](std::vector<uint8_t>& b) {
                                          // The data starts 5 bytes into the keyframe. It is
                                          // overwritten over exactly the length the slot names, so
                                          // the index keeps its size and structure and only
                                          // inflating fails.
                                          const size_t at = keyframeAt(b) + 5;
                                          std::fill(b.begin() + at, b.begin() + at + le(&b[24 + 24], 8), 0xAB);
                                      },
                                      "Unknown Data Compression format"},
                      DamagedKeyframe{"rawOfTheWrongLength", [](std::vector<uint8_t>& b) { b[16] = 0x10; },
                                      "Invalid File format"},
                      DamagedKeyframe{"drawsOutsideItsPicture",
                                      [](std::vector<uint8_t>& b) {
                                          // Changes only the four bytes in front of the data,
                                          // which still inflates; the failure therefore comes from
                                          // drawing.
                                          const size_t at = keyframeAt(b);
                                          b[at] = 0, b[at + 1] = 16, b[at + 2] = 0, b[at + 3] = 16;
                                      },
                                      "Invalid File format"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file to open and the refusal expected. Empty bytes mean that the file is not created at all;
// an empty message means that no box appears and the window is told of the invalid format instead.
struct OpenCase {
    const char* name;
    const char* file;
    std::vector<uint8_t> bytes;
    const char* message;
    // Why, on the line after the path.
    const char* reason;
};

class OpenRefusal : public FilePlayerTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenRefusal, showsItsBoxAndOpensNothing)
{
    std::string p = dir.path() + "/" + GetParam().file;
    if (!GetParam().bytes.empty())
        writeBytes(p, GetParam().bytes);
    EXPECT_FALSE(player->openFile(QString::fromStdString(p)));
    if (*GetParam().message) {
        ASSERT_EQ(boxes.boxes.size(), 1u);
        // The text is the message, the path on its own line and, if there is a reason, a further
        // line for it. A case without a reason must not end in an empty line.
        EXPECT_EQ(boxes.boxes[0].text.toStdString(),
                  GetParam().message + std::string("\n") + p + (*GetParam().reason ? "\n" : "") + GetParam().reason);
        EXPECT_EQ(boxes.boxes[0].title, "Tapeloom");
    } else {
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(window.invalidFormats, 1);
    }
    EXPECT_EQ(player->status(), PLAYER_IDLE);
    // The folder is remembered even though the file was refused, and it ends in a slash.
    EXPECT_EQ(FilePlayer::loadLastPath().toStdString(), dir.path() + "/");
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenRefusal,
    ::testing::Values(OpenCase{"wrongSuffix", "a.vq5", raw({}), "", ""},
                      OpenCase{"missing", "none.vq4", {}, "Unable to open the file:", "No such file or directory"},
                      OpenCase{"shortHeader", "short.vq4", {0xEF, 0xCD, 0xAB, 0x77}, "Unable to open the file:",
                               "It is too short to be a recorded session."},
                      OpenCase{"unfinished", "zero.vq4", raw({rec(2, 0, kHeader)}, 0),
                               "The file is in invalid format. This is not a valid recorded session:", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A settings file that Qt would decode objects from is neither read nor rewritten.
TEST_F(FilePlayerTest, aSettingsFileHoldingStoredObjectsIsLeftAlone)
{
    const std::string conf = QSettings().fileName().toStdString();
    std::filesystem::create_directories(std::filesystem::path(conf).parent_path());
    const std::string text = "[General]\nlast_path=/kept/\nx=@Variant(\\0\\0\\0\\t\\0rue)\n";
    writeBytes(conf, std::vector<uint8_t>(text.begin(), text.end()));
    // The plain last_path in the same file is not taken either: one stored object rules out the
    // whole file.
    EXPECT_EQ(FilePlayer::loadLastPath(), QString());
    FilePlayer::saveLastPath("/other/");
    std::ifstream in(conf, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    // Later tests in this process use the same settings path and must not find this file.
    std::filesystem::remove(conf);
}

// Only the program's own file is read: a stored object in the organisation-wide file never
// reaches the decoder, so the folder it names is not taken.
TEST_F(FilePlayerTest, readsOnlyItsOwnSettingsFile)
{
    const std::string own = QSettings().fileName().toStdString();
    // A settings file left by an earlier test would supply a folder of its own and hide what the
    // test looks for.
    std::filesystem::remove(own);
    const std::string organisation = std::string(qgetenv("XDG_CONFIG_HOME").constData()) + "/Delvarosquinta.conf";
    {
        // A URL is kept as a stored object; read back it would be the folder "/planted/".
        QSettings planted(QString::fromStdString(organisation), QSettings::IniFormat);
        planted.setValue("last_path", QUrl("/planted/"));
    }
    std::ifstream in(organisation);
    // Makes sure that the planted value really was written as a stored object. Otherwise the empty
    // result below would prove nothing.
    ASSERT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find("last_path=@Variant("), std::string::npos);
    EXPECT_EQ(FilePlayer::loadLastPath(), QString());
    FilePlayer::saveLastPath("/own/");
    EXPECT_EQ(FilePlayer::loadLastPath(), "/own/");
    // Saving creates the program's own file, so the folder read back comes from there and not from
    // the planted one.
    EXPECT_TRUE(std::filesystem::exists(own));
    std::filesystem::remove(own);
    std::filesystem::remove(organisation);
}

TEST_F(FilePlayerTest, opensAnUpperCaseSuffixAndShowsTheFirstPicture)
{
    std::string p = dir.path() + "/Upper.VQ4";
    writeBytes(p, raw({rec(2, 0, kHeader), rec(2, 10, kUpdate), rec(2, 20, {0xEB, 0, 201, 0, 200, 1, 0, 0, 255})}));
    ASSERT_TRUE(open(p, QMessageBox::Cancel));
    VideoFrame picture;
    scene->copyFrame(picture);
    ASSERT_EQ(picture.width, 32);
    // The first update is red and a later one starts with blue. Red shows that opening decodes as
    // far as the first picture and no further.
    EXPECT_EQ(picture.pixels[0] & 0xFFFFFF, 0xFF0000);
    EXPECT_EQ(window.fitted, QSize(32, 16));
    EXPECT_FALSE(player->indexLoaded());
    // Cancel leaves seeking off altogether, unlike No, after which linear seeking is allowed.
    EXPECT_FALSE(player->linearSeekAllowed());
}

TEST_F(FilePlayerTest, seekWithoutIndexOrLinearSeekingDoesNotMove)
{
    std::string p = record({"--updates", "20", "--mouse-all", "--cursors", "0"});
    ASSERT_TRUE(open(p, QMessageBox::Cancel));
    player->play();
    ASSERT_TRUE(waitFor([&] { return appliedMice().size() >= 3; }));
    // Asked for in the middle of playback. A seek that was carried out would skip or repeat
    // records, and the list of applied moves would no longer count 0, 1, 2 without a gap.
    player->requestSeek(15, SEEK_ABSOLUTE);
    ASSERT_TRUE(waitStatus(PLAYER_IDLE));
    auto mice = appliedMice();
    for (size_t k = 0; k < mice.size(); ++k)
        EXPECT_EQ(mice[k].second, (int)k);
}

// Whole records to the length the header names, one of them not inflating: the build fails
// where nothing warned of it.
TEST_F(FilePlayerTest, failedIndexBuildIsReportedAndFallsBackToLinearSeeking)
{
    std::string p = dir.path() + "/z.vq4";
    writeBytes(p, raw({rec(2, 0, kHeader), rec(2, 5, kUpdate), rec(0x12, 20, {1, 2, 3}), rec(3, 9999, {})}));
    ASSERT_TRUE(open(p, QMessageBox::Yes));
    // The last record, at 9999, brings the recording to its stated length, so opening sees no
    // early end. The payload that does not inflate is found only by the build.
    EXPECT_FALSE(player->endsEarly());
    ASSERT_TRUE(waitFor([&] { return boxes.sawText("The index could not be built:"); }));
    ASSERT_TRUE(waitStatus(PLAYER_IDLE));
    EXPECT_FALSE(player->indexLoaded());
    EXPECT_TRUE(player->linearSeekAllowed());
    EXPECT_FALSE(std::filesystem::exists(p + "x"));
}

// A recording cut inside a record: its index holds what comes before the cut, and playing or
// seeking reaches the cut and ends there as at the end of a file, without a message.
TEST_F(FilePlayerTest, aCutRecordingIsIndexedAndPlayedUpToTheCutWithoutAMessage)
{
    std::string p = record({"--updates", "25", "--cut", "5"});
    ASSERT_TRUE(open(p, QMessageBox::Yes));
    // The cut is already known from opening, before the index is built.
    EXPECT_TRUE(player->endsEarly());
    ASSERT_TRUE(waitFor([&] { return player->status() == PLAYER_IDLE && player->indexLoaded(); }))
        << player->status() << " " << boxes.boxes.size();
    const std::vector<uint8_t> index = readBytes(p + "x");
    // There must be room for the header and at least one slot, or the reads below would go past
    // the end.
    ASSERT_GE(index.size(), 24u + 32u);
    const uint64_t size = std::filesystem::file_size(p);
    EXPECT_GT(le(&index[24 + 24], 8), 0u) << "no keyframe";
    // The slot must point to a record inside the shortened file.
    EXPECT_LT(le(&index[24 + 8], 8), size);
    // 60 seconds lies beyond the 25 updates and 12 seconds within them. The first seek must end at
    // the cut, and the second must play on from its target until it gets there.
    for (const int seconds : {60, 12}) {
        SCOPED_TRACE(seconds);
        // Clears the overlay, so that "The End" left by the round before cannot satisfy the wait.
        scene->showText(QString());
        player->play();
        player->requestSeek(seconds, SEEK_ABSOLUTE);
        ASSERT_TRUE(waitFor([&] { return player->status() == PLAYER_IDLE && scene->overlayText() == "The End"; }))
            << player->status() << " " << scene->overlayText().toStdString();
    }
    // The question asked on opening is still the only box: neither the build nor the two seeks
    // added one.
    EXPECT_EQ(boxes.boxes.size(), 1u) << boxes.boxes.back().text.toStdString();
    EXPECT_EQ(boxes.boxes.at(0).title, "Index missing");
}

// Damage that the opening already reported (a record of no known kind half-way): the build it
// stops says nothing more, and seeking decodes from the start.
TEST_F(FilePlayerTest, aBuildStoppedByDamageAlreadyReportedSaysNothingMore)
{
    std::string p = dir.path() + "/d.vq4";
    writeBytes(p, raw({rec(2, 0, kHeader), rec(2, 5, kUpdate), rec(4, 10, {1}), rec(3, 9999, {})}));
    ASSERT_TRUE(open(p, QMessageBox::Yes));
    EXPECT_TRUE(player->endsEarly());
    // Idle alone would not tell that the build has failed; linear seeking is what the player falls
    // back to.
    ASSERT_TRUE(waitFor([&] { return player->status() == PLAYER_IDLE && player->linearSeekAllowed(); }));
    EXPECT_FALSE(player->indexLoaded());
    EXPECT_FALSE(std::filesystem::exists(p + "x"));
    // The single box is the one from opening, which the test has answered with Yes.
    EXPECT_EQ(boxes.boxes.size(), 1u) << boxes.boxes.back().text.toStdString();
}

// Root reads every file: without the override a file closed to its owner is closed to it too.
bool dropFileAccessOverride()
{
    // Process id 0 stands for the calling thread. Capabilities belong to a thread and are passed
    // on to threads it starts later, so this has to run before the playback thread is started.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // Version 3 spreads the capabilities over two words of 32 bits. The two bits here are 1 and 2,
    // so both are cleared in the first word. Only the effective set changes, which is the one the
    // kernel checks.
    for (int bit : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[bit / 32].effective &= ~(1u << (bit % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

// Sorted, because a directory is listed in no particular order and two lists are to be compared.
std::vector<std::string> names(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The playback thread must start only after the rights have been dropped, so this fixture leaves
// it to the test.
class FilePlayerOfAnotherUser : public FilePlayerTest {
protected:
    FilePlayerOfAnotherUser() : FilePlayerTest(20, false) {}
};

// Another user's index beside a recording this user may read (a shared recordings folder): the
// recording opens as one without an index, an index built now serves this run only, and the
// other user's file stays as it is.
TEST_F(FilePlayerOfAnotherUser, takesAnIndexItCannotOpenForAMissingOne)
{
    std::string p = record({"--updates", "30"});
    const std::string index = p + "x";
    {
        IndexBuilder builder;
        ASSERT_TRUE(builder.build(QString::fromStdString(p), 10000));
    }
    // A file without any permissions stands in for the file of another user: its owner, the test
    // itself, cannot open it either.
    std::filesystem::permissions(index, std::filesystem::perms::none);
    if (::geteuid() == 0)
        ASSERT_TRUE(dropFileAccessOverride());
    // The playback thread starts with this thread's rights.
    startPlaybackThread();
    // Checks the premise: if the index could be opened after all, the rest would pass without
    // testing anything. Reading its state with stat below still works, since that needs no right
    // to the file itself.
    ASSERT_FALSE(QFile(QString::fromStdString(index)).open(QIODevice::ReadOnly));
    struct stat before;
    ASSERT_EQ(::stat(index.c_str(), &before), 0);
    const std::vector<std::string> namesBefore = names(dir.path());

    ASSERT_TRUE(open(p, QMessageBox::Yes));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Index missing");
    // The index from this build is usable although it could not take the place of the one beside
    // the recording.
    ASSERT_TRUE(waitFor([&] { return player->status() == PLAYER_IDLE && player->indexLoaded(); }));
    bringTo(PLAYER_PAUSED);
    player->requestSeek(25, SEEK_ABSOLUTE);
    ASSERT_TRUE(waitFor([&] { return player->status() == PLAYER_PAUSED && player->currentRecordTime() >= 24000; }))
        << player->currentRecordTime();
    // Opened again in this run: the private index serves without a question.
    bringTo(PLAYER_IDLE);
    // No answer is queued, as no question may come: the count of boxes below must still be one.
    ASSERT_TRUE(player->openFile(QString::fromStdString(p)));
    EXPECT_TRUE(player->indexLoaded());
    EXPECT_EQ(boxes.boxes.size(), 1u);
    for (const auto& box : boxes.boxes)
        EXPECT_FALSE(box.text.startsWith("Unable to open the file:")) << box.text.toStdString();

    struct stat after;
    ASSERT_EQ(::stat(index.c_str(), &after), 0);
    // The same inode, size and time rule out that the file was replaced, rewritten or touched, and
    // the mode shows that its permissions were not opened up.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mode & 07777, 0u);
    // The folder holds the same names as before, so the index of this run was not left beside the
    // recording.
    EXPECT_EQ(names(dir.path()), namesBefore);
}

TEST_F(FilePlayerTest, validIndexAsksNoQuestionAndPlaysAtOnce)
{
    std::string p = record({"--updates", "25"});
    ASSERT_TRUE(open(p, QMessageBox::Yes));
    ASSERT_TRUE(waitFor([&] { return player->indexLoaded() && player->status() == PLAYER_IDLE; }));
    boxes.boxes.clear();
    // With this flag the window asks for playback right after opening, so Playing is expected
    // without a call to play().
    window.playAfterOpenFlag = true;
    ASSERT_TRUE(player->openFile(QString::fromStdString(p)));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(player->status(), PLAYER_PLAYING);
    EXPECT_TRUE(waitFor([&] { return window.title == "Tapeloom - r.vq4"; }));
    player->stop();
    // The index in use is deleted from the folder. The next opening has to look for the file again
    // and must not rely on what was loaded before.
    std::filesystem::remove(p + "x");
    EXPECT_TRUE(player->openFile(QString::fromStdString(p)));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Index missing");
}

TEST_F(FilePlayerTest, stopWhileIndexingAsksThenCancelsAndLeavesNoIndex)
{
    std::string p = record({"--updates", "30"});
    // The build holds at its first record until this thread waits for it to end.
    clock.freeThread = std::this_thread::get_id();
    // The closed gate keeps the build from finishing before stop() is called, which would
    // otherwise depend on the speed of the machine.
    clock.gateClosed = true;
    boxes.queue(QMessageBox::Yes);
    ASSERT_TRUE(player->openFile(QString::fromStdString(p)));
    ASSERT_EQ(player->status(), PLAYER_INDEXING);
    // The first stop() is answered with No and must leave the build running; the second, answered
    // with Yes, cancels it and returns with the player Idle.
    boxes.queue(QMessageBox::No);
    player->stop();
    EXPECT_EQ(boxes.boxes.back().title, QString::fromUtf8("\xC3\x80ttention"));
    EXPECT_EQ(player->status(), PLAYER_INDEXING);
    boxes.queue(QMessageBox::Yes);
    player->stop();
    EXPECT_EQ(player->status(), PLAYER_IDLE);
    EXPECT_FALSE(player->indexLoaded());
    // A cancelled build does not fall back to linear seeking, unlike one that fails.
    EXPECT_FALSE(player->linearSeekAllowed());
    EXPECT_FALSE(std::filesystem::exists(p + "x"));
}

TEST_F(FilePlayerTest, guiWaitsEndWhenThePlaybackThreadIsGone)
{
    std::string p = record({"--updates", "5"});
    ASSERT_TRUE(open(p, QMessageBox::No));
    player->Thread::stop(true);
    // Lowered only after the thread has ended. With the fixture's limit the calls below would wait
    // far too long for an answer that cannot come.
    player->guiWaitLimitMs = 200;
    player->stop();
    EXPECT_EQ(player->status(), PLAYER_IDLE);
    // A seek from Idle starts playback and waits for a thread that never answers: it ends too.
    player->requestSeek(2, SEEK_ABSOLUTE);
    player->stop();
    EXPECT_EQ(player->status(), PLAYER_IDLE);
}

TEST_F(FilePlayerTest, seekFromIdleEndsWhenTheRecordingIsGone)
{
    std::string p = record({"--updates", "5"});
    ASSERT_TRUE(open(p, QMessageBox::No));
    // Removed while the player is Idle, so the failure appears when the seek starts playback and
    // needs the file again.
    std::filesystem::remove(p);
    boxes.boxes.clear();
    player->requestSeek(2, SEEK_ABSOLUTE);
    EXPECT_EQ(player->status(), PLAYER_IDLE);
    // The player is Idle as soon as requestSeek() returns, but the box may follow later and has to
    // be awaited.
    ASSERT_TRUE(waitFor([&] { return !boxes.boxes.empty(); }));
    EXPECT_TRUE(boxes.sawText("Unable to open the file:"));
    // The player has let go of the recording and does not keep the path of a file that is gone.
    EXPECT_TRUE(player->path().isEmpty());
}

} // namespace
