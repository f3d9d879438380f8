/*
 * Fixes the wire form of the file-transfer messages: eight-byte positions and small XML payloads
 * for offers, answers, aborts and resume responses. Builders and readers are checked by reading
 * back what was built and, for most formats, against literal bytes or XML, so a matching mistake
 * on both sides would still show. The readers of offers, aborts and resume responses also get
 * broken or incomplete input, which has to come out as no files, an unknown type or position zero.
 * The tests share no state.
 */
#include "session/FileTransferMessages.h"

#include "base/DateTime.h"
#include "base/XMLItem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Takes the length from the String and does not stop at the first zero byte, so a terminator
// counted in length() stays visible to the search for it.
std::string text(const String& s)
{
    return std::string(s.c_str(), (size_t)s.length());
}

} // namespace

TEST(FileTransferMessages, positionsAreEightBytesBigEndian)
{
    struct Case {
        uint64_t position;
        // Holds zero bytes, so it is compared over a fixed eight bytes and not as a C string.
        // 40000 is 0x9C40: 0x9C * 256 + 0x40 = 39936 + 64.
        const char* bytes;
    } cases[] = {
        {0, "\x00\x00\x00\x00\x00\x00\x00\x00"},
        {40000, "\x00\x00\x00\x00\x00\x00\x9C\x40"},
        {0x0102030405060708ULL, "\x01\x02\x03\x04\x05\x06\x07\x08"},
        {0xFFFFFFFFFFFFFFFFULL, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
    };
    for (const Case& c : cases) {
        char out[8];
        FileTransferMessages::putPosition(out, c.position);
        EXPECT_EQ(0, memcmp(out, c.bytes, 8)) << c.position;
        EXPECT_EQ(c.position, FileTransferMessages::readPosition(c.bytes));
    }
}

TEST(FileTransferMessages, xmlPayloadsAreCompactWithoutTerminator)
{
    String payloads[] = {
        FileTransferMessages::abort(FileTransferMessages::ABORT_SENDING),
        FileTransferMessages::header(QStringLiteral("/a/b.txt"), QStringLiteral("/c/b.txt"), 0, 5),
        FileTransferMessages::resumeResponse(1, 2, 3, QStringLiteral("b"), 0),
    };
    for (const String& payload : payloads) {
        std::string t = text(payload);
        EXPECT_EQ(std::string::npos, t.find('\0')) << t;
        EXPECT_EQ(std::string::npos, t.find('\n')) << t;
        EXPECT_EQ('>', t.back()) << t;
    }
    // Position 0 means the payload opens with its root element, with no XML declaration in front.
    EXPECT_EQ(0u, text(payloads[2]).find("<file_transfer_resume_response"));
}

// Round trip with values that break easily: a name with accents, a space and angle brackets, and a
// size beyond 32 bits. Cut to 32 bits, 5000000000 would read back as 705032704.
TEST(FileTransferMessages, anOfferReadsBackWithItsNamesPathsSizesAndTimes)
{
    DateTime when;
    when.setFields(2026, 3, 4, 5, 6, 7);
    Array<FileRequestInfo> files;
    files.add(FileRequestInfo(QString::fromUtf8("r\xc3\xa9sum\xc3\xa9 <1>.txt"), QStringLiteral("/home/u/docs"),
                              5000000000LL, when.getTime()));
    files.add(FileRequestInfo(QStringLiteral("empty"), QStringLiteral("/"), 0, 0));
    String xml = FileTransferMessages::offer(files);

    Array<FileRequestInfo> read;
    FileTransferMessages::readOffer(xml.c_str(), xml.length(), read);
    ASSERT_EQ(2, read.size());
    EXPECT_EQ(files[0].name, read[0].name);
    EXPECT_EQ(files[0].path, read[0].path);
    EXPECT_EQ(5000000000LL, read[0].size);
    EXPECT_EQ(when.getTime(), read[0].time);
    EXPECT_EQ(QStringLiteral("/"), read[1].path);
    EXPECT_EQ(0, read[1].size);
}

// A name travels as hex, four digits per character, so 0061 reads as "a". Children are counted
// whatever their tag, which is why <other/> makes the first case two files.
TEST(FileTransferMessages, offersReadEveryChildOfFilesAndMissingFieldsAsEmpty)
{
    struct Case {
        const char* xml;
        int count;
    } cases[] = {
        {"<xml><files><file><name>0061</name><size>7</size></file><other/></files></xml>", 2},
        {"<xml><files/></xml>", 0},
        {"<xml/>", 0},
        {"not xml", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        Array<FileRequestInfo> files;
        FileTransferMessages::readOffer(c.xml, (int)strlen(c.xml), files);
        // Stops before the indexing below if the count is wrong.
        ASSERT_EQ(c.count, files.size()) << c.xml;
        // Only the first case has entries to look at; its second comes from <other/>, which
        // carries no fields at all.
        if (c.count == 2) {
            EXPECT_EQ(QStringLiteral("a"), files[0].name);
            EXPECT_EQ(7, files[0].size);
            EXPECT_TRUE(files[1].name.isEmpty());
            EXPECT_TRUE(files[1].path.isEmpty());
            EXPECT_EQ(0, files[1].size);
            EXPECT_EQ(0, files[1].time);
        }
    }
}

// readAnswer returns the two paths and the screen name. Reading by field would not notice a
// changed order, so the tree is parsed as well and its children compared by position.
TEST(FileTransferMessages, anAnswerCarriesTheSendersAndTheSavePaths)
{
    String xml = FileTransferMessages::answer(QStringLiteral("b.txt"), QStringLiteral("/src/b.txt"),
                                              QStringLiteral("/dst/b.txt"), QString::fromUtf8("Zo\xc3\xab"), 0);
    QString path, save, screen;
    FileTransferMessages::readAnswer(xml.c_str(), xml.length(), path, save, screen);
    EXPECT_EQ(QStringLiteral("/src/b.txt"), path);
    EXPECT_EQ(QStringLiteral("/dst/b.txt"), save);
    EXPECT_EQ(QString::fromUtf8("Zo\xc3\xab"), screen);

    XMLItem item;
    ASSERT_TRUE(item.parse(xml.c_str()));
    const char* order[] = {"file_name", "path_file_name", "save_file_name", "screen_name", "file_time"};
    ASSERT_EQ(5, item.children.size());
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(order[i], item.children[i]->name.c_str());
}

// The type may be a child element or an attribute of the root. Case is ignored but the whole word
// has to match, so SEND is unknown and not short for SENDING.
TEST(FileTransferMessages, abortTypesAreReadIgnoringCase)
{
    struct Case {
        const char* xml;
        FileTransferMessages::AbortType type;
    } cases[] = {
        {"<xml><type>SENDING</type></xml>", FileTransferMessages::ABORT_SENDING},
        {"<xml><type>sending</type></xml>", FileTransferMessages::ABORT_SENDING},
        {"<xml type=\"Receiving\"/>", FileTransferMessages::ABORT_RECEIVING},
        {"<xml><type>SEND</type></xml>", FileTransferMessages::ABORT_UNKNOWN},
        {"<xml/>", FileTransferMessages::ABORT_UNKNOWN},
        {"", FileTransferMessages::ABORT_UNKNOWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.type, FileTransferMessages::readAbort(c.xml, (int)strlen(c.xml))) << c.xml;
    // Also checks that the reader understands what the builder writes.
    String ours = FileTransferMessages::abort(FileTransferMessages::ABORT_RECEIVING);
    EXPECT_EQ(FileTransferMessages::ABORT_RECEIVING, FileTransferMessages::readAbort(ours.c_str(), ours.length()));
}

// The progress of 9 is a decoy: without a pos the result is 0, not 9. A negative pos gives 0 as
// well, where a plain cast of -5 to unsigned would give 18446744073709551611.
TEST(FileTransferMessages, onlyPosIsReadFromAResumeResponse)
{
    struct Case {
        const char* xml;
        uint64_t position;
    } cases[] = {
        {"<file_transfer_resume_response><progress>9</progress><pos>40000</pos></file_transfer_resume_response>",
         40000},
        {"<file_transfer_resume_response><progress>9</progress></file_transfer_resume_response>", 0},
        {"<xml><pos>-5</pos></xml>", 0},
        {"garbage", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.position, FileTransferMessages::readResumePosition(c.xml, (int)strlen(c.xml))) << c.xml;
    // The third argument is the position; 7 and 100 must not be taken for it.
    String ours = FileTransferMessages::resumeResponse(7, 100, 60000, QStringLiteral("f"), 0);
    EXPECT_EQ(60000u, FileTransferMessages::readResumePosition(ours.c_str(), ours.length()));
}
