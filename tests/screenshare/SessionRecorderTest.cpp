/*
 * Offers hand-made packets to a SessionRecorder without a session, under a clock the tests set
 * themselves, then parses the recording and compares its records with what went in. start()
 * creates a .$$$ file, the first full-screen header opens its records, and stop(false) fills in
 * the file header and renames the file to .vq4, so finishedPath() is read after the stop. A shared
 * fixture holds the clock, the notifier, the two counted full-screen sources and a temporary
 * directory. The last two tests turn to the reader itself, on whose verdict the others rest: it
 * must accept what the player's Python writer produces and refuse damaged copies of it.
 */
#include "screenshare/SessionRecorder.h"

#include "base/DateTime.h"
#include "tests/base/TemporaryDirectory.h"
#include "tests/base/TestZone.h"
#include "tests/base/WaitUntil.h"
#include "tests/screenshare/RecorderTools.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

using namespace Packets;
namespace fs = std::filesystem;

namespace {

// The recorder is given the addresses of the clock, the notifier and both sources. It is declared
// last, so it is built after them and destroyed before them; keep that order when adding members.
class SessionRecorderTest : public ::testing::Test {
protected:
    SessionRecorderTest() : recorder(&clock, &notifier)
    {
        recorder.setName("123-456-789");
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and gtest
        // cannot do that in a constructor.
        EXPECT_TRUE(recorder.setDirectory(QString::fromStdString(dir.path())));
        recorder.setFullScreenSources(&provider, &viewer);
    }

    std::vector<std::string> files()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives no particular order, so the names are sorted before tests
        // compare or index them.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Started and past the first header, which came at monotonic time `at`.
    void startRecording(int64_t at = 5000000)
    {
        // A failed ASSERT leaves this helper but not the calling test, which goes on. The recorder
        // may already be started when this is called: start() then still answers true.
        ASSERT_TRUE(recorder.start());
        // Record times count from the first header, not from start(), so the clock is set between
        // the two.
        clock.monotonic = at;
        ASSERT_TRUE(screen(recorder, screenHeader(64, 48)));
        ASSERT_EQ(recorder.state(), SessionRecorder::RECORDING);
    }
    ReadRecording stopAndRead()
    {
        EXPECT_TRUE(recorder.stop(false));
        return readRecording(recorder.finishedPath().toStdString());
    }

    TemporaryDirectory dir;
    TestRecorderClock clock;
    KeepingNotifier notifier;
    CountingSource provider;
    CountingSource viewer;
    NoticedRecorder recorder;
};

TEST_F(SessionRecorderTest, namesTheFileByLocalStartTimeAndWritesTheFinishedHeader)
{
    // In POSIX notation the minus sign means east of Greenwich: local time is 5:30 ahead of UTC.
    // The local 23:59:59 below is 18:29:59 UTC, so a name built from UTC would not match.
    TestZone zone("TST-05:30");
    struct tm local = {};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    local.tm_isdst = 0;
    // The wall clock counts milliseconds. The extra 999 shows that the name drops the fraction:
    // rounding up would give 20240201000000.
    clock.wall = (int64_t)mktime(&local) * 1000 + 999;

    ASSERT_TRUE(recorder.start());
    EXPECT_EQ(files(), std::vector<std::string>{"20240131235959-123456789.$$$"});
    EXPECT_EQ(recorder.filePath().toStdString(), dir.path() + "/20240131235959-123456789.$$$");
    // While it runs the header is all zero: a crash leaves no finished-looking file.
    EXPECT_EQ(Recordings::readBytes(dir.path() + "/20240131235959-123456789.$$$"), std::vector<uint8_t>(32, 0));

    clock.monotonic = 1000;
    screen(recorder, screenHeader(64, 48));
    // 258 ms, chosen because its two low bytes differ: the header must hold them as 02 01, which
    // shows the byte order.
    clock.monotonic = 1000 + 0x0102;
    screen(recorder, std::string("\xE3\x02", 2));
    ASSERT_TRUE(recorder.stop(false));
    EXPECT_EQ(files(), std::vector<std::string>{"20240131235959-123456789.vq4"});
    std::vector<uint8_t> bytes = Recordings::readBytes(dir.path() + "/20240131235959-123456789.vq4");
    ASSERT_GE(bytes.size(), 32u);
    // Four mark bytes, the duration as eight little-endian bytes at offset 8, then the name
    // without its hyphens in sixteen bytes from offset 16, padded with zeros.
    const std::vector<uint8_t> header = {0xEF, 0xCD, 0xAB, 0x77, 0, 0, 0, 0, 0x02, 0x01, 0, 0, 0, 0, 0, 0,
                                         '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 32), header);

    ReadRecording r = readRecording(dir.path() + "/20240131235959-123456789.vq4");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[0].time, 0);
    EXPECT_EQ(r.records[1].time, 0x0102);
    EXPECT_EQ(r.duration, 0x0102);
}

// One packet offered to a running recorder, through the control or the screen entry, and the
// record expected for it: kind 1 for control, 2 for screen, and whether its data is stored
// compressed.
struct PacketCase {
    const char* name;
    bool control;
    std::string packet;
    // -1: not written.
    int kind;
    bool zlib;
};

// gtest finds this by argument-dependent lookup and prints the case name in failures instead of
// the bytes of the struct. It has to stay in the namespace of its type.
void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }

std::string repeated(int length, char c) { return std::string((size_t)length, c); }

std::string incompressible(int length)
{
    // A fixed seed gives the same bytes on each run, so the sizes and outcomes built on them
    // repeat.
    std::mt19937 random(7);
    std::string s((size_t)length, 0);
    for (char& c : s)
        c = (char)random();
    // The first byte is the packet type. A random one could be a type the recorder treats
    // differently, such as the status 0xEE.
    s[0] = (char)0xEB;
    return s;
}

class SessionRecorderPackets : public SessionRecorderTest, public ::testing::WithParamInterface<PacketCase> {};

TEST_P(SessionRecorderPackets, storesWhatTheyAreAndOnlyThat)
{
    const PacketCase& c = GetParam();
    startRecording();
    const bool result = c.control ? control(recorder, c.packet) : screen(recorder, c.packet);
    // A status is taken (true) but never written.
    EXPECT_EQ(result, c.kind > 0 || (uint8_t)c.packet[0] == 0xEE);
    ReadRecording r = stopAndRead();
    ASSERT_TRUE(r.ok);
    // The header from startRecording() is the first record, so a packet that is not written leaves
    // a count of one.
    ASSERT_EQ(r.records.size(), c.kind > 0 ? 2u : 1u);
    if (c.kind < 0)
        return;
    const ReadRecording::Record& record = r.records[1];
    EXPECT_EQ(record.kind, c.kind);
    EXPECT_EQ(record.zlib, c.zlib);
    EXPECT_EQ(record.data, c.packet);
    // The data compared above is the unpacked form. The stored length tells the two forms apart:
    // shorter than the packet when compressed, equal to it when raw.
    if (c.zlib)
        EXPECT_LT(record.stored, (int64_t)c.packet.size());
    else
        EXPECT_EQ(record.stored, (int64_t)c.packet.size());
}

// raw99 and compressed100 are the same text one byte apart (2 + 97 and 2 + 98), which pins the
// size where compression begins. The incompressible cases are long enough but gain nothing, so
// they stay raw. bareExtended has no second byte to tell its subtype. Explicit lengths keep the
// zero bytes that a C string would end at.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SessionRecorderPackets,
    ::testing::Values(PacketCase{"raw99", false, "\xEB\x01" + repeated(97, 'a'), 2, false},
                      PacketCase{"compressed100", false, "\xEB\x01" + repeated(98, 'a'), 2, true},
                      PacketCase{"incompressible100", false, incompressible(100), 2, false},
                      PacketCase{"incompressibleLarge", false, incompressible(5000), 2, false},
                      PacketCase{"status", false, std::string("\xEE\x01\x30\x00", 4), -1, false},
                      PacketCase{"updateRequest", false, std::string("\xE3\x07", 2), 2, false},
                      PacketCase{"fullRequest", false, std::string("\xE2\x07", 2), 2, false},
                      PacketCase{"mouseInfo", true, mouseInfo(300, 200, 5), 1, false},
                      PacketCase{"cursorImage", true, cursorImage(5, 8, 0x40), 1, true},
                      PacketCase{"otherExtended", true, std::string("\x28\x3D\x31\x00", 4), -1, false},
                      PacketCase{"bareExtended", true, std::string("\x28", 1), -1, false},
                      PacketCase{"inputBatch", true, std::string("\x18\x00\x00", 3), -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionRecorderTest, cachedCursorsOpenTheRecordingOnceEachBeforeTheHeader)
{
    const std::string first = cursorImage(1, 4, 0x11), second = cursorImage(2, 4, 0x22), third = cursorImage(3, 4, 0x33);
    // Offered while the recorder is idle: cursor images are cached before any recording exists,
    // and an identical one is not cached again.
    control(recorder, first);
    control(recorder, first);
    control(recorder, second);
    EXPECT_EQ(recorder.cursorCacheSize(), 2);
    ASSERT_TRUE(recorder.start());
    // Nothing is written before a header, and every screen packet meanwhile asks for one.
    EXPECT_FALSE(screen(recorder, std::string("\xE3\x01", 2)));
    EXPECT_FALSE(screen(recorder, "\xEB\x01" + repeated(30, 'x')));
    EXPECT_FALSE(control(recorder, mouseInfo(1, 2, 1)));
    // Three packets were refused but the count is two: the pointer packet, coming from the control
    // side, asks for nothing. Both sources are asked, whichever side this recorder serves.
    EXPECT_EQ(provider.count.load(), 2);
    EXPECT_EQ(viewer.count.load(), 2);
    EXPECT_EQ(recorder.state(), SessionRecorder::STARTED);
    startRecording();
    // An image that arrives while recording goes straight to the file and not into the cache,
    // whose size is still two below. The request count also stays at two, since a recorder that
    // has its header stops asking.
    EXPECT_TRUE(control(recorder, third));
    screen(recorder, std::string("\xE3\x02", 2));
    EXPECT_EQ(provider.count.load(), 2);
    EXPECT_EQ(recorder.cursorCacheSize(), 2);

    ReadRecording r = stopAndRead();
    ASSERT_TRUE(r.ok);
    std::vector<std::string> data;
    for (const auto& record : r.records)
        data.push_back(record.data);
    EXPECT_EQ(data, (std::vector<std::string>{first, second, screenHeader(64, 48), third, std::string("\xE3\x02", 2)}));
}

TEST_F(SessionRecorderTest, cursorCacheKeepsTheNewestWithinItsBounds)
{
    for (int i = 0; i < SessionRecorder::CURSOR_CACHE_ENTRIES + 6; ++i)
        control(recorder, cursorImage((uint32_t)i, 2, (uint8_t)i));
    EXPECT_EQ(recorder.cursorCacheSize(), SessionRecorder::CURSOR_CACHE_ENTRIES);
    // Empties the cache so that the small images above do not count towards the byte bound tested
    // next.
    recorder.clearCursorCache();
    // 256 x 256 images of 256 KB each: the byte bound is what limits them.
    const int each = (int)cursorImage(0, 256, 0).size();
    for (int i = 0; i < 20; ++i)
        control(recorder, cursorImage((uint32_t)i, 256, (uint8_t)i));
    // The division rounds down because an image is kept whole or dropped. If n fit, images 20 - n
    // to 19 remain, so the recording below opens with image 20 - n. This needs n to stay below 20
    // and within the entry bound should the constants change.
    EXPECT_EQ(recorder.cursorCacheSize(), SessionRecorder::CURSOR_CACHE_BYTES / each);
    startRecording();
    ReadRecording r = stopAndRead();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.records.front().data, cursorImage((uint32_t)(20 - SessionRecorder::CURSOR_CACHE_BYTES / each), 256,
                                                  (uint8_t)(20 - SessionRecorder::CURSOR_CACHE_BYTES / each)));
}

// The states, what each operation answers in them and the notices it gives.
TEST_F(SessionRecorderTest, pauseAndResumeFollowTheStatesAndNotify)
{
    EXPECT_TRUE(recorder.isIdle());
    EXPECT_FALSE(recorder.pause());
    EXPECT_FALSE(recorder.resume());
    EXPECT_EQ(notifier.messages, std::vector<std::string>{"SessionRecorder::resume(). Not in pause mode\n"});

    startRecording();
    EXPECT_TRUE(recorder.isRecording() && recorder.isOpen() && recorder.canPause() && !recorder.canResume());
    EXPECT_TRUE(recorder.pause());
    EXPECT_TRUE(recorder.isPaused() && recorder.canResume() && !recorder.isRecording());
    // Even a full-screen header is refused during a pause.
    EXPECT_FALSE(screen(recorder, screenHeader(64, 48)));
    recorder.onParticipantCountChanged(-1);
    EXPECT_TRUE(recorder.resume());
    // Resuming does not record at once: the recorder waits in this state for a new header, because
    // updates alone would build on a picture the file does not have.
    EXPECT_EQ(recorder.state(), SessionRecorder::RESUMED);
    recorder.onParticipantCountChanged(1);
    EXPECT_TRUE(recorder.resume() == false);
    // The header comes at 5007000 against a start of 5000000, which gives the 7000 checked at the
    // end.
    clock.monotonic += 7000;
    screen(recorder, screenHeader(64, 48));
    recorder.onParticipantCountChanged(-1);
    EXPECT_EQ(recorder.takeNotices(),
              (std::vector<std::string>{"Recorder: Paused by user 5", "Recorder: Record resumed, but no viewers joined. 4",
                                        "Recorder: No viewers joined. 5"}));
    EXPECT_EQ(notifier.messages.size(), 2u);

    // The pause shows as a gap: the start time is kept across it.
    ReadRecording r = stopAndRead();
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[1].time, 7000);
    EXPECT_TRUE(recorder.isIdle());
}

// A recording paused before its first header and then resumed starts at its own first header,
// not at the previous recording's start or at 0.
TEST_F(SessionRecorderTest, resumedBeforeAnyHeaderTakesItsStartAtItsFirstHeader)
{
    // Leaves a start time of 1000 behind. If it leaked into the next recording, that one's first
    // record would be at 89000 instead of 0.
    startRecording(1000);
    ASSERT_TRUE(recorder.stop(false));
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(recorder.pause());
    ASSERT_TRUE(recorder.resume());
    clock.monotonic = 90000;
    screen(recorder, screenHeader(64, 48));
    clock.monotonic = 90250;
    screen(recorder, std::string("\xE3\x01", 2));
    ReadRecording r = stopAndRead();
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[0].time, 0);
    EXPECT_EQ(r.records[1].time, 250);
}

TEST_F(SessionRecorderTest, recordTimesFollowTheMonotonicClockWhenTheWallClockStepsBack)
{
    startRecording(100);
    // The wall clock goes back an hour, forward 10 ms, then back a day, while the monotonic clock
    // gains 400 each time. The records must therefore stand at 0, 400, 800 and 1200.
    const int64_t wall[] = {-3600000, +10, -86400000};
    int64_t monotonic = 100;
    for (int64_t step : wall) {
        clock.wall += step;
        monotonic += 400;
        clock.monotonic = monotonic;
        screen(recorder, std::string("\xE3\x01", 2));
    }
    ReadRecording r = stopAndRead();
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.records.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.records[i].time, 400 * i);
}

TEST_F(SessionRecorderTest, stopWhenIdleAnswersTrueAndWritesNothing)
{
    // There is nothing to finish, which counts as success.
    EXPECT_TRUE(recorder.stop(false));
    EXPECT_TRUE(files().empty());
}

TEST_F(SessionRecorderTest, discardRemovesTheRecording)
{
    startRecording();
    // With true the temporary file is deleted instead of being renamed.
    EXPECT_TRUE(recorder.stop(true));
    EXPECT_TRUE(files().empty());
}

// A name as given, the part of it that reaches the file name, and what the file header keeps of
// it.
struct NameCase {
    const char* given;
    const char* file;
    const char* header;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.given; }

class SessionRecorderNames : public SessionRecorderTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SessionRecorderNames, keepLettersAndDigitsAndStayInTheDirectory)
{
    // The recordings go one level down, so the recursive listing also catches a file that lands
    // beside the folder instead of in it.
    fs::create_directories(dir.path() + "/rec");
    ASSERT_TRUE(recorder.setDirectory(QString::fromStdString(dir.path() + "/rec")));
    recorder.setName(GetParam().given);
    startRecording();
    ReadRecording r = stopAndRead();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.id, GetParam().header);
    std::vector<std::string> inside;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        inside.push_back(fs::relative(entry.path(), dir.path()).string());
    const std::string expected = "rec/" + std::string(DateTime::toCompactString(clock.wall / 1000).c_str()) + "-" +
                                 GetParam().file + ".vq4";
    // No sorting is needed: the iterator visits a directory before what it contains.
    EXPECT_EQ(inside, (std::vector<std::string>{"rec", expected}));
}

// The file name keeps all nineteen digits, while the header keeps fifteen so that its sixteen-byte
// field still ends in a zero. An empty name leaves the bare hyphen after the time. The cases are
// numbered because gtest accepts only letters, digits and underscores in a test name.
INSTANTIATE_TEST_SUITE_P(
    Given, SessionRecorderNames,
    ::testing::Values(NameCase{"123-456-789", "123456789", "123456789"},
                      NameCase{"../../etc/x", "etcx", "etcx"},
                      NameCase{"a/b\\c .$$$", "abc", "abc"},
                      NameCase{"1234567890123456789", "1234567890123456789", "123456789012345"},
                      NameCase{"", "", ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(SessionRecorderTest, twoRecordingsInOneSecondGetTheirOwnFiles)
{
    // The wall clock does not move between the rounds, so all three ask for the same name and the
    // later ones get -2 and -3. In the sorted list the plain name comes last, because '-' sorts
    // before '.'.
    for (int i = 0; i < 3; ++i) {
        startRecording();
        ASSERT_TRUE(recorder.stop(false));
    }
    const std::string stem = std::string(DateTime::toCompactString(clock.wall / 1000).c_str()) + "-123456789";
    EXPECT_EQ(files(), (std::vector<std::string>{stem + "-2.vq4", stem + "-3.vq4", stem + ".vq4"}));
}

TEST_F(SessionRecorderTest, aTargetNameTakenMeanwhileKeepsTheTemporaryNameAndFails)
{
    startRecording();
    const std::string temporary = recorder.filePath().toStdString();
    const std::string target = temporary.substr(0, temporary.size() - 4) + ".vq4";
    // A directory, because renaming a file onto one fails, whereas rename() would silently replace
    // an existing file. It is made after the start, when the recorder has already chosen its name.
    fs::create_directory(target);
    EXPECT_FALSE(recorder.stop(false));
    EXPECT_TRUE(recorder.isIdle());
    EXPECT_TRUE(fs::is_directory(target));
    // The content is whole; only its name says it was not finished.
    EXPECT_TRUE(readRecording(temporary).ok);
}

TEST_F(SessionRecorderTest, setDirectoryCreatesMissingFoldersAndEndsWithASeparator)
{
    const std::string deep = dir.path() + "/a/b/c";
    EXPECT_TRUE(recorder.setDirectory(QString::fromStdString(deep)));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(recorder.directory().toStdString(), deep + "/");
    // A plain file cannot have children, so no folder can be made below it whatever the
    // permissions. The refused path still replaces the earlier one: the start below fails although
    // the deep folder exists.
    const std::string file = dir.path() + "/plain";
    Recordings::writeBytes(file, {1});
    EXPECT_FALSE(recorder.setDirectory(QString::fromStdString(file + "/sub")));
    // A directory that cannot hold files: start fails into state 9 and stop has nothing to finish.
    EXPECT_FALSE(recorder.start());
    EXPECT_EQ(recorder.state(), SessionRecorder::FAILED);
    EXPECT_TRUE(recorder.isIdle());
    EXPECT_FALSE(screen(recorder, screenHeader(64, 48)));
    EXPECT_TRUE(recorder.stop(false));
}

// A write that fails part way (the file-size limit here) leaves state 9; the next start finishes
// that file cut back to its last whole record, so it reads and plays to its end.
TEST_F(SessionRecorderTest, aFailedWriteIsCutBackToItsLastWholeRecordBeforeItIsFinished)
{
    const int64_t limit = 4096;
    // The size limit holds for a whole process, so a child takes it and the test run itself stays
    // unlimited. The child works on its own copy of the fixture but in the same directory on disk.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills a process that writes past the limit. Ignored, the write
        // fails with an error that the recorder can handle.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit r = {(rlim_t)limit, (rlim_t)limit};
        setrlimit(RLIMIT_FSIZE, &r);
        startRecording();
        int accepted = 0;
        // The file starts with 32 + 24 + 8 = 64 bytes and each record adds 524, so seven fit (3732
        // bytes) and the eighth would end at 4256, past 4096. The bound of 100 ends the loop if no
        // failure is noticed.
        for (int i = 0; i < 100 && recorder.state() == SessionRecorder::RECORDING; ++i) {
            clock.monotonic += 10;
            accepted += screen(recorder, incompressible(500));
        }
        const bool failed = recorder.state() == SessionRecorder::FAILED && !screen(recorder, incompressible(10));
        const bool restarted = recorder.start() && recorder.state() == SessionRecorder::STARTED;
        // _exit skips the destructors and gtest's own reporting, so the child cannot clean up the
        // directory the parent is about to read. An exit status has eight bits: the count is at
        // most 100, which leaves 255 free to mean failure.
        _exit(failed && restarted ? accepted : 255);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int accepted = WEXITSTATUS(status);
    ASSERT_NE(accepted, 255);
    std::vector<std::string> names = files();
    ASSERT_EQ(names.size(), 2u);
    // The broken one is finished under its own name, the new one runs under the next.
    const std::string finished = dir.path() + "/" + names[1];
    ASSERT_EQ(finished.substr(finished.size() - 4), ".vq4") << names[0] << " " << names[1];
    EXPECT_EQ(names[0].substr(names[0].size() - 4), ".$$$");
    ReadRecording r = readRecording(finished);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ((int)r.records.size(), 1 + accepted);
    // Each offer advanced the clock by 10. The record that failed had a later time, which must not
    // reach the duration.
    EXPECT_EQ(r.duration, 10 * accepted);
    // The file header, the 24-byte record header with its 8-byte screen header, then the accepted
    // records: not a byte of the broken one is left.
    EXPECT_EQ((int64_t)fs::file_size(finished), 32 + 24 + 8 + accepted * (24 + 500));
    EXPECT_LE((int64_t)fs::file_size(finished), limit);
}

// The channel threads offer packets while the GUI thread starts, pauses, resumes and stops: every
// file is whole, its records never interleaved.
TEST_F(SessionRecorderTest, packetsFromSeveralThreadsLeaveWholeFilesAcrossStartsAndStops)
{
    std::atomic<bool> done{false};
    std::thread screens([&] {
        for (int i = 0; !done; ++i) {
            clock.monotonic += 1;
            // Every third packet is a full-screen header, so a recorder waiting for one soon gets
            // it. The lengths vary, so that two records written into each other would upset the
            // reader's step from one to the next.
            screen(recorder, i % 3 == 0 ? screenHeader(64, 48) : "\xEB\x01" + repeated(300 + i % 50, (char)i));
        }
    });
    std::thread controls([&] {
        for (int i = 0; !done; ++i)
            control(recorder, i % 2 ? mouseInfo(i % 64, 3, 1) : cursorImage((uint32_t)(i % 5), 4, (uint8_t)i));
    });
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(recorder.start());
        ASSERT_TRUE(waitUntil([&] { return recorder.state() == SessionRecorder::RECORDING; }));
        recorder.pause();
        recorder.resume();
        // A resumed recorder needs another header before it records, hence the second wait. Each
        // file thus holds at least two headers, which is why more than one record is expected
        // below.
        ASSERT_TRUE(waitUntil([&] { return recorder.state() == SessionRecorder::RECORDING; }));
        ASSERT_TRUE(recorder.stop(false));
    }
    done = true;
    screens.join();
    controls.join();
    const std::vector<std::string> names = files();
    ASSERT_EQ(names.size(), 12u);
    for (const std::string& name : names) {
        ReadRecording r = readRecording(dir.path() + "/" + name);
        EXPECT_TRUE(r.ok) << name;
        EXPECT_GT(r.records.size(), 1u) << name;
    }
}

// The reader of these tests and the player's own writer follow the same tables: each reads what
// the other writes, and the reader refuses what no writer may leave.
TEST(RecordingReader, readsWhatThePlayersWriterWrites)
{
    TemporaryDirectory dir;
    const std::string path = dir.path() + "/w.vq4";
    for (const char* mode : {"recorder", "always", "never"}) {
        ASSERT_EQ(Recordings::runScript("../player/recording_writer.py",
                                        {path, "--updates", "12", "--compress", mode, "--session", "987654321"}),
                  0);
        ReadRecording r = readRecording(path);
        ASSERT_TRUE(r.ok) << mode;
        EXPECT_EQ(r.id, "987654321");
        // The twelve updates come on top of the header the recording opens with.
        EXPECT_GT(r.records.size(), 12u);
        EXPECT_EQ(r.duration, r.records.back().time);
    }
}

struct DamageCase {
    const char* name;
    // Applied to a good file of a header and records.
    std::function<void(std::vector<uint8_t>&)> damage;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Writes the low bytes of a value, lowest first: 0x0102 over eight bytes becomes 02 01 and six
// zeros, and -1 becomes eight times FF. The caller must leave room, as nothing is checked here.
void setLE(std::vector<uint8_t>& b, size_t at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + i] = (uint8_t)(value >> (8 * i));
}

class RecordingReaderRefuses : public ::testing::TestWithParam<DamageCase> {};

TEST_P(RecordingReaderRefuses, aFileNoWriterMayLeave)
{
    TemporaryDirectory dir;
    const std::string path = dir.path() + "/d.vq4";
    ASSERT_EQ(Recordings::runScript("../player/recording_writer.py", {path, "--updates", "3", "--cursors", "0"}), 0);
    // The untouched file has to be accepted first, or a refusal after the damage would prove
    // nothing.
    ASSERT_TRUE(readRecording(path).ok);
    std::vector<uint8_t> bytes = Recordings::readBytes(path);
    GetParam().damage(bytes);
    Recordings::writeBytes(path, bytes);
    EXPECT_FALSE(readRecording(path).ok);
}

// The first record starts at offset 32, with its kind at +0, its time at +8 and its length at +16;
// the file header has its mark at 0 and the duration at 8. timeGoingBack raises the first record's
// time above those after it, so the second one steps back. A length equal to the file size must
// overrun, since the data begins at offset 56.
INSTANTIATE_TEST_SUITE_P(
    Damage, RecordingReaderRefuses,
    ::testing::Values(DamageCase{"negativeLength", [](auto& b) { setLE(b, 32 + 16, (uint64_t)-1, 8); }},
                      DamageCase{"lengthPastTheEnd", [](auto& b) { setLE(b, 32 + 16, b.size(), 8); }},
                      DamageCase{"unknownKind", [](auto& b) { b[32] = 4; }},
                      DamageCase{"timeGoingBack", [](auto& b) { setLE(b, 32 + 8, 999999, 8); }},
                      DamageCase{"wrongDuration", [](auto& b) { setLE(b, 8, 1, 8); }},
                      DamageCase{"unfinished", [](auto& b) { setLE(b, 0, 0, 4); }},
                      DamageCase{"partialLastRecord", [](auto& b) { b.resize(b.size() - 1); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
