/*
 * Checks how start-up text is derived: names packed into launch items, file extensions in paths,
 * the style sheet, and the build number made from a build date. The first tests are tables of
 * inputs and expected results passed straight to StartUpText. The build date tests instead run the
 * build's CMake script as a child process on small source trees made in a temporary folder, then
 * read the date back from the header it writes. Their helpers build on each other: makeTree sets a
 * known file time, commitAt adds a repository, and buildDateOf runs the script through run.
 */
#include "controller/StartUpText.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// After a dash come two hex digits for the high byte, then two for the low byte of each character:
// "-004142" shares 00 between 41 and 42 and gives "AB", while a further dash starts a new high
// byte. A high byte alone adds nothing, a leftover single digit is dropped, and unreadable digits
// count as zero. Text such as "123_456" comes back unchanged.
TEST(StartUpText, decodesLaunchItems)
{
    struct Case {
        QByteArray item;
        // A QString, because one expected text holds a zero character, at which a plain C string
        // would end.
        QString expected;
    } cases[] = {
        {"-004142", "AB"},
        {"-0041-0142", QString("A") + QChar(0x0142)},
        {"-0061-01", "a"},
        {"-00c4", QString(QChar(0xC4))},
        {"-00C4e4", QString(QChar(0xC4)) + QChar(0xE4)},
        {"-0041zz", QString("A") + QChar(0)},
        {"-00414", "A"},
        {"123_456", "123_456"},
        {"-", ""},
        {"x", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        EXPECT_EQ(c.expected, StartUpText::decodeLaunchText(c.item));
    }
}

// A dot counts only after the last slash, so the one in "or.vane" is ignored. A path without a
// slash yields false even for "Orvane.bin".
TEST(StartUpText, findsAFileExtensionInTheLastPathPart)
{
    struct Case {
        const char* path;
        bool expected;
    } cases[] = {
        {"/opt/orvane/Orvane", false}, {"/opt/orvane/-0041.vq4", true}, {"/opt/or.vane/Orvane", false},
        {"Orvane.bin", false},         {"/opt/orvane/", false},         {"./a.b", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, StartUpText::hasFileExtension(c.path)) << c.path;
}

TEST(StartUpText, wrapsTheResourceInTheProgramsRulesUpToAZeroByte)
{
    const QString own = StartUpText::styleSheet(QByteArray());
    EXPECT_TRUE(own.startsWith("QWidget\n{\n\tfont-size: 10px; font-family: \"DejaVu Sans\";\n}\n\n.label_big.mac"));
    EXPECT_TRUE(own.contains("\n.wl_lbl_pleasewait.mac\n{\n\tfont-size: 24px;\n\tcolor: #800000;\n}\n"));
    EXPECT_TRUE(own.endsWith("padding-right: -2px; \n}\n"));

    // The resource lands between the general font rule and the label rules. Its 22 characters are
    // the whole growth in size, so nothing else changes.
    const QString sheet = StartUpText::styleSheet("QLabel { color: red; }");
    EXPECT_TRUE(sheet.contains("}\nQLabel { color: red; }\n.label_big.mac"));
    EXPECT_EQ(own.size() + 22, sheet.size());

    // The explicit length, 9 + 1 + 7 = 17, keeps the zero byte and the text behind it in the
    // array. The zero ends the whole sheet, so the label rules that normally follow are missing
    // too.
    const QString cut = StartUpText::styleSheet(QByteArray("QLabel {}\0garbage", 17));
    EXPECT_TRUE(cut.endsWith("QLabel {}"));
}

// The number is year, month and day in two digits each, with a day below ten padded by a space in
// the input. "anF" would be found by a plain search in a joined "JanFeb" list, so it must be
// refused like "Foo".
TEST(StartUpText, turnsTheBuildDateIntoTheBuildNumber)
{
    struct Case {
        const char* date;
        const char* expected;
    } cases[] = {
        {"Jan 16 2012", "120116"}, {"Dec  1 2026", "261201"}, {"Sep 30 2009", "090930"},
        {"Foo 16 2012", ""},       {"anF 16 2012", ""},       {"Jan 32 2012", ""},
        {"Jan 16 1999", ""},       {"Jan 16", ""},            {"Jan 16 2012x", ""},
        {"", ""},                  {nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QString(c.expected), StartUpText::buildNumber(c.date)) << (c.date ? c.date : "null");
    // A build configured with a date of another form would describe itself without a number.
    EXPECT_EQ(6, StartUpText::buildNumber(StartUpText::buildDate()).size()) << StartUpText::buildDate();
}

// ---- The build date, as the build looks it up ----

// Runs the program in the folder with extra environment; its exit status, -1 when it did not run.
int run(const QString& program, const QStringList& arguments, const QString& folder,
        const QStringList& environment = {}, const QStringList& without = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removal comes before insertion, so a name in both lists ends up with the value from
    // environment.
    for (const QString& name : without)
        env.remove(name);
    for (const QString& entry : environment)
        env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The wait also fails when the program could not be started.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << program.toStdString() << ": " << process.readAll().toStdString();
        return -1;
    }
    if (process.exitCode() != 0)
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
                      << process.readAll().toStdString();
    return process.exitCode();
}

// A source tree with one file, modified at the given time (seconds since 1970, UTC).
QString makeTree(const QString& folder, qint64 modified)
{
    QDir().mkpath(folder);
    QFile file(folder + "/CMakeLists.txt");
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("project(Tree)\n");
    file.close();
    // The first close flushes the text; a later write would replace the time set here. ReadWrite
    // reopens the file without emptying it.
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    EXPECT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(modified, Qt::UTC), QFileDevice::FileModificationTime));
    return folder;
}

// A repository of the folder with one commit made at the given time ("2021-03-06T01:30:00+02:00").
void commitAt(const QString& folder, const QString& when)
{
    run("git", {"init", "-q", "."}, folder);
    run("git", {"add", "."}, folder);
    // The identity is passed in so the commit works on a machine without a git configuration. The
    // author date differs from the committer date, so a script reading the wrong one would give
    // Jan 2000.
    run("git", {"-c", "user.name=Build", "-c", "user.email=build@example.com", "commit", "-q", "-m", "sources"},
        folder, {"GIT_COMMITTER_DATE=" + when, "GIT_AUTHOR_DATE=2000-01-01T00:00:00Z"});
}

// The date the build's script writes for the tree, or what went wrong.
QString buildDateOf(const QString& tree, const QString& header, const QStringList& environment = {},
                    const QString& fixed = QString())
{
    QStringList arguments{"-DSOURCE_DIR=" + tree, "-DOUTPUT=" + header};
    if (!fixed.isEmpty())
        arguments << "-DFIXED_DATE=" + fixed;
    // CMake needs the -D definitions before -P for the script to see them.
    arguments << "-P" << BUILD_DATE_SCRIPT;
    // A SOURCE_DATE_EPOCH set on the machine running the tests must not decide the result; it
    // stays only when the caller passes one.
    QStringList without{"SOURCE_DATE_EPOCH"};
    for (const QString& entry : environment)
        without.removeAll(entry.section('=', 0, 0));
    if (run(CMAKE_PROGRAM, arguments, tree, environment, without) != 0)
        return "the script failed";
    QFile file(header);
    if (!file.open(QIODevice::ReadOnly))
        return "no header";
    const QString text = QString::fromLatin1(file.readAll());
    const QString prefix = "#define ORVANE_BUILD_DATE \"";
    if (!text.startsWith(prefix) || !text.endsWith("\"\n"))
        return "a header of another form: " + text;
    // The 2 stands for the closing quote and the newline.
    return text.mid(prefix.size(), text.size() - prefix.size() - 2);
}

// The date of the last commit, whatever zone the commit was made in; without git the sources'
// own time, never the clock of the build and never a repository the tree merely lies in.
TEST(BuildDate, isTheDateOfTheLastCommitOrTheSourcesOwnDate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qint64 nov23 = QDateTime(QDate(2019, 11, 23), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();

    const QString repository = makeTree(dir.filePath("repository"), nov23);
    // 01:30 at +02:00 is 23:30 UTC the day before, hence Mar 5 below.
    commitAt(repository, "2021-03-06T01:30:00+02:00");
    const QString header = dir.filePath("repository.h");
    EXPECT_EQ("Mar  5 2021", buildDateOf(repository, header));
    EXPECT_EQ("Nov 14 2023", buildDateOf(repository, header, {"SOURCE_DATE_EPOCH=1700000000"}))
        << "the reproducible-builds date, when the environment gives one";
    EXPECT_EQ("Jan 16 2012", buildDateOf(repository, header, {}, "Jan 16 2012")) << "the configured date";
    EXPECT_EQ(6, StartUpText::buildNumber(buildDateOf(repository, header).toLatin1().constData()).size());

    const QString tarball = makeTree(dir.filePath("tarball"), nov23);
    EXPECT_EQ("Nov 23 2019", buildDateOf(tarball, dir.filePath("tarball.h")));

    const QString outer = makeTree(dir.filePath("outer"), nov23);
    const QString inner = makeTree(outer + "/unpacked", QDateTime(QDate(2018, 2, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
    // The outer commit takes in the unpacked folder as well, so git run there would answer Jul 1
    // 2024; the inner file's own time must win.
    commitAt(outer, "2024-07-01T12:00:00Z");
    EXPECT_EQ("Feb  1 2018", buildDateOf(inner, dir.filePath("inner.h")));
}

// The header keeps its time while the date stays, so nothing that includes it is compiled again.
TEST(BuildDate, leavesAnUnchangedHeaderAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tree = makeTree(dir.filePath("tree"), 1500000000);
    const QString header = dir.filePath("BuildDate.h");
    ASSERT_EQ("Jul 14 2017", buildDateOf(tree, header));
    QFile file(header);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // A time long past shows a rewrite at once, without waiting for the clock to move on.
    const QDateTime old = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    file.close();
    ASSERT_EQ("Jul 14 2017", buildDateOf(tree, header));
    EXPECT_EQ(old, QFileInfo(header).lastModified().toUTC());
    ASSERT_EQ("Jul 15 2017", buildDateOf(tree, header, {"SOURCE_DATE_EPOCH=1500100000"}));
    EXPECT_NE(old, QFileInfo(header).lastModified().toUTC());
}

} // namespace
