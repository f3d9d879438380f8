/*
 * Exercises drawing, placement, label and recording helpers of Dlv. The drawing, placement and
 * label tests call static functions and compare against numbers worked out by hand, while the
 * whiteboard and recording tests work on the controller and its recorder. Recording without a
 * folder opens a modal chooser that blocks the caller, so a timer started beforehand answers it
 * from inside the dialog's event loop. DocumentsFolder redirects the desktop's documents folder
 * for those tests and must be alive before the default recording folder is asked for.
 */
#include "ClientApplication.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/Dlv.h"

#include "config/SettingsKeys.h"
#include "tests/base/TemporaryDirectory.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

using namespace SettingsKeys;

namespace {

// Black at half opacity over white gives 127 or 128; the white bars over that give 191 or 192.
TEST(DlvPauseSign, paintsTwoWhiteBarsOnHalfBlackAndRestoresThePainter)
{
    // The format has no alpha, so each pixel read back is the finished blend over white.
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // These values differ from what the sign needs, so a leak either way shows. If the 0.8 were
    // multiplied into the half opacity, the background would come out at 255 * 0.6 = 153 instead
    // of 127.
    painter.setOpacity(0.8);
    painter.setPen(QPen(Qt::red));
    painter.setBrush(QBrush(Qt::green));
    Dlv::drawPauseSign(&painter, 100, 100);
    EXPECT_DOUBLE_EQ(0.8, painter.opacity());
    EXPECT_EQ(QColor(Qt::red), painter.pen().color());
    EXPECT_EQ(QColor(Qt::green), painter.brush().color());
    // Painting has to be finished before the image is saved and its pixels are read.
    painter.end();
    image.save(QString::fromStdString(TestEnvironment::artefactFolder() + "/pause-sign.png"));
    // QRect counts its edge pixels as inside, so the bars cover x 40 to 44 and 55 to 59, y 40 to
    // 59, with ten pixels between them and the pair centred on 50.
    const QRect left(40, 40, 5, 20), right(55, 40, 5, 20);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const int grey = qRed(image.pixel(x, y));
            const bool bar = left.contains(x, y) || right.contains(x, y);
            if (bar)
                ASSERT_NEAR(191, grey, 1) << x << "," << y;
            else
                ASSERT_NEAR(127, grey, 1) << x << "," << y;
        }
}

// The two flags choose which coordinates are computed; a coordinate whose flag is false is
// expected to keep the value passed in as the current position.
struct CentreCase {
    const char* name;
    QRect area;
    QSize size;
    bool horizontal, vertical;
    QPoint expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of the bytes of the struct.
void PrintTo(const CentreCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvCentredPosition : public testing::TestWithParam<CentreCase> {};

TEST_P(DlvCentredPosition, isTheMiddleOfTheAreaWithItsOrigin)
{
    const CentreCase& c = GetParam();
    // The position (17, 23) appears in no centred result, so a coordinate that was wrongly left
    // alone or wrongly computed stands out.
    EXPECT_EQ(c.expected, Dlv::centredPosition(c.area, c.size, QPoint(17, 23), c.horizontal, c.vertical));
}

// The origin of the area is added to half the free space: for leftPanel 64 + (1216 - 300) / 2 =
// 522. Odd remainders are cut toward zero: 979 / 2 gives 489, hence 2409. For widerThanTheArea the
// free space is negative, -101 / 2 gives -50 and x becomes 50, not 49, so the window sticks out on
// both sides.
INSTANTIATE_TEST_SUITE_P(
    Cases, DlvCentredPosition,
    testing::Values(CentreCase{"wholeScreen", QRect(0, 0, 1280, 800), QSize(300, 200), true, true, QPoint(490, 300)},
                    CentreCase{"leftPanel", QRect(64, 0, 1216, 800), QSize(300, 200), true, true, QPoint(522, 300)},
                    CentreCase{"topPanel", QRect(0, 30, 1280, 770), QSize(300, 200), true, true, QPoint(490, 315)},
                    CentreCase{"primaryRightOfAnother", QRect(1920, 0, 1280, 1024), QSize(301, 201), true, true,
                               QPoint(2409, 411)},
                    CentreCase{"horizontalOnly", QRect(64, 30, 1216, 770), QSize(300, 200), true, false,
                               QPoint(522, 23)},
                    CentreCase{"verticalOnly", QRect(64, 30, 1216, 770), QSize(300, 200), false, true,
                               QPoint(17, 315)},
                    CentreCase{"widerThanTheArea", QRect(100, 0, 400, 300), QSize(501, 100), true, true,
                               QPoint(50, 100)}),
    [](const testing::TestParamInfo<CentreCase>& info) { return std::string(info.param.name); });

// The text holds UTF-8 bytes, so it has to be decoded with fromUtf8 both when it is set and when
// it is compared.
struct BoldCase {
    const char* name;
    const char* text;
};

void PrintTo(const BoldCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvBoldLabel : public testing::TestWithParam<BoldCase> {};

// The label takes rich text, so characters typed by a user must be escaped or they would be read
// as markup. Parsing the label's HTML back and comparing the plain text proves that nothing was
// lost or interpreted.
TEST_P(DlvBoldLabel, showsTheTextAsTypedInBold)
{
    QLabel label;
    Dlv::setBoldLabelText(&label, QString::fromUtf8(GetParam().text));
    EXPECT_TRUE(label.text().startsWith("<b>"));
    QTextDocument document;
    document.setHtml(label.text());
    EXPECT_EQ(QString::fromUtf8(GetParam().text), document.toPlainText());
    // The first begin() gives the first text block and the second its first fragment, whose format
    // shows that the tag took effect.
    EXPECT_TRUE(document.begin().begin().fragment().charFormat().font().bold());
}

// In the image case unescaped text would become a picture and vanish from the plain text. In the
// entities case the typed "&amp;" must stay five visible characters and not shrink to "&".
INSTANTIATE_TEST_SUITE_P(Cases, DlvBoldLabel,
                         testing::Values(BoldCase{"plain", "Weekly review"}, BoldCase{"image", "<img src=x>"},
                                         BoldCase{"entities", "R&D &amp; <b>ops</b>"},
                                         BoldCase{"unicode", "M\xC3\xBCller \xE2\x80\x93 Q3"}),
                         [](const testing::TestParamInfo<BoldCase>& info) { return std::string(info.param.name); });

TEST(DlvScreenOffset, isTheScreensPlaceInTheDesktopAndFailsForNoScreen)
{
    // The start value is neither expected result, so both the successful call and the failing one
    // must write the offset.
    QPoint offset(5, 5);
    EXPECT_TRUE(Dlv::screenOffset(0, offset));
    const QScreen* screen = QGuiApplication::screens().at(0);
    // The virtual geometry spans all screens and may begin at negative coordinates. With a desktop
    // starting at x = -1920 and a screen at x = 0, the offset would be 1920.
    EXPECT_EQ(screen->geometry().topLeft() - screen->virtualGeometry().topLeft(), offset);
    // Valid indexes end at size - 1, so the size itself is the first one that must fail, and the
    // offset is then zeroed rather than left at its old value.
    EXPECT_FALSE(Dlv::screenOffset(QGuiApplication::screens().size(), offset));
    EXPECT_EQ(QPoint(0, 0), offset);
    EXPECT_FALSE(Dlv::screenOffset(-1, offset));
}

TEST(DlvWhiteboardOverlay, keepsItsOwnCopyOfWhatWasStored)
{
    Dlv& dlv = controller();
    QImage drawn(40, 30, QImage::Format_ARGB32);
    // Opaque blue, which the later fill with another value must not reach in the stored image.
    drawn.fill(0xff0000ffu);
    dlv.setWhiteboardOverlay(drawn);
    // The layer goes on drawing on its image at once.
    drawn.fill(0x00000013u);
    QImage copy;
    dlv.whiteboardOverlay(copy);
    ASSERT_EQ(QSize(40, 30), copy.size());
    // The last pixel of the 40 by 30 image, so a copy that stops short is noticed too.
    EXPECT_EQ(0xff0000ffu, copy.pixel(39, 29));
    // A null image clears the overlay, and the reader's earlier copy must be replaced by a null
    // one, not left as it was.
    dlv.setWhiteboardOverlay(QImage());
    dlv.whiteboardOverlay(copy);
    EXPECT_TRUE(copy.isNull());
}

// In these tests a recorder state of 1 means that it is recording and 0 that it is not.
struct ToggleCase {
    const char* name;
    bool startedBefore;
    int stateAfter;
};

void PrintTo(const ToggleCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvToggleRecording : public testing::TestWithParam<ToggleCase> {};

TEST_P(DlvToggleRecording, stopsARunningRecordingAndOtherwiseStartsInTheSavedLocation)
{
    Dlv& dlv = controller();
    SessionRecorder& recorder = dlv.sessionRecorder();
    TemporaryDirectory folder;
    // The trailing slash belongs to the value: the recorder's directory is compared with exactly
    // this string, and file names are appended to it.
    const QString path = QString::fromStdString(folder.path()) + "/";
    dlv.configurationManager().writeString(SAVED_REC_LOCATION, path);
    dlv.prepareRecorder("123-456-789");
    // Starting first makes the toggle find a running recording; without it the same call has to
    // take the saved location from the settings.
    if (GetParam().startedBefore)
        dlv.startRecording(path);
    dlv.toggleRecording();
    EXPECT_EQ(GetParam().stateAfter, recorder.state());
    EXPECT_EQ(path, recorder.directory());
    if (recorder.state() == 1) {
        EXPECT_TRUE(recorder.filePath().startsWith(path)) << recorder.filePath().toStdString();
    }
    // The session key enters the file name without its hyphens. An empty path is accepted because
    // a stopped recorder need not name a file.
    EXPECT_TRUE(recorder.filePath().isEmpty() || recorder.filePath().contains("123456789"));
    // The communicator must point at the very recorder that was toggled, otherwise session data
    // would go to a different object.
    EXPECT_EQ(&recorder, dlv.sessionCommunicator().recorder);
    // Ends the recording that idleStarts leaves running; in the other case it is called on a
    // recorder that has already stopped.
    dlv.stopRecording();
}

INSTANTIATE_TEST_SUITE_P(Cases, DlvToggleRecording,
                         testing::Values(ToggleCase{"idleStarts", false, 1}, ToggleCase{"runningStops", true, 0}),
                         [](const testing::TestParamInfo<ToggleCase>& info) { return std::string(info.param.name); });

// The documents folder, as the desktop names it, pointed elsewhere while the object lives.
class DocumentsFolder {
public:
    // The old value is taken in the initialiser list, before the body overwrites the variable.
    // Whether it was set is kept separately because qgetenv returns an empty array both for an
    // unset and for an empty variable.
    explicit DocumentsFolder(const QString& folder)
        : m_had(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")), m_old(qgetenv("XDG_CONFIG_HOME"))
    {
        QDir().mkpath(QString::fromStdString(m_config.path()));
        // Qt looks up the documents folder in user-dirs.dirs below XDG_CONFIG_HOME, so a file with
        // this one entry is enough to redirect it.
        QFile dirs(QString::fromStdString(m_config.path()) + "/user-dirs.dirs");
        if (dirs.open(QIODevice::WriteOnly))
            dirs.write("XDG_DOCUMENTS_DIR=\"" + folder.toUtf8() + "\"\n");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_config.path()));
    }
    // A variable that was not set before is removed again, since an empty one is not the same to
    // programs that check for its presence.
    ~DocumentsFolder()
    {
        if (m_had)
            qputenv("XDG_CONFIG_HOME", m_old);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

private:
    // Members are destroyed after the destructor's body, so the environment has stopped naming
    // this folder by the time it goes.
    TemporaryDirectory m_config;
    bool m_had;
    QByteArray m_old;
};

// Gives null when no modal widget is active or when the active one is not a file dialog, so
// callers can poll it until the chooser is there.
QFileDialog* shownChooser()
{
    return qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
}

TEST(DlvRecording, withoutAnyFolderAsksAndACancelRecordsNothingAndStoresNothing)
{
    TemporaryDirectory documents;
    DocumentsFolder folder(QString::fromStdString(documents.path()));
    Dlv& dlv = controller();
    ConfigurationManager& store = dlv.configurationManager();
    ASSERT_TRUE(dlv.sessionRecorder().directory().isEmpty());
    QString shownTitle, shownFolder;
    QTimer timer;
    // startRecording does not return while the chooser is open. The timer keeps firing in the
    // dialog's own event loop, and ticks that come before the dialog is visible do nothing.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QFileDialog* chooser = shownChooser();
        if (!chooser || !chooser->isVisible())
            return;
        shownTitle = chooser->windowTitle();
        shownFolder = chooser->directory().absolutePath();
        saveGrab(chooser, "recording-folder-chooser");
        chooser->reject();
    });
    timer.start(20);
    dlv.startRecording(QString());
    // The title is filled in only by the timer's handler, so this also proves that a chooser was
    // shown.
    EXPECT_EQ("Browse for folder", shownTitle);
    EXPECT_TRUE(Dlv::defaultRecordingFolder().endsWith("/Records/"));
    EXPECT_EQ(0, dlv.sessionRecorder().state());
    // The fallback comes back only if the key was never written, which tells an untouched setting
    // from one stored as empty.
    EXPECT_EQ("unset", store.readString(RECORDER_FOLDER, "unset"));
    EXPECT_TRUE(store.recorderFolder().isEmpty());
}

enum ChooserAnswer { CANCEL, ANOTHER_FOLDER, THE_DEFAULT };

// The first two flags describe what is on disk before the chooser opens, the last two members what
// it should show and how it is answered.
struct ProposalCase {
    const char* name;
    bool documentsExist;
    bool recordsIsAFile;  // a file named Records stands where the folder would be made
    const char* opensIn;  // under the temporary folder
    ChooserAnswer answer;
};

void PrintTo(const ProposalCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvRecordingProposal : public testing::TestWithParam<ProposalCase> {};

// The chooser opens in the default folder, made for it, or in the nearest folder that exists;
// what was made for it is gone again unless the user chose it.
TEST_P(DlvRecordingProposal, opensTheChooserInTheDefaultFolderAndKeepsItOnlyWhenChosen)
{
    const ProposalCase& c = GetParam();
    TemporaryDirectory top;
    const QString base = QString::fromStdString(top.path());
    const QString documents = base + "/Documents";
    const QString another = base + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(another));
    if (c.documentsExist) {
        ASSERT_TRUE(QDir().mkpath(documents));
    }
    // A plain file holding the name keeps a folder of that name from being created. It is closed
    // at the end of this block and stays on disk.
    if (c.recordsIsAFile) {
        QFile blocker(documents + "/Records");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    DocumentsFolder folder(documents);
    // Stops the test here if the redirection failed, before anything could be created in the
    // user's real documents folder.
    ASSERT_EQ(documents + "/Records/", Dlv::defaultRecordingFolder());

    Dlv& dlv = controller();
    SessionRecorder& recorder = dlv.sessionRecorder();
    // With a directory already set the recorder would have somewhere to write, and the case under
    // test is the one where it has none.
    recorder.setDirectory(QString());
    ASSERT_TRUE(recorder.directory().isEmpty());
    dlv.prepareRecorder("123-456-789");
    QString shownFolder;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QFileDialog* chooser = shownChooser();
        if (!chooser || !chooser->isVisible())
            return;
        timer.stop();
        shownFolder = chooser->directory().absolutePath();
        saveGrab(chooser, std::string("recording-folder-proposal-") + c.name);
        if (c.answer == CANCEL) {
            chooser->reject();
            return;
        }
        chooser->setDirectory(c.answer == ANOTHER_FOLDER ? another : documents + "/Records");
        // QFileDialog declares accept protected while QDialog has it public. The call through the
        // base is virtual, so the file dialog's own handling still runs.
        static_cast<QDialog*>(chooser)->accept();
    });
    timer.start(20);
    dlv.startRecording(QString());
    EXPECT_EQ(QDir::cleanPath(base + "/" + c.opensIn), shownFolder);
    const bool chosenDefault = c.answer == THE_DEFAULT;
    EXPECT_EQ(chosenDefault, QFileInfo(documents + "/Records").isDir());
    EXPECT_EQ(c.recordsIsAFile, QFileInfo(documents + "/Records").isFile());
    // A Documents folder made only for the proposal must go as well: in madeWithDocumentsCancelled
    // both operands are false, so neither level may remain.
    EXPECT_EQ(c.documentsExist || chosenDefault, QFileInfo(documents).isDir());
    if (c.answer == CANCEL) {
        EXPECT_EQ(0, recorder.state());
    } else {
        const QString expected = chosenDefault ? documents + "/Records/" : another + "/";
        EXPECT_EQ(1, recorder.state());
        EXPECT_TRUE(recorder.filePath().startsWith(expected)) << recorder.filePath().toStdString();
    }
    dlv.stopRecording();
    // Clears the chosen folder from the recorder, so a later recording without a folder does not
    // silently reuse it.
    recorder.setDirectory(QString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DlvRecordingProposal,
    testing::Values(ProposalCase{"madeInDocumentsCancelled", true, false, "Documents/Records", CANCEL},
                    ProposalCase{"madeInDocumentsElsewhereChosen", true, false, "Documents/Records", ANOTHER_FOLDER},
                    ProposalCase{"madeWithDocumentsCancelled", false, false, "Documents/Records", CANCEL},
                    ProposalCase{"madeWithDocumentsElsewhereChosen", false, false, "Documents/Records",
                                 ANOTHER_FOLDER},
                    ProposalCase{"madeWithDocumentsChosen", false, false, "Documents/Records", THE_DEFAULT},
                    ProposalCase{"blockedByAFile", true, true, "Documents", CANCEL}),
    [](const testing::TestParamInfo<ProposalCase>& info) { return std::string(info.param.name); });

// A finished recording's file is named in the connection log, where the user can find it.
TEST(DlvRecording, namesTheFinishedFileInTheConnectionLog)
{
    Dlv& dlv = controller();
    TemporaryDirectory folder;
    const QString path = QString::fromStdString(folder.path()) + "/";
    // File logging has to be on before the recording ends, or the line looked for below would not
    // be written to the file.
    logToFile();
    dlv.prepareRecorder("123-456-789");
    dlv.startRecording(path);
    ASSERT_EQ(1, dlv.sessionRecorder().state());
    dlv.stopRecording();
    // The path is read after the stop, since it names the finished file and not the one being
    // written.
    const QString saved = dlv.sessionRecorder().finishedPath();
    ASSERT_TRUE(saved.startsWith(path) && saved.endsWith(".vq4")) << saved.toStdString();
    EXPECT_TRUE(QFileInfo(saved).isFile());
    EXPECT_TRUE(connectionLog().contains("stopRecording: saved " + saved.toLocal8Bit())) << connectionLog().constData();
}

} // namespace
