/*
 * Pins down how a default call-in text is stored as call_info.txt in a data directory and read
 * back. Raw bytes are written and read beside DefaultCallInfo's own save and load, so the Latin-1
 * form on disk is checked apart from the round trip. The last test compares the built-in resource
 * text with the reset text, which differ in their line ends.
 */
#include "scheduler/DefaultCallInfo.h"
#include "config/ReservationData.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The marker keeps a file that cannot be opened apart from an empty one, which gives no bytes.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

struct SaveCase {
    bool fileBefore;
    const char* text;  // UTF-8
    bool fileAfter;
    QByteArray bytesAfter;
};

TEST(DefaultCallInfo, SaveWritesLatin1OrDeletesForAnEmptyText)
{
    // An empty text removes an existing file but leaves an empty one where none was. The UTF-8
    // pair c3 a9 must shrink to the single Latin-1 byte e9.
    const SaveCase cases[] = {
        {true, "", false, {}},
        {false, "", true, ""},
        {false, "Dial 555 \xc3\xa9", true, "Dial 555 \xe9"},
        {true, "a\r\nb", true, "a\r\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QTemporaryDir dir;
        QString path = DefaultCallInfo::path(dir.path());
        EXPECT_EQ(path, dir.path() + "/call_info.txt");
        // The old content is longer than the new text, so bytes left over from it would show.
        if (c.fileBefore)
            writeBytes(path, "old text that is longer");
        DefaultCallInfo::save(dir.path(), QString::fromUtf8(c.text));
        EXPECT_EQ(QFile::exists(path), c.fileAfter);
        if (c.fileAfter) {
            EXPECT_EQ(bytesOf(path), c.bytesAfter);
        }
    }
}

TEST(DefaultCallInfo, LoadReadsLatin1UpToNulAndReportsAMissingFile)
{
    QTemporaryDir dir;
    QString text = "kept";
    EXPECT_FALSE(DefaultCallInfo::load(dir.path(), text));
    EXPECT_EQ(text, "kept");

    // The length 10 counts caf, the one byte e9, CR, LF and line. The NUL after them ends the
    // text, so tail must not come back.
    writeBytes(DefaultCallInfo::path(dir.path()), QByteArray("caf\xe9\r\nline", 10) + QByteArray(1, '\0') + "tail");
    EXPECT_TRUE(DefaultCallInfo::load(dir.path(), text));
    EXPECT_EQ(text, QString::fromUtf8("café\r\nline"));

    DefaultCallInfo::save(dir.path(), text);
    QString back;
    EXPECT_TRUE(DefaultCallInfo::load(dir.path(), back));
    EXPECT_EQ(back, text);
}

TEST(DefaultCallInfo, NoDataDirectoryMeansNoFile)
{
    QString text = "kept";
    EXPECT_TRUE(DefaultCallInfo::path("").isEmpty());
    EXPECT_FALSE(DefaultCallInfo::load("", text));
    // With no directory, save must not fall back to the working directory.
    DefaultCallInfo::save("", "x");
    EXPECT_FALSE(QFile::exists("call_info.txt"));
}

TEST(DefaultCallInfo, CompiledInTextsHaveTheirLineEnds)
{
    QString builtIn = ReservationData::readResourceText("call_info.txt");
    QString reset = DefaultCallInfo::resetText();
    for (const QString& text : {builtIn, reset}) {
        EXPECT_TRUE(text.contains("<session_key>"));
        EXPECT_TRUE(text.endsWith('\n'));
    }
    EXPECT_EQ(builtIn.count("\r\n"), builtIn.count('\n'));
    EXPECT_GE(builtIn.count('\n'), 3);
    EXPECT_FALSE(reset.contains('\r'));
    EXPECT_EQ(reset.count('\n'), builtIn.count('\n'));
}
