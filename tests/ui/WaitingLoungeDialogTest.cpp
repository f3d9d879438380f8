// The waiting-lounge window on its own: the form, the texts made from a session description,
// the start time in the viewer's zone, and the picture cache in the program directory.
#include "tests/ui/UiTest.h"

#include "ui/mainwindow/QCustomTextEdit.h"
#include "ui/mainwindow/WaitingLoungeDialog.h"

#include "base/String.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <string>

namespace {

// Builds the description XML from a field map. Topic, organizer and call_info are hex-encoded
// first, so they may hold markup characters or placeholders. Every other value is pasted in raw,
// so a test must not give those a "<" or "&". The map sorts its keys, so elements come in
// alphabetical order, not in the order a test writes them.
std::string describe(const std::map<std::string, std::string>& fields)
{
    std::string xml = "<session>";
    for (auto& [name, value] : fields) {
        const bool hex = name == "topic" || name == "organizer" || name == "call_info";
        xml += "<" + name + ">" + (hex ? std::string(toHexUnicode(QString::fromStdString(value)).c_str()) : value) + "</"
            + name + ">";
    }
    return xml + "</session>";
}

// Gives a null string when the file cannot be opened, so a list that was never written reads as
// empty rather than failing here.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The format is named because the cache files end in .bin, from which no image type could be
// deduced. The default size is exactly twice the 600 by 294 label, so such a picture fills the
// label once it is halved. A failed save ends only this helper; the calling test runs on.
void writePicture(const QString& path, const QColor& colour, QSize size = QSize(1200, 588))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "PNG"));
}

TEST(WaitingLoungeDialog, hasItsFormFlagsAndTwoHeights)
{
    REQUIRE_UI(uiDisplay());
    QTemporaryDir folder;
    WaitingLoungeDialog dialog(nullptr, folder.path());
    // The flags are compared as one whole number, so an extra window flag fails the test just as a
    // lost one does.
    EXPECT_EQ(int(dialog.windowFlags()), 0xa005003);
    EXPECT_EQ(dialog.width(), 622);
    EXPECT_EQ(dialog.height(), 472);
    EXPECT_FALSE(dialog.callInfoEdit()->isEnabled());
    EXPECT_EQ(dialog.label("m_lblPicture")->geometry(), QRect(10, 10, 600, 294));
    EXPECT_EQ(dialog.listPath(), folder.path() + "/wlurls.txt");
    dialog.setCallInfoVisible(true);
    // Showing the call information makes the window 128 higher, 472 to 600, and enables the text
    // field, which stays read-only.
    EXPECT_EQ(dialog.height(), 600);
    EXPECT_TRUE(dialog.callInfoEdit()->isEnabled());
    EXPECT_TRUE(dialog.callInfoEdit()->isReadOnly());
}

TEST(WaitingLoungeDialog, durationAndSessionIdTexts)
{
    // Whole hours drop the minutes and times under an hour drop the hours: 135 gives 2 hours and
    // 15 min, 120 only "2 hours". One hour is singular, and zero or a negative duration gives no
    // text at all.
    struct {
        int minutes;
        const char* text;
    } durations[] = {{60, "1 hour"}, {135, "2 hours 15 min"}, {45, "45 min"}, {0, ""}, {61, "1 hour 1 min"},
                     {120, "2 hours"}, {-5, ""}};
    for (auto& d : durations)
        EXPECT_EQ(WaitingLoungeDialog::durationText(d.minutes), d.text) << d.minutes;
    // Digits are grouped in threes from the left, so 12345678 ends in a group of two. Four digits
    // stay whole, and a key that already holds a dash is left as it came. An empty key becomes one
    // space, which the label tests below meet again as "<b> </b>".
    struct {
        const char *key, *shown;
    } keys[] = {{"987654321", "987-654-321"}, {"12345", "123-45"}, {"1234", "1234"}, {"", " "},
                {"12-34567", "12-34567"}, {"12345678", "123-456-78"}};
    for (auto& k : keys)
        EXPECT_EQ(WaitingLoungeDialog::sessionIdText(k.key), k.shown) << k.key;
}

// The start comes in UTC and is shown by the rules of its own date: summer time and half-hour
// zones included, whatever the offset is today.
TEST(WaitingLoungeDialog, startTimeFollowsTheZoneRulesOfItsDate)
{
    // Berlin is two hours ahead in July and one in January. The October row is the last second
    // before summer time ends at 01:00 UTC, so it still gets two hours, and its seconds are cut
    // rather than rounded up. St. John's is three and a half hours behind, which moves the start
    // into the previous year. The blank after the time is part of the text, and an unreadable date
    // gives an empty one.
    struct {
        const char *zone, *utc, *shown;
    } cases[] = {
        {"Europe/Berlin", "20260715120000", "2026-07-15 14:00 "},
        {"Europe/Berlin", "20260115120000", "2026-01-15 13:00 "},
        {"Europe/Berlin", "20261025005959", "2026-10-25 02:59 "},
        {"Asia/Kolkata", "20260715120000", "2026-07-15 17:30 "},
        {"America/St_Johns", "20260101023000", "2025-12-31 23:00 "},
        {"UTC", "20260715120000", "2026-07-15 12:00 "},
        {"Europe/Berlin", "not a date", ""},
    };
    for (auto& c : cases) {
        const QTimeZone zone(c.zone);
        // Separates a machine without this zone's data from a wrong conversion, which would
        // otherwise look alike.
        ASSERT_TRUE(zone.isValid()) << c.zone;
        EXPECT_EQ(WaitingLoungeDialog::startText(c.utc, zone), c.shown) << c.zone << " " << c.utc;
    }
}

TEST(WaitingLoungeDialog, picturesFitTheLabel)
{
    // The picture keeps its proportions and is never enlarged: 300 by 100 stays as it is. The
    // tighter side decides: a 1000 square is limited by the height to 294 by 294, while 1200 by
    // 300 is limited by the width and becomes 600 by 150.
    struct {
        QSize picture, fitted;
    } cases[] = {{QSize(1200, 588), QSize(600, 294)}, {QSize(300, 100), QSize(300, 100)},
                 {QSize(1000, 1000), QSize(294, 294)}, {QSize(1200, 300), QSize(600, 150)},
                 {QSize(600, 294), QSize(600, 294)}};
    for (auto& c : cases)
        EXPECT_EQ(WaitingLoungeDialog::fitSize(c.picture, QSize(600, 294)), c.fitted) << c.picture.width();
}

TEST(WaitingLoungeDialog, pictureNamesStayPlainFileNames)
{
    // The name is the last path segment without its last extension, so "lounge.v2.jpg" keeps ".v2"
    // and a dot in a folder name does not count. Blanks, percent signs, line breaks, a leading dot
    // or an empty segment make the name unfit for a file or a list line, and a derived one takes
    // its place.
    struct {
        const char *address, *name;  // null: a derived name
    } cases[] = {
        {"http://h/pics/lounge.png", "lounge"},
        {"http://h/pics/lounge.v2.jpg", "lounge.v2"},
        {"http://h/a.b/noext", "noext"},
        {"http://h/my picture.png", nullptr},
        {"http://h/x/..%2F..%2Fevil.png", nullptr},
        {"http://h/x/.hidden.png", nullptr},
        {"http://h/x/..png", nullptr},
        {"http://h/x/a\nb.png", nullptr},
        {"http://h/x/", nullptr},
    };
    for (auto& c : cases) {
        const QString name = WaitingLoungeDialog::pictureName(c.address);
        if (c.name) {
            EXPECT_EQ(name, c.name) << c.address;
            continue;
        }
        // A derived name is "u" and 24 lower-case hex digits, so it can hold neither a path
        // separator nor a blank.
        EXPECT_TRUE(QRegularExpression("^u[0-9a-f]{24}$").match(name).hasMatch()) << c.address << " gave "
                                                                                   << name.toStdString();
        // The cache finds a picture again by its name, so a name that changed between calls would
        // mean a new download each time.
        EXPECT_EQ(name, WaitingLoungeDialog::pictureName(c.address)) << "derived names are stable";
    }
    // Two addresses that both need a derived name must not end up sharing one cache file.
    EXPECT_NE(WaitingLoungeDialog::pictureName("http://h/a b.png"), WaitingLoungeDialog::pictureName("http://h/a c.png"));
}

TEST(WaitingLoungeDialog, textsComeFromTheDescriptionAndShowAsTyped)
{
    REQUIRE_UI(uiDisplay());
    QTemporaryDir folder;
    WaitingLoungeDialog dialog(nullptr, folder.path());
    // Replaces the real download before anything can ask for a picture, so the test needs no
    // network.
    dialog.setDownloaderForTests([](const QString&) {});
    dialog.parseSessionXml(describe({{"topic", "<i>Plan</i> & more"}, {"organizer", "Ann <ann@x>"},
                                     {"duration", "45"}, {"key", "987654321"}, {"include_call_info", "Yes"},
                                     {"use_external_call_info", "no"}})
                               .c_str());
    dialog.setSessionInfo();
    // The labels show rich text, so the topic's own markup must arrive escaped inside the bold
    // tags; otherwise "Plan" would turn italic instead of showing its tags.
    EXPECT_EQ(dialog.label("m_lblTopicVar")->text(), "<b>&lt;i&gt;Plan&lt;/i&gt; &amp; more</b>");
    EXPECT_EQ(dialog.label("m_lblOrganizerVar")->text(), "<b>Ann &lt;ann@x&gt;</b>");
    EXPECT_EQ(dialog.label("m_lblDurationVar")->text(), "<b>45 min</b>");
    EXPECT_EQ(dialog.label("m_lblSessionIDVar")->text(), "<b>987-654-321</b>");
    EXPECT_EQ(dialog.label("m_lblStartVar")->text(), "<b> </b>");
    EXPECT_EQ(dialog.height(), 600);
    const QString info = dialog.callInfoEdit()->toPlainText();
    EXPECT_TRUE(info.contains("987-654-321")) << info.toStdString();
    // The built-in call text has a placeholder for the session key; it must be replaced by the
    // grouped key, not left standing.
    EXPECT_FALSE(info.contains("<session_key>"));
    // No picture address: the built-in picture, and nothing asked for.
    EXPECT_TRUE(dialog.isPicturePending());
    // A picture is on show although the dialog still counts as pending: pending means that no
    // lounge picture of the session's own has been shown.
    EXPECT_FALSE(dialog.picture().isNull());
    EXPECT_TRUE(dialog.loungePicturePath().isNull());

    // The external text, and a description without call information.
    dialog.parseSessionXml(describe({{"key", "1234"}, {"include_call_info", "1"}, {"use_external_call_info", "true"},
                                     {"call_info", "Dial 555, code <session_key>"}})
                               .c_str());
    dialog.updateSessionTexts();
    // The external text gets the same placeholder treatment, and a four-digit key goes in without
    // dashes.
    EXPECT_EQ(dialog.callInfoEdit()->toPlainText(), "Dial 555, code 1234");
    dialog.parseSessionXml(describe({{"include_call_info", "no"}}).c_str());
    dialog.updateSessionTexts();
    EXPECT_EQ(dialog.height(), 472);
    // Fields that the new description lacks are blanked, so the topic and key of the earlier
    // session do not linger.
    EXPECT_EQ(dialog.label("m_lblTopicVar")->text(), "<b> </b>");
    EXPECT_EQ(dialog.label("m_lblSessionIDVar")->text(), "<b> </b>");
    // Nothing to parse: the description stays.
    dialog.parseSessionXml("");
    dialog.parseSessionXml(nullptr);
    dialog.show();
    ASSERT_TRUE(processEventsUntil([&] { return dialog.isVisible(); }));
    saveGrab(&dialog, "waiting_lounge");
}

// Each test gets a fresh program directory, and the dialogs it opens there share it, as successive
// sessions would. Requested addresses are only recorded in asked; a test plays the download itself
// through finish.
class LoungeCache : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_UI(uiDisplay());
        ASSERT_TRUE(folder.isValid());
    }

    std::unique_ptr<WaitingLoungeDialog> lounge(const std::string& address)
    {
        auto dialog = std::make_unique<WaitingLoungeDialog>(nullptr, folder.path());
        // Must be set before setSessionInfo, which is the call that asks for the picture. The
        // callback keeps a pointer to the fixture, so a dialog must not outlive its test.
        dialog->setDownloaderForTests([this](const QString& a) { asked.append(a); });
        // The address goes into the XML unescaped, so it must hold no markup characters.
        dialog->parseSessionXml(describe({{"wl_url", address}}).c_str());
        dialog->setSessionInfo();
        return dialog;
    }

    // What the download manager does when the picture has come.
    static void finish(WaitingLoungeDialog& dialog, const QColor& colour)
    {
        // The dialog says where the finished download belongs, so the bytes must be written there
        // before it is told to show them. An empty path means that no download was waiting.
        const QString path = dialog.takeDownloadPath();
        ASSERT_FALSE(path.isEmpty());
        writePicture(path, colour);
        dialog.showDownloadedPicture();
    }

    QString list() const { return readAll(folder.filePath("wlurls.txt")); }

    QTemporaryDir folder;
    QStringList asked;
};

TEST_F(LoungeCache, theSameAddressInTwoSessionsIsDownloadedOnce)
{
    auto first = lounge("http://h/p/lounge.png");
    EXPECT_EQ(asked, QStringList{"http://h/p/lounge.png"});
    EXPECT_TRUE(first->isPicturePending());
    // The line is in the list as soon as the download is asked for, before any picture file
    // exists.
    EXPECT_EQ(list(), "lounge http://h/p/lounge.png\n");
    EXPECT_EQ(first->loungePicturePath(), folder.filePath("wl_lounge.bin"));
    finish(*first, Qt::blue);
    EXPECT_FALSE(first->isPicturePending());
    EXPECT_EQ(first->picture().size(), QSize(600, 294));
    // The picture is one solid colour, so scaling it down cannot change the pixel that is checked.
    EXPECT_EQ(first->picture().toImage().pixel(10, 10), QColor(Qt::blue).rgb());

    // A second dialog finds the listed address and the file on disk, so it shows the picture at
    // once without asking.
    auto second = lounge("http://h/p/lounge.png");
    EXPECT_EQ(asked.size(), 1) << "downloaded again";
    EXPECT_FALSE(second->isPicturePending());
    EXPECT_EQ(second->picture().toImage().pixel(10, 10), QColor(Qt::blue).rgb());
    EXPECT_EQ(list(), "lounge http://h/p/lounge.png\n");
}

TEST_F(LoungeCache, aNewAddressChangesOnlyItsOwnLine)
{
    QFile seed(folder.filePath("wlurls.txt"));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    // Another picture's line happens to hold the same address text: it must stay.
    seed.write("other http://h/old/lounge.png\nlounge http://h/old/lounge.png\n");
    // Closing writes out the buffered lines; the dialog opened next reads the file by its path.
    seed.close();
    auto dialog = lounge("http://h/new/lounge.png");
    EXPECT_EQ(asked, QStringList{"http://h/new/lounge.png"});
    // The name "lounge" is already listed with another address, so its line is rewritten in place
    // and the picture is fetched again.
    EXPECT_EQ(list(), "other http://h/old/lounge.png\nlounge http://h/new/lounge.png\n");
    auto another = lounge("http://h/new/second.png");
    EXPECT_EQ(list(), "other http://h/old/lounge.png\nlounge http://h/new/lounge.png\nsecond http://h/new/second.png\n");
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(LoungeCache, unsafeNamesStayInTheFolderAndTheListKeepsItsLines)
{
    auto dialog = lounge("http://h/x/..%2F..%2Fevil.png");
    const QString path = dialog->loungePicturePath();
    // The encoded "../" parts of the address must not lead out of the program directory.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("wl_u"));
    finish(*dialog, Qt::red);
    EXPECT_FALSE(dialog->isPicturePending());
    const QStringList lines = list().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    // A line is a name, one blank and the address, which is why an address holding a blank cannot
    // be listed.
    EXPECT_EQ(lines[0].split(' ').size(), 2);

    // An address that could not be read back from its line is never listed nor fetched.
    auto blank = lounge("http://h/x/a b.png");
    EXPECT_TRUE(blank->isPicturePending());
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(list().split('\n', Qt::SkipEmptyParts).size(), 1);
}

TEST_F(LoungeCache, anEarlierDescriptionsDownloadIsNotShownForANewerOne)
{
    auto dialog = lounge("http://h/p/first.png");
    dialog->parseSessionXml(describe({{"wl_url", "http://h/p/second.png"}}).c_str());
    dialog->updateLoungePicture();
    ASSERT_EQ(asked, QStringList({"http://h/p/first.png", "http://h/p/second.png"}));
    // The first download ends: its bytes go to its own file and are not shown now.
    const QString firstPath = dialog->takeDownloadPath();
    // Downloads are handed out in the order they were asked for, so the first path comes back
    // although the dialog already wants the second picture.
    EXPECT_EQ(firstPath, folder.filePath("wl_first.bin"));
    writePicture(firstPath, Qt::red);
    dialog->showDownloadedPicture();
    EXPECT_TRUE(dialog->isPicturePending());
    EXPECT_FALSE(QFile::exists(folder.filePath("wl_second.bin")));
    finish(*dialog, Qt::green);
    EXPECT_FALSE(dialog->isPicturePending());
    EXPECT_EQ(dialog->picture().toImage().pixel(10, 10), QColor(Qt::green).rgb());
    // A failed download is forgotten; nothing is left to finish.
    dialog->downloadFailed();
    EXPECT_TRUE(dialog->takeDownloadPath().isEmpty());
}

} // namespace
