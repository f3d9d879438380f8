/*
 * Builds an index beside each recording, at the recording's path plus "x", and checks both the
 * file and what loading it gives. The IndexTest fixture supplies a temporary directory, a builder
 * and helpers that write a recording, build its index and load it. Good indexes are read by a
 * separate script and their keyframes decoded into a Picture, which is compared with the truth the
 * recording's writer left. Bad input comes two ways: raw recordings assembled byte by byte, and
 * built indexes damaged before loading. A QFile given to loadIndex must stay open until the last
 * restoreKeyframe, since keyframe data is read from it on demand.
 */
#include "player/IndexBuilder.h"

#include "base/Zip.h"
#include "codec/GridDecoder.h"
#include "codec/ImageOps.h"
#include "player/IndexFile.h"
#include "player/PlayerClock.h"
#include "tests/player/Recordings.h"

#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/stat.h>

using namespace Recordings;

namespace {

// Composes what a decoder reports, as a scene does.
class Picture : public IDecoderListener {
public:
    void onFrameSizeChanged(int width, int height) override
    {
        // The pixels are sized here and nowhere else, so a size must be reported before the first
        // box is blitted.
        frame.pixels.setSize(width * height);
        frame.width = width;
        frame.height = height;
        // Clearing drops the last picture, so an area that no box covers stays 0 and cannot pass
        // on older pixels.
        frame.fill(0);
    }
    void onRectDecoded(const VideoFrame& box, int x, int y, int width, int height) override
    {
        // Each box arrives as a small frame of its own: it is read from its corner 0, 0 and lands
        // at x, y of the composed frame.
        ImageOps::blit(frame.pixels.data(), frame.width, frame.height, box.pixels.data(), box.width, box.height, x,
                       y, width, height, 0, 0);
    }
    void onFrameDecoded() override {}
    void refresh() override {}
    VideoFrame frame;
};

// Time moves only when read: each now() is step ms after the previous one.
class SteppingClock : public PlayerClock {
public:
    // The first reading is already step, not 0: with a step of 30 the readings are 30, 60, 90 and
    // so on.
    explicit SteppingClock(uint64_t step) : m_step(step) {}
    uint64_t now() override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_now += m_step;
        // Called with m_mutex held, and std::mutex is not recursive, so the callback must not call
        // now() on this clock, nor wait for a thread that does.
        if (onNow)
            onNow(m_now);
        return m_now;
    }
    // Returns at once and leaves m_now alone, so waiting never moves the time.
    bool sleep(uint64_t) override { return false; }
    std::function<void(uint64_t)> onNow;

private:
    std::mutex m_mutex;
    uint64_t m_now = 0;
    uint64_t m_step;
};

// What one load gives back. Check result first: header and entries are only meaningful after
// INDEX_LOADED.
struct Loaded {
    RecordingIndex::LoadResult result;
    IndexFileHeader header;
    Array<IndexEntryPoint> entries;
};

// The index file belongs to the caller because it has to outlive this call for restoreKeyframe.
// The recording is needed only while loading and closes when its local QFile goes.
Loaded loadIndex(const std::string& recordingPath, QFile& index)
{
    Loaded l;
    QFile recording(QString::fromStdString(recordingPath));
    recording.open(QIODevice::ReadOnly);
    l.result = RecordingIndex::load(QString::fromStdString(recordingPath + "x"), index, recording, l.header, l.entries);
    return l;
}

// GoogleTest makes a new fixture for each test, so every test and every parameter starts with its
// own directory and a builder that has not run yet.
class IndexTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.path() + "/" + name; }
    // The default name is shared on purpose: a second call in one test replaces the recording and
    // keeps the path, which staleIndexBesideAReplacedRecordingIsRefused relies on.
    std::string record(const std::vector<std::string>& options, const std::string& name = "r.vq4")
    {
        std::string p = path(name);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one. The test goes on after a failure here.
        EXPECT_TRUE(write(p, options));
        return p;
    }
    // The interval is in milliseconds. The slot and keyframe counts expected further down all rest
    // on the default of 10000.
    bool build(const std::string& recordingPath, int interval = 10000)
    {
        return builder.build(QString::fromStdString(recordingPath), interval);
    }
    // Builds, has every byte checked by the independent reader, and loads the index.
    Loaded buildCheckedIndex(const std::string& rec, QFile& index)
    {
        EXPECT_TRUE(build(rec));
        std::string report;
        EXPECT_EQ(runScript("check_index.py", {rec, rec + "x"}, &report), 0) << report;
        Loaded l = loadIndex(rec, index);
        EXPECT_EQ(l.result, RecordingIndex::INDEX_LOADED);
        return l;
    }
    bool indexExists(const std::string& recordingPath) const
    {
        // symlink_status does not follow links, so a link at the index name counts as present even
        // if its target is gone.
        return std::filesystem::exists(std::filesystem::symlink_status(recordingPath + "x"));
    }

    TemporaryDirectory dir;
    IndexBuilder builder;
};

struct BuildCase {
    const char* name;
    std::vector<std::string> options;
};

class IndexBuildCase : public IndexTest, public ::testing::WithParamInterface<BuildCase> {};

// Every byte is checked by the independent reader, and every keyframe decodes into the writer's
// picture at its record.
TEST_P(IndexBuildCase, writesKeyframesOfThePictureAtTheirRecord)
{
    std::string rec = record(GetParam().options);
    QFile index;
    Loaded l = buildCheckedIndex(rec, index);
    // Two keyframes at least, so that restoring one after another is covered. The shortest case,
    // 25 updates at 1000 ms, ends at 24 s and gives keyframes at 10 s and 20 s.
    ASSERT_GT(l.entries.size(), 1);
    std::vector<Truth> truth = readTruth(rec);
    GridDecoder decoder;
    Picture picture;
    decoder.listener = &picture;
    ByteArray scratch, data;
    for (int i = 0; i < l.entries.size(); ++i) {
        // A keyframe has to restore with nothing before it, as after a seek, so decoder state left
        // by the previous one must not help.
        decoder.reset();
        ASSERT_EQ(RecordingIndex::restoreKeyframe(index, l.header.flags, l.entries[i], decoder, scratch, data),
                  RecordingIndex::KEYFRAME_RESTORED);
        // The record offset ties a keyframe to the truth: the picture must be the one that stands
        // at that very record, not merely one close in time.
        const Truth* t = truthAt(truth, l.entries[i].recordOffset);
        ASSERT_NE(t, nullptr);
        // An empty string means the pictures match; otherwise the text says how they differ.
        EXPECT_EQ(compareToTruth(*t, picture.frame.pixels.data(), picture.frame.width, picture.frame.height), "")
            << "keyframe " << i;
    }
}

// In keyframeDueAmidAPicturesPieces update 9 starts at 9 x 1100 = 9900 ms and its second piece
// follows 250 ms later, at 10150 ms. The 10 s mark thus falls inside one picture. GoogleTest takes
// only letters, digits and underscores in the names returned by the lambda, and they must be
// unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Recordings, IndexBuildCase,
    ::testing::Values(BuildCase{"chunkedAndCompressed", {"--updates", "45", "--chunks", "3"}},
                      BuildCase{"everyRecordCompressed", {"--updates", "35", "--compress", "always", "--seed", "2"}},
                      BuildCase{"uncompressedSmoothBoxes",
                                {"--updates", "35", "--compress", "never", "--smooth", "--seed", "3"}},
                      BuildCase{"screenResentAndOddSize",
                                {"--updates", "40", "--resend", "9", "--width", "50", "--height", "33"}},
                      BuildCase{"manyBoxRuns", {"--updates", "25", "--width", "640", "--height", "48", "--cursors", "0"}},
                      // Update 9's second piece is the first record after 10 s: the keyframe waits
                      // for its last piece.
                      BuildCase{"keyframeDueAmidAPicturesPieces",
                                {"--updates", "45", "--chunks", "4", "--step", "1100", "--piece-gap", "250"}},
                      // The records stop inside the last one: the index ends with the last whole one.
                      BuildCase{"cutInsideTheLastRecord", {"--updates", "35", "--cut", "5"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct CountCase {
    const char* name;
    std::vector<std::string> options;
    // 0: as many slots as 24-byte records fit in the file.
    uint64_t count;
    // Slots really filled. This may be less than count, as a slot is reserved for time that no
    // record reaches.
    int keyframes;
};

class IndexCountCase : public IndexTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(IndexCountCase, sizesTheTableAndTakesKeyframesOnTheInterval)
{
    std::string rec = record(GetParam().options);
    QFile index;
    Loaded l = buildCheckedIndex(rec, index);
    // 32 bytes of file header, then at least 24 bytes for each record. Payloads are counted as if
    // they were records too, so this is an upper bound, not the true number.
    const uint64_t records = (std::filesystem::file_size(rec) - 32) / 24;
    EXPECT_EQ(l.header.count, GetParam().count ? GetParam().count : records);
    EXPECT_EQ(l.entries.size(), GetParam().keyframes);
}

// The table has duration / 10000 + 1 slots: 9999 ms gives 1, 10000 gives 2 and 20000 gives 3. In
// recordsBeyondTheDuration the records run to 99 s, but keyframes stop at 30 s because the three
// slots are full.
INSTANTIATE_TEST_SUITE_P(
    Durations, IndexCountCase,
    ::testing::Values(
        CountCase{"justUnderOneInterval", {"--updates", "10", "--step", "1111"}, 1, 0},
        CountCase{"exactlyOneInterval", {"--updates", "2", "--step", "10000"}, 2, 1},
        CountCase{"oneMillisecondShort", {"--updates", "2", "--step", "9999", "--duration", "10000"}, 2, 0},
        CountCase{"recordsBeyondTheDuration", {"--updates", "100", "--duration", "20000"}, 3, 3},
        // 2^50 ms promised by a file of a few records: one slot per 24-byte record at most.
        CountCase{"hugeDurationBoundByTheFile",
                  {"--updates", "3", "--step", "10000", "--cursors", "0", "--duration", "1125899906842624"}, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndexTest, keyframesCarryTheCodeTheirBoxesWereEncodedWith)
{
    // A recording at code 26 (quality 90) is re-encoded at quality 89, which is code 29.
    std::string rec = record({"--updates", "12", "--code", "26"});
    ASSERT_TRUE(build(rec));
    QFile index;
    Loaded l = loadIndex(rec, index);
    ASSERT_EQ(l.entries.size(), 1);
    std::vector<uint8_t> bytes = readBytes(rec + "x");
    // A keyframe starts with two bytes of width, two of height, then the code, hence the offset of
    // 4.
    EXPECT_EQ(bytes[l.entries[0].keyframeOffset + 4], 29);
}

TEST_F(IndexTest, reportsProgressNoSoonerThanTheStepAndAlwaysAtTheEnd)
{
    std::string rec = record({"--updates", "30"});
    SteppingClock clock(30);
    builder.setClock(&clock);
    std::vector<std::pair<quint64, uint64_t>> reports;
    // Reading the clock here also moves it on by 30 ms, so each report costs time as the builder
    // sees it.
    QObject::connect(&builder, &IndexBuilder::idxPositionChanged,
                     [&](quint64 seconds) { reports.push_back({seconds, clock.now()}); });
    ASSERT_TRUE(build(rec));
    ASSERT_GE(reports.size(), 2u);
    // Readings are multiples of 30, so the smallest one that passes is 210.
    EXPECT_GE(reports.front().second, 200u);
    // 30 updates 1000 ms apart start at 0 and end at 29 s.
    EXPECT_EQ(reports.back().first, 29u);
    // Stops one short of the end: the last report has its exact value checked above.
    for (size_t i = 1; i + 1 < reports.size(); ++i)
        EXPECT_GE(reports[i].first, reports[i - 1].first);
}

TEST_F(IndexTest, cancelFromAnotherThreadLeavesNoFile)
{
    std::string rec = record({"--updates", "40"});
    SteppingClock clock(1);
    bool cancelled = false;
    clock.onNow = [&](uint64_t now) {
        // With a step of 1 this is the twentieth reading, which lands in the middle of the build.
        // The flag keeps it to one cancel.
        if (now == 20 && !cancelled) {
            cancelled = true;
            // The join makes sure the cancel has happened before the build gets its time back.
            // now() still holds its mutex meanwhile, so cancel() would deadlock if it read this
            // clock.
            std::thread([this] { builder.cancel(); }).join();
        }
    };
    builder.setClock(&clock);
    EXPECT_FALSE(build(rec));
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(indexExists(rec));
    // The flag is cleared on return: the next build runs to its end.
    builder.setClock(nullptr);
    EXPECT_TRUE(build(rec));
}

TEST_F(IndexTest, wrongRecordingMagicLeavesAnExistingIndexUntouched)
{
    // The second value differs from the right magic, 0x77ABCDEF, in its last digit only. The magic
    // is judged before the index is touched, unlike a bad record, which costs the earlier index as
    // well.
    for (const char* magic : {"0", "0x77ABCDEE"}) {
        std::string rec = record({"--updates", "3", "--magic", magic});
        writeBytes(rec + "x", {1, 2, 3});
        EXPECT_FALSE(build(rec)) << magic;
        EXPECT_EQ(readBytes(rec + "x"), (std::vector<uint8_t>{1, 2, 3})) << magic;
    }
}

// Whoever may read a recording may read its index, whatever the umask of the one who indexed it.
TEST_F(IndexTest, indexTakesTheRecordingsOwnMode)
{
    namespace fs = std::filesystem;
    // Under 077 a new file loses all group and other bits, so 0644, 0640 and 0664 can match only
    // if the build sets the mode itself.
    const mode_t umaskBefore = ::umask(077);
    for (const fs::perms mode : {fs::perms(0644), fs::perms(0640), fs::perms(0600), fs::perms(0664)}) {
        // The trace shows the mode in decimal: 420 stands for 0644.
        SCOPED_TRACE(std::to_string((int)mode));
        std::string rec = record({"--updates", "12"});
        fs::permissions(rec, mode);
        ASSERT_TRUE(build(rec));
        EXPECT_EQ(fs::status(rec + "x").permissions() & fs::perms::all, mode);
    }
    ::umask(umaskBefore);
}

// An archive holding "r.vq4" and "r.vq4x -> ~/.bashrc" must not empty the victim.
TEST_F(IndexTest, aLinkPlantedAtTheIndexNameIsReplacedNeverWrittenThrough)
{
    std::string rec = record({"--updates", "25"});
    const std::string victim = path("bashrc");
    writeBytes(victim, {'e', 'c', 'h', 'o'});
    std::filesystem::create_symlink(victim, rec + "x");
    EXPECT_TRUE(build(rec));
    EXPECT_EQ(readBytes(victim), (std::vector<uint8_t>{'e', 'c', 'h', 'o'}));
    // symlink_status looks at the name itself. With status a surviving link to the victim would
    // pass as a regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(rec + "x")));
    EXPECT_EQ(std::filesystem::status(rec + "x").permissions(), std::filesystem::status(rec).permissions());
    QFile index;
    EXPECT_EQ(loadIndex(rec, index).result, RecordingIndex::INDEX_LOADED);
    // The new index must be moved into place or removed, so no name starting with a dot may remain
    // in the directory.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "temporary file left: " << entry.path();
}

// Raw recording bytes: header then records, for cases the writer would never produce.
std::vector<uint8_t> rawRecording(const std::vector<std::vector<uint8_t>>& records, uint64_t duration = 60000)
{
    // The magic 0x77ABCDEF, lowest byte first. The duration follows at byte 8 and zeros fill the
    // header up to 32.
    std::vector<uint8_t> out = {0xEF, 0xCD, 0xAB, 0x77, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        out.push_back((uint8_t)(duration >> (8 * i)));
    out.resize(32, 0);
    for (const auto& r : records)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

// Stands for "use the payload's own size". It cannot be -1 or another small negative, because
// negative lengths are themselves test input.
const int64_t kPayloadLength = INT64_MIN;

// A 24-byte record header with the kind at 0, the time at 8 and the length at 16, then the
// payload. A length given explicitly is written as it is, even if it disagrees with the payload:
// -5 becomes 2^64 - 5.
std::vector<uint8_t> recordBytes(uint8_t kind, uint64_t time, const std::vector<uint8_t>& payload,
                                 int64_t length = kPayloadLength)
{
    std::vector<uint8_t> r(24, 0);
    r[0] = kind;
    uint64_t len = length == kPayloadLength ? payload.size() : (uint64_t)length;
    for (int i = 0; i < 8; ++i) {
        r[8 + i] = (uint8_t)(time >> (8 * i));
        r[16 + i] = (uint8_t)(len >> (8 * i));
    }
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

std::vector<uint8_t> zipped(size_t zeros)
{
    std::vector<char> plain(zeros, 0);
    ByteArray out;
    Zip::compress(plain.data(), (int)plain.size(), out, Zip::COMPRESSION_DEFAULT);
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

struct HostileRecording {
    const char* name;
    std::vector<std::vector<uint8_t>> records;
    // When not 0, a zlib record of this many zeros follows the records. Zipped in the test: the
    // cases are built at every start of the test program, whichever test it runs.
    size_t zippedZeros = 0;

    // The zipped record goes last, at 10 ms. IndexCutRecording reads records directly and so
    // ignores zippedZeros.
    std::vector<std::vector<uint8_t>> all() const
    {
        std::vector<std::vector<uint8_t>> out = records;
        if (zippedZeros)
            out.push_back(recordBytes(0x12, 10, zipped(zippedZeros)));
        return out;
    }
};

class IndexHostileRecording : public IndexTest, public ::testing::WithParamInterface<HostileRecording> {};

TEST_P(IndexHostileRecording, failsWithoutFileOrUnboundedAllocation)
{
    std::string rec = path("h.vq4");
    writeBytes(rec, rawRecording(GetParam().all()));
    // An unfinished build takes an earlier index with it.
    writeBytes(rec + "x", {1, 2, 3});
    EXPECT_FALSE(build(rec));
    EXPECT_FALSE(indexExists(rec));
}

// A valid screen record to start from. hugeScreen is the same with bytes 2 to 5 turned to 0xFF,
// which asks for a far larger picture.
const std::vector<uint8_t> kScreen = {0xE9, 0, 0, 64, 0, 32, 26, 100};

INSTANTIATE_TEST_SUITE_P(
    Records, IndexHostileRecording,
    ::testing::Values(
        HostileRecording{"unknownKind", {recordBytes(2, 0, kScreen), recordBytes(4, 10, {})}},
        HostileRecording{"kindZero", {recordBytes(0, 10, {})}},
        HostileRecording{"notZlib", {recordBytes(0x12, 10, {1, 2, 3, 4, 5})}},
        // 80 MB of zeros in 80 KB: the inflate stops at the cap.
        HostileRecording{"zipBomb", {}, 80u << 20},
        HostileRecording{"hugeScreen", {recordBytes(2, 0, {0xE9, 0, 0xFF, 0xFF, 0xFF, 0xFF, 26, 100})}}),
    [](const auto& info) { return std::string(info.param.name); });

class IndexCutRecording : public IndexTest, public ::testing::WithParamInterface<HostileRecording> {};

// Records that stop inside one, whatever its length claims: the index holds what comes before,
// with no allocation for the length.
TEST_P(IndexCutRecording, indexesWhatComesBeforeTheCut)
{
    std::string rec = path("c.vq4");
    writeBytes(rec, rawRecording(GetParam().records));
    EXPECT_TRUE(build(rec));
    QFile index;
    EXPECT_EQ(loadIndex(rec, index).result, RecordingIndex::INDEX_LOADED);
}

// Each case opens with a whole screen record, so something valid precedes the cut. cutHeader then
// has 10 bytes where a record header needs 24.
INSTANTIATE_TEST_SUITE_P(
    Records, IndexCutRecording,
    ::testing::Values(
        HostileRecording{"negativeLength", {recordBytes(2, 0, kScreen), recordBytes(1, 10, {}, -5)}},
        HostileRecording{"lengthPastTheEnd", {recordBytes(2, 0, kScreen), recordBytes(2, 10, {0xEB, 0}, 1LL << 40)}},
        HostileRecording{"cutHeader", {recordBytes(2, 0, kScreen), std::vector<uint8_t>(10, 1)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Overwrites eight bytes in place, lowest first. The vector must already reach at + 8, as nothing
// is grown here.
void putU64(std::vector<uint8_t>& bytes, size_t at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[at + i] = (uint8_t)(value >> (8 * i));
}

// Slots of 32 bytes follow the 24-byte index header. Fields 0 to 3 are time, record offset,
// keyframe offset and keyframe length, so field 3 of slot 1 is at 24 + 32 + 24 = 80.
uint64_t slotField(const std::vector<uint8_t>& bytes, int slot, int field)
{
    return le(&bytes[24 + 32 * slot + 8 * field], 8);
}

struct HostileIndex {
    const char* name;
    // Changes the bytes of a good index. The recording's size lets a case place an offset just
    // short of its end.
    std::function<void(std::vector<uint8_t>&, uint64_t recordingSize)> damage;
    // INDEX_LOADED: the load passes and restoring the first keyframe ends in keyframe.
    RecordingIndex::LoadResult result;
    // Looked at only when result is INDEX_LOADED, so cases refused at load leave the default.
    RecordingIndex::KeyframeResult keyframe = RecordingIndex::KEYFRAME_RESTORED;
};

class IndexHostileFile : public IndexTest, public ::testing::WithParamInterface<HostileIndex> {};

TEST_P(IndexHostileFile, isRefusedWithoutCrash)
{
    // 35 updates end at 34 s: four slots, of which 0 to 2 hold the keyframes at 10, 20 and 30 s
    // and slot 3 is unused. The damage cases count on this layout.
    std::string rec = record({"--updates", "35"});
    ASSERT_TRUE(build(rec));
    std::vector<uint8_t> bytes = readBytes(rec + "x");
    GetParam().damage(bytes, std::filesystem::file_size(rec));
    writeBytes(rec + "x", bytes);

    QFile index;
    Loaded l = loadIndex(rec, index);
    ASSERT_EQ(l.result, GetParam().result);
    // An index found invalid is deleted by the load, while one too short for its header is
    // reported unreadable and left in place.
    if (l.result == RecordingIndex::INDEX_INVALID) {
        EXPECT_FALSE(indexExists(rec));
    }
    if (l.result == RecordingIndex::INDEX_UNREADABLE) {
        EXPECT_TRUE(indexExists(rec));
    }
    if (l.result != RecordingIndex::INDEX_LOADED)
        return;
    GridDecoder decoder;
    Picture picture;
    decoder.listener = &picture;
    ByteArray scratch, data;
    EXPECT_EQ(RecordingIndex::restoreKeyframe(index, l.header.flags, l.entries[0], decoder, scratch, data),
              GetParam().keyframe);
}

// Several values are chosen to wrap in 64 bits. In recordOffsetHuge the offset is 2^64 - 6, and
// adding a 24-byte record header gives 18, so a check on the sum alone would let it through.
// keyframeLengthWraps likewise makes offset plus length end 3 bytes before the offset.
INSTANTIATE_TEST_SUITE_P(
    Damage, IndexHostileFile,
    ::testing::Values(
        HostileIndex{"truncatedHeader", [](auto& b, uint64_t) { b.resize(10); }, RecordingIndex::INDEX_UNREADABLE},
        HostileIndex{"interruptedBuild", [](auto& b, uint64_t) { b.assign(24, 0); }, RecordingIndex::INDEX_INVALID},
        HostileIndex{"hugeCount", [](auto& b, uint64_t) { putU64(b, 8, 1ULL << 62); }, RecordingIndex::INDEX_INVALID},
        HostileIndex{"countPastTheFile", [](auto& b, uint64_t) { putU64(b, 8, (b.size() - 24) / 32 + 1); },
                     RecordingIndex::INDEX_INVALID},
        HostileIndex{"unknownFlags", [](auto& b, uint64_t) { b[16] = 0x13; }, RecordingIndex::INDEX_INVALID},
        HostileIndex{"recordOffsetInTheFileHeader", [](auto& b, uint64_t) { putU64(b, 24 + 8, 8); },
                     RecordingIndex::INDEX_INVALID},
        HostileIndex{"recordOffsetPastTheRecording", [](auto& b, uint64_t size) { putU64(b, 24 + 8, size - 10); },
                     RecordingIndex::INDEX_INVALID},
        HostileIndex{"recordOffsetHuge", [](auto& b, uint64_t) { putU64(b, 24 + 8, ~0ULL - 5); },
                     RecordingIndex::INDEX_INVALID},
        HostileIndex{"keyframeInsideTheTable", [](auto& b, uint64_t) { putU64(b, 24 + 16, 30); },
                     RecordingIndex::INDEX_INVALID},
        HostileIndex{"keyframePastTheIndex",
                     [](auto& b, uint64_t) { putU64(b, 24 + 32 + 24, slotField(b, 1, 3) + b.size()); },
                     RecordingIndex::INDEX_INVALID},
        HostileIndex{"keyframeLengthWraps", [](auto& b, uint64_t) { putU64(b, 24 + 24, ~0ULL - 2); },
                     RecordingIndex::INDEX_INVALID},
        HostileIndex{"overlappingKeyframes", [](auto& b, uint64_t) { putU64(b, 24 + 32 + 16, slotField(b, 0, 2)); },
                     RecordingIndex::INDEX_INVALID},
        HostileIndex{"timeGoesBack",
                     [](auto& b, uint64_t) {
                         putU64(b, 24 + 32, 0);
                         // One byte before slot 0's record, so both the time and the record offset
                         // run backwards while the slot still does not look unused.
                         putU64(b, 24 + 32 + 8, slotField(b, 0, 1) - 1);
                     },
                     RecordingIndex::INDEX_INVALID},
        HostileIndex{"usedSlotAfterAnUnusedOne",
                     [](auto& b, uint64_t) {
                         std::vector<uint8_t> slot(b.begin() + 24, b.begin() + 56);
                         std::fill(b.begin() + 24, b.begin() + 56, 0);
                         // Slot 0 moves to slot 3, the unused one, which leaves an empty slot
                         // ahead of used ones.
                         std::copy(slot.begin(), slot.end(), b.begin() + 24 + 32 * 3);
                     },
                     RecordingIndex::INDEX_INVALID},
        HostileIndex{"keyframeNotZlib",
                     [](auto& b, uint64_t) {
                         // Skips the 5-byte keyframe header, which the stored length does not
                         // include, so only the compressed data is spoiled.
                         size_t at = slotField(b, 0, 2) + 5;
                         std::fill(b.begin() + at, b.begin() + at + slotField(b, 0, 3), 0xAB);
                     },
                     RecordingIndex::INDEX_LOADED, RecordingIndex::KEYFRAME_NOT_INFLATING},
        HostileIndex{"keyframeDrawsOutsideItsPicture",
                     [](auto& b, uint64_t) {
                         size_t at = slotField(b, 0, 2);
                         // Declares 16 x 16, high byte first, while the boxes still belong to the
                         // larger picture. The load does not see this; it shows only when the
                         // keyframe is restored.
                         b[at] = 0, b[at + 1] = 16, b[at + 2] = 0, b[at + 3] = 16;
                     },
                     RecordingIndex::INDEX_LOADED, RecordingIndex::KEYFRAME_INVALID},
        HostileIndex{"keyframeOfAHugePicture",
                     [](auto& b, uint64_t) {
                         size_t at = slotField(b, 0, 2);
                         b[at] = b[at + 1] = b[at + 2] = b[at + 3] = 0xFF;
                     },
                     RecordingIndex::INDEX_LOADED, RecordingIndex::KEYFRAME_INVALID},
        HostileIndex{"rawKeyframeOfTheWrongLength", [](auto& b, uint64_t) { b[16] = 0x10; },
                     RecordingIndex::INDEX_LOADED, RecordingIndex::KEYFRAME_INVALID}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndexTest, staleIndexBesideAReplacedRecordingIsRefused)
{
    std::string rec = record({"--updates", "25"});
    ASSERT_TRUE(build(rec));
    // Same path and same number of updates, but update 10 now comes at 10010 ms instead of 10000,
    // so the old slots no longer agree with the records.
    record({"--updates", "25", "--step", "1001"});
    QFile index;
    EXPECT_EQ(loadIndex(rec, index).result, RecordingIndex::INDEX_INVALID);
    EXPECT_FALSE(indexExists(rec));
}

TEST_F(IndexTest, loadsOnlyTheUsedSlots)
{
    // 60 s promised, 25 s recorded: count 7, two keyframes.
    std::string rec = record({"--updates", "26", "--duration", "60000"});
    ASSERT_TRUE(build(rec));
    QFile index;
    Loaded l = loadIndex(rec, index);
    ASSERT_EQ(l.result, RecordingIndex::INDEX_LOADED);
    // The count is the size of the table, 60000 / 10000 + 1, whereas entries holds just the slots
    // in use.
    EXPECT_EQ(l.header.count, 7u);
    ASSERT_EQ(l.entries.size(), 2);
    EXPECT_EQ(l.entries[0].time, 10000u);
    EXPECT_EQ(l.entries[1].time, 20000u);
    // The load leaves the file open for restoreKeyframe to read from.
    EXPECT_TRUE(index.isOpen());
}

TEST_F(IndexTest, rawKeyframeTakesTheSizeOfItsHeader)
{
    std::string rec = record({"--updates", "12"});
    ASSERT_TRUE(build(rec));
    QFile index;
    Loaded good = loadIndex(rec, index);
    ASSERT_EQ(good.entries.size(), 1);
    // Closed because the file is rewritten below and the same QFile is then given to a second
    // load.
    index.close();

    // One 3 x 2 keyframe of raw pixels (flags 0), put where the box-stream keyframe was.
    std::vector<uint8_t> bytes = readBytes(rec + "x");
    const size_t at = good.entries[0].keyframeOffset;
    // The only keyframe is the last thing in the file, so cutting at its offset keeps the header
    // and the whole table.
    bytes.resize(at);
    // Width 3 and height 2, high byte first, then the code.
    bytes.insert(bytes.end(), {0, 3, 0, 2, 29});
    for (int i = 0; i < 6; ++i)
        bytes.insert(bytes.end(), {(uint8_t)(10 * i), 0x20, 0x30, 0});
    bytes[16] = 0;
    // Field 3 of slot 0: 3 x 2 pixels of 4 bytes make 24, without the 5 header bytes.
    putU64(bytes, 24 + 24, 24);
    writeBytes(rec + "x", bytes);

    Loaded l = loadIndex(rec, index);
    ASSERT_EQ(l.result, RecordingIndex::INDEX_LOADED);
    GridDecoder decoder;
    Picture picture;
    decoder.listener = &picture;
    ByteArray scratch, data;
    ASSERT_EQ(RecordingIndex::restoreKeyframe(index, l.header.flags, l.entries[0], decoder, scratch, data),
              RecordingIndex::KEYFRAME_RESTORED);
    ASSERT_EQ(picture.frame.width, 3);
    ASSERT_EQ(picture.frame.height, 2);
    // The last pixel has i = 5, so its bytes are 50, 0x20, 0x30, 0. Read lowest byte first, with
    // 50 being 0x32, that is 0x302032.
    EXPECT_EQ(picture.frame.pixels[5], 0x302032);
}

} // namespace
