/*
 * Checks the pictures, texts, translations and style sheet that the client reads through Qt's ":/"
 * resource paths. Some tests compare resources with the source tree or with freshly drawn files,
 * others load them and look at sizes, single pixels or translated strings. Tests that need a
 * pixmap, a movie, font metrics or widgets ask for guiApplication() first and stop if there is
 * none. The style sheet is set on that shared application, so the tests that set it clear it again
 * at their end.
 */
#include "Resources/WebAddresses.h"
#include "tests/base/TemporaryDirectory.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/GuiTest.h"

#include <QBitmap>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QFontMetrics>
#include <QImage>
#include <QMovie>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// A resource that can't be opened gives a null string, so callers notice a missing file by testing
// for empty text or for words they expect in it.
QString resourceText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Resource paths written in the client's sources and style sheets. The player keeps its own
// resources, and the tests name missing paths on purpose.
std::set<std::string> pathsUsedInSources()
{
    // A set, because the same path may be written in several files and needs one check only.
    std::set<std::string> out;
    const std::set<std::string> skipped = {"tests", "bench", "fuzz", "player", ".git"};
    // The capture starts at ":/" after a double quote or "url(" and stops at the first character
    // outside the class. ":/images/panels/%1_active.png" therefore yields ":/images/panels/",
    // which the trailing slash test below drops.
    QRegularExpression quoted(R"re((?:"|url\()(:/[A-Za-z0-9_./-]+))re");
    fs::path root = ORVANE_SOURCE_ROOT;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = it->path().filename().string();
        // Names are compared without their parent path, so a skipped name counts at any depth.
        // "build" is a prefix: "build-debug" is left out too. Without disable_recursion_pending()
        // the loop would skip only the directory entry and still walk into it.
        if (it->is_directory() && (skipped.count(name) || name.rfind("build", 0) == 0)) {
            it.disable_recursion_pending();
            continue;
        }
        std::string ext = it->path().extension().string();
        if (!(ext == ".cpp" || ext == ".h" || ext == ".ui" || ext == ".qtcss"))
            continue;
        std::ifstream in(it->path());
        std::stringstream text;
        text << in.rdbuf();
        auto matches = quoted.globalMatch(QString::fromStdString(text.str()));
        while (matches.hasNext()) {
            QString path = matches.next().captured(1);
            // A folder prefix that code completes at run time.
            if (!path.endsWith('/'))
                out.insert(path.toStdString());
        }
    }
    return out;
}

TEST(Resources, everyPathTheSourcesUseExists)
{
    // The count is tested before the loop, since an empty set would let the loop pass without
    // checking anything.
    std::set<std::string> paths = pathsUsedInSources();
    // The style sheet alone names the tool buttons' images.
    EXPECT_GT(paths.size(), 30u);
    for (const std::string& path : paths)
        EXPECT_TRUE(QFile::exists(QString::fromStdString(path))) << path;
}

// One row of the table below. It holds only a path and numbers because the rows are built while
// tests are registered; the picture itself is loaded in the test body.
struct Picture {
    const char* path;
    int width, height;
};

// Names the case in test listings instead of its bytes.
void PrintTo(const Picture& c, std::ostream* out)
{
    *out << c.path;
}

class ResourcePictures : public testing::TestWithParam<Picture> {};

TEST_P(ResourcePictures, loadsAtItsSize)
{
    // QImage, unlike QPixmap, needs no GUI application, so these cases run without a display.
    QImage image(GetParam().path);
    ASSERT_FALSE(image.isNull()) << GetParam().path;
    EXPECT_EQ(image.size(), QSize(GetParam().width, GetParam().height));
}

// Cases are numbered by position, so a row put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Named, ResourcePictures,
                         testing::Values(Picture{":/images/waitinglounge.png", 600, 294},
                                         Picture{":/images/decoration/notification.png", 200, 86},
                                         Picture{":/images/session_toolbar/background.png", 250, 28},
                                         Picture{":/images/decoration/main_toolbar_bg.png", 250, 44},
                                         Picture{":/images/decoration/divider.png", 250, 1},
                                         Picture{":/images/panels/participants_active.png", 34, 34},
                                         Picture{":/images/tray/ti_switching_presenter.png", 22, 22},
                                         Picture{":/images/icon_32x32.png", 32, 32},
                                         Picture{":/images/viewer_48x48.png", 48, 48},
                                         Picture{":/images/viewer_16x16.png", 16, 16},
                                         Picture{":/images/moods/want_to_talk.png", 16, 16},
                                         Picture{":/images/app_sel/showAll.png", 16, 16}));

// The program's icon in every size (window, desktop entry) is the idle tray icon's picture, so the
// user finds the same sign in the menu, on the title bar and in the tray.
TEST(Resources, theProgramsIconsShowTheTrayIconsPicture)
{
    // Both pictures are brought to the same format with alpha, so that the four channels can be
    // compared pixel by pixel.
    const QImage tray = QImage(":/images/tray/dlv_icon.png").convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(tray.isNull());
    for (const char* path : {":/images/icon_32x32.png", ":/images/orvane_48x48.png", ":/images/orvane_128x128.png"}) {
        SCOPED_TRACE(path);
        const QImage icon = QImage(path)
                                .scaled(tray.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
        // An icon that fails to load stays null through scaling and has size 0 by 0, so it fails
        // here before its pixels are read.
        ASSERT_EQ(tray.size(), icon.size());
        // Sum of the absolute differences over four channels of every pixel; the check below
        // divides it to a mean per channel. The division drops the fraction: for a 22 by 22
        // picture the divisor is 1936, so a sum of 23231 gives 11 and passes, while 23232 gives 12
        // and fails.
        long long difference = 0;
        for (int y = 0; y < tray.height(); ++y)
            for (int x = 0; x < tray.width(); ++x) {
                const QRgb a = tray.pixel(x, y), b = icon.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                              std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b));
            }
        // Scaling blurs edges a little; another picture differs by far more.
        EXPECT_LT(difference / (tray.width() * tray.height() * 4), 12);
    }
}

TEST(Resources, notificationShapeComesFromItsAlpha)
{
    QImage image(":/images/decoration/notification.png");
    ASSERT_TRUE(image.hasAlphaChannel());
    // Rounded corners are cut away, the body is solid.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // The picture is 200 by 86, so this is its last pixel, and (100, 43) below is its middle.
    EXPECT_EQ(qAlpha(image.pixel(199, 85)), 0);
    EXPECT_EQ(qAlpha(image.pixel(100, 43)), 255);
    // The checks above use QImage alone; the QPixmap below needs the application.
    ASSERT_NE(guiApplication(), nullptr) << guiDisplay().error();
    QBitmap mask = QPixmap::fromImage(image).mask();
    ASSERT_FALSE(mask.isNull());
    QImage bits = mask.toImage();
    // In a QBitmap white marks the pixels that are cut away and black those that are kept.
    EXPECT_EQ(bits.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(bits.pixelColor(100, 43), QColor(Qt::black));
}

TEST(Resources, loadingAnimationHasFrames)
{
    ASSERT_NE(guiApplication(), nullptr) << guiDisplay().error();
    QMovie movie(":/images/decoration/loading_animated.gif");
    ASSERT_TRUE(movie.isValid());
    EXPECT_GT(movie.frameCount(), 1);
    // A movie has no valid scaled size until one is set, so the size comes from the GIF read as a
    // still image.
    EXPECT_EQ(movie.scaledSize().isValid() ? movie.scaledSize() : QImage(":/images/decoration/loading_animated.gif").size(),
              QSize(30, 30));
}

TEST(Resources, callInfoCarriesTheSessionKeyPlaceholder)
{
    EXPECT_TRUE(resourceText(":/call_info.txt").contains("<session_key>"));
}

TEST(Resources, makersAddressesAreFictitious)
{
    for (const char* address : {WebAddresses::firewallHelpPage, WebAddresses::supportPage, WebAddresses::downloadPage}) {
        std::string a = address;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(a.rfind("http://", 0), 0u) << a;
        // The .example top-level domain is reserved and never assigned to a real site. The slash
        // makes sure the host name ends there.
        EXPECT_NE(a.find(".example/"), std::string::npos) << a;
    }
}

// The language list read as the controller reads it: trimmed lines, "#" skipped, an empty line ends it.
TEST(Resources, languageListHasEveryLanguageAndItsTranslation)
{
    QString text = resourceText(":/languages/Languages.txt");
    ASSERT_FALSE(text.isEmpty());
    int comments = 0;
    std::set<QString> codes;
    for (QString line : text.split('\n')) {
        line = line.trimmed();
        // Entries after the first empty line are not read, so a stray blank line in the list shows
        // up as too few codes below.
        if (line.isEmpty())
            break;
        if (line.startsWith('#')) {
            ++comments;
            continue;
        }
        // Fields are parted by exactly one space: a doubled space adds an empty item and fails the
        // count of three.
        QStringList items = line.split(' ');
        ASSERT_EQ(items.size(), 3) << line.toStdString();
        // insert() reports false in its second value when the code is already in the set.
        EXPECT_TRUE(codes.insert(items[0]).second) << "twice: " << items[0].toStdString();
        QTranslator translator;
        EXPECT_TRUE(translator.load(":/languages/dlv_" + items[0] + ".qm")) << items[0].toStdString();
    }
    // Exact counts, so adding a language or a comment line to the list means changing the number
    // here.
    EXPECT_EQ(codes.size(), 36u);
    EXPECT_EQ(comments, 10);
    EXPECT_TRUE(codes.count("en") && codes.count("de"));
}

TEST(Resources, germanTranslationWidensTheRemoteControlButton)
{
    ASSERT_NE(guiApplication(), nullptr) << guiDisplay().error();
    QTranslator german;
    ASSERT_TRUE(german.load(":/languages/dlv_de.qm"));
    // translate() is asked directly and the translator is never installed, so other tests keep
    // their English texts. It returns an empty string when the context or source text isn't in the
    // file.
    QString yes = german.translate("RemoteControlRequestDialog", "Yes, give remote control");
    ASSERT_FALSE(yes.isEmpty());
    EXPECT_EQ(german.translate("QObject", "Participant List"), "Teilnehmerliste");
    EXPECT_EQ(german.translate("RemoteControlRequestDialog", "Cancel"), "Abbrechen");
    // The client's widget font, set in front of its style sheet.
    QFont font("DejaVu Sans");
    // A size in pixels keeps the widths below independent of the screen's resolution.
    font.setPixelSize(10);
    // Both checks meet at the same width, as 171 - 32 = 139: the German text must take at least
    // 140 pixels and the English one at most 138.
    EXPECT_GT(QFontMetrics(font).horizontalAdvance(yes), 139) << yes.toStdString();
    EXPECT_LT(QFontMetrics(font).horizontalAdvance("Yes, give remote control") + 32, 171);
}

TEST(Resources, germanTranslationTellsThePresenterOfRefusals)
{
    QTranslator german;
    ASSERT_TRUE(german.load(":/languages/dlv_de.qm"));
    // The two escaped bytes are the UTF-8 form of the a-umlaut. A hex escape runs on over any hex
    // digits that follow; here the "s" ends it.
    EXPECT_EQ(german.translate("Dlv", "The participant refused to become the presenter."),
              QString::fromUtf8("Der Teilnehmer hat abgelehnt, Pr\xc3\xa4sentator zu werden."));
    EXPECT_EQ(german.translate("Dlv", "The participant refused to give you remote control."),
              "Der Teilnehmer hat abgelehnt, Ihnen die Fernsteuerung zu geben.");
}

// Each panel's tool button shows its image while unchecked and the active image while checked,
// once the "class" property is set before the button is polished.
TEST(Resources, styleSheetGivesEveryToolButtonItsTwoImages)
{
    QApplication* app = guiApplication();
    ASSERT_NE(app, nullptr) << guiDisplay().error();
    QString sheet = resourceText(":/Dlv.qtcss");
    ASSERT_FALSE(sheet.isEmpty());
    app->setStyleSheet(sheet);
    // Class name first, then the base name of its picture. They differ for the participants and
    // the application selection.
    const std::pair<const char*, const char*> panels[] = {
        {"session_information_panel", "participants"}, {"account_information", "account_information"},
        {"join_session", "join_session"}, {"profile_manager", "profile_manager"}, {"settings", "settings"},
        {"start_session", "start_session"}, {"file_transfer", "file_transfer"}, {"scheduler", "scheduler"},
        {"application_selection", "app_selection"}, {"chat", "chat"}, {"remote_keyboard", "remote_keyboard"},
        {"whiteboard", "whiteboard"}, {"session_toolbar", "session_toolbar"}, {"company_logo", "company_logo"},
        {"controlbar", "controlbar"}};
    QWidget row;
    int x = 0;
    for (auto [name, image] : panels) {
        auto* button = new QPushButton(&row);
        button->setProperty("class", QString("%1 toolbutton").arg(name));
        button->setGeometry(x, 0, 34, 34);
        x += 36;
        button->setCheckable(true);
        // grab() polishes and paints the button without showing it, so the class must be set by
        // now. RGB32 makes each pixel's alpha 255.
        QImage off = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        button->setChecked(true);
        QImage on = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Only for the saved picture, after both grabs: x is 36 for the first button and 72 for
        // the second, so every second button stays checked.
        button->setChecked(x % 72 == 0);
        // The file's pixel may carry its own alpha, so the comparison sets it to 255 to match the
        // grab.
        QImage active = QImage(QString(":/images/panels/%1_active.png").arg(image)).convertToFormat(QImage::Format_ARGB32);
        // The tile's centre is opaque in both images, so the grab shows it unchanged.
        EXPECT_EQ(on.pixel(4, 17), active.pixel(4, 17) | 0xff000000u) << name;
        EXPECT_NE(on.pixel(4, 17), off.pixel(4, 17)) << name;
    }
    // Fifteen buttons, 36 pixels apart, make a row 540 wide.
    row.resize(x, 34);
    saveGrab(&row, "toolbuttons");
    // Reached even when a pixel check fails, because the loop uses only EXPECT; an ASSERT there
    // would leave the sheet set for later tests.
    app->setStyleSheet("");
}

// The other classes: a title bar, a white dialog and the lounge's frames.
TEST(Resources, styleSheetPaintsTitleBarsDialogsAndTheLounge)
{
    QApplication* app = guiApplication();
    ASSERT_NE(app, nullptr) << guiDisplay().error();
    app->setStyleSheet(resourceText(":/Dlv.qtcss"));
    QWidget dialog;
    dialog.setAttribute(Qt::WA_StyledBackground);
    dialog.setProperty("class", "whiteBackground dialog");
    dialog.resize(250, 120);
    auto* title = new QLabel("Chat", &dialog);
    title->setProperty("class", "title label");
    title->setGeometry(0, 0, 250, 21);
    // Created after the title, so it is stacked above it. The two buttons fill the bar's right
    // end: 208 + 21 = 229 and 229 + 21 = 250.
    auto* roll = new QPushButton(&dialog);
    roll->setProperty("class", "hide button");
    roll->setCheckable(true);
    roll->setChecked(true);
    roll->setGeometry(208, 0, 21, 21);
    auto* close = new QPushButton(&dialog);
    close->setProperty("class", "close button");
    close->setGeometry(229, 0, 21, 21);
    auto* frame = new QFrame(&dialog);
    frame->setProperty("class", "framecontainter waitinglounge");
    frame->setGeometry(10, 40, 100, 60);
    QImage shot = dialog.grab().toImage();
    saveGrab(&dialog, "classes");
    // The frame covers x 10 to 109 and y 40 to 99. This point lies outside it and below the title,
    // (10, 70) is on its left edge and (60, 70) is in its middle.
    EXPECT_EQ(shot.pixel(200, 110), qRgb(255, 255, 255)) << "white dialog";
    // "gray" in a style sheet is the CSS colour.
    EXPECT_EQ(shot.pixel(10, 70), qRgb(128, 128, 128)) << "lounge frame border";
    EXPECT_EQ(shot.pixel(60, 70), qRgb(255, 255, 255)) << "lounge frame inside";
    // The same coordinates are read from the file and the grab, so the background must start
    // unscaled at the title's top left corner.
    QImage titleBackground(":/images/decoration/title_bg.png");
    EXPECT_EQ(shot.pixel(1, 10), titleBackground.pixel(1, 10) | 0xff000000u) << "title bar";
    app->setStyleSheet("");
}

TEST(Resources, picturesAreDrawnByteForByteAlike)
{
    TemporaryDirectory dir;
    // Drawing every picture takes a second of CPU, which a loaded machine spreads over many.
    ASSERT_EQ(ChildProcess::run({PYTHON, DRAW_IMAGES, dir.path()}, {}, nullptr, 4 * kWaitMs), 0);
    std::string list;
    // The script prints one relative name per line. Each name is then looked up in the fresh
    // directory, under PICTURE_ROOT and as a resource.
    ASSERT_EQ(ChildProcess::run({PYTHON, DRAW_IMAGES, "--list"}, {}, &list), 0);
    std::istringstream names(list);
    int count = 0;
    for (std::string name; std::getline(names, name); ++count) {
        auto bytes = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        std::string again = bytes(dir.path() + "/" + name);
        // A file that can't be read also gives an empty string, so two missing files would compare
        // equal without this check.
        EXPECT_FALSE(again.empty()) << name;
        EXPECT_EQ(again, bytes(std::string(PICTURE_ROOT) + "/" + name)) << name;
        QFile compiled(QString::fromStdString(":/" + name));
        ASSERT_TRUE(compiled.open(QIODevice::ReadOnly)) << name;
        // Completes the three-way comparison: a picture that was redrawn but not compiled in again
        // fails here.
        EXPECT_EQ(compiled.readAll().toStdString(), again) << name;
    }
    // Keeps an empty or cut-off list from passing with few or no pictures compared.
    EXPECT_GT(count, 90);
}

}  // namespace
