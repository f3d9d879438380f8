// The company logo strip: fitting a logo into its area, and which logo it shows before, during
// and after a session, in the real main window.
#include "ClientApplication.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/ControllerEvent.h"
#include "controller/Dlv.h"
#include "controller/ModulePayloads.h"

#include "config/AccountFeatures.h"
#include "config/SettingsKeys.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/TestEnvironment.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/panels/CompanyLogoPanel.h"
#include "ui/panels/CompanyLogoWidget.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScreen>
#include <QWindow>

#include <memory>

namespace {

// The expected sizes describe an area of 250 by 56 into which logos are shrunk but never enlarged:
// 249x55 stays as it is. The tighter side decides the scale, and the other side is rounded to the
// nearest pixel: 300x10 gives 10 * 250 / 300 = 8.3, so 8, while 10x300 gives 10 * 56 / 300 = 1.87,
// so 2.
TEST(CompanyLogoWidget, fitsLogosIntoItsAreaKeepingTheirProportions)
{
    struct Case {
        QSize size, fitted;
    } cases[] = {
        {{100, 40}, {100, 40}},  {{500, 56}, {250, 28}},  {{250, 112}, {125, 56}}, {{500, 112}, {250, 56}},
        {{250, 56}, {250, 56}},  {{249, 56}, {249, 56}},  {{300, 10}, {250, 8}},   {{10, 300}, {2, 56}},
        {{249, 55}, {249, 55}},  {{1000, 1000}, {56, 56}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
        EXPECT_EQ(c.fitted, CompanyLogoWidget::fittedSize(c.size));
        QPixmap pixmap(c.size);
        pixmap.fill(Qt::red);
        // The scaled pixmap has to agree with the computed size, so the two functions cannot drift
        // apart.
        EXPECT_EQ(c.fitted, CompanyLogoWidget::scaleToFit(pixmap).size());
    }
}

QImage filled(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Sends a logo the way a session delivers one, as an encoded payload in an event. The event gets
// its own copy of the bytes, since the local array is gone when this returns.
void postLogo(Dlv& dlv, const QImage& image)
{
    const QByteArray bytes = ModulePayloads::logo(image);
    dlv.postEvent(EVENT_COMPANY_LOGO, ControllerEvent::fromPointer(ControllerEvent::copyBytes(bytes.constData(), bytes.size())),
                  bytes.size());
}

// Identifies a logo by its middle pixel, away from edges that scaling may blend. Alpha is forced
// to opaque because qRgb, which the tests compare with, always yields opaque colours.
QRgb centreOf(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage();
    return image.pixel(image.width() / 2, image.height() / 2) | 0xff000000u;
}

// Gives each test a fresh main window with its own panels, while the controller behind it is the
// one shared by the whole process. The own logo starts out as a red 500x56 image.
class DlvCompanyLogo : public testing::Test {
protected:
    void SetUp() override
    {
        before = static_cast<MainWindow*>(dlv().mainWindow());
        owned = std::make_unique<MainWindow>();
        window = owned.get();
        window->createPanels();
        dlv().setMainWindow(window);
        logoFile = QString::fromStdString(clientDataDirectory()) + "/company_logo.png";
        ASSERT_TRUE(filled(500, 56, qRgb(200, 0, 0)).save(logoFile));
        store().writeString(SettingsKeys::PFN_COMPANY_LOGO, logoFile);
        panel = static_cast<CompanyLogoPanel*>(dlv().panel(COMPANY_LOGO_PANEL));
        ASSERT_NE(nullptr, panel);
    }

    void TearDown() override
    {
        // The controller must let go of the test's window before that window is deleted.
        dlv().setMainWindow(before);
        owned.reset();
    }

    static Dlv& dlv() { return clientApplication().controller(); }
    static ConfigurationManager& store() { return dlv().configurationManager(); }
    CompanyLogoWidget* widget() { return static_cast<CompanyLogoWidget*>(panel->widget()); }

    void showWindow()
    {
        window->show();
        // show() makes the widget visible at once; exposure comes later, when the window system
        // has really put the window on screen.
        ASSERT_TRUE(processEventsUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    }

    MainWindow* before = nullptr;
    std::unique_ptr<MainWindow> owned;
    MainWindow* window = nullptr;
    CompanyLogoPanel* panel = nullptr;
    QString logoFile;
};

// A session logo replaces the own one until the session is left, even when a new own logo
// arrives meanwhile; then a participant sees the newest own logo, and an organizer, whose logo
// the session's is, keeps it.
class DlvCompanyLogoLeft : public DlvCompanyLogo, public testing::WithParamInterface<bool> {};

// Follows the logo by colour: red is the own logo at the start, blue the session's, green the own
// logo that arrives during the session.
TEST_P(DlvCompanyLogoLeft, keepsTheSessionLogoUntilTheSessionIsLeft)
{
    const bool organizer = GetParam();
    store().accountFeatures.setByName("allow_company_logo_customization", "1");
    showWindow();
    ASSERT_TRUE(processEventsUntil([&] { return panel->isOpen() && widget() && widget()->isVisible(); }));
    EXPECT_EQ(QSize(250, 61), widget()->size());
    // The 500x56 file is twice as wide as the area, so both sides are halved.
    EXPECT_EQ(QSize(250, 28), widget()->shownLogo().size());
    EXPECT_EQ(qRgb(200, 0, 0), centreOf(widget()->shownLogo()));

    postLogo(dlv(), filled(250, 112, qRgb(0, 0, 200)));
    ASSERT_TRUE(processEventsUntil([&] { return centreOf(widget()->shownLogo()) == qRgb(0, 0, 200); }));
    // Here the height is the limit: 112 is halved to 56, and the width of 250 follows to 125.
    EXPECT_EQ(QSize(125, 56), widget()->shownLogo().size());
    // The picture is kept for a person to look at; no check depends on it.
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    shot.save(QString::fromStdString(TestEnvironment::artefactFolder()) + "/session_logo.png");

    ASSERT_TRUE(filled(100, 40, qRgb(0, 160, 0)).save(logoFile));
    // Announces the new file directly. The blue logo must stay, as the session has not been left
    // yet.
    widget()->onCompanyLogoReady();
    EXPECT_EQ(qRgb(0, 0, 200), centreOf(widget()->shownLogo()));

    // The role has to be set before the event is handled, because it decides which logo remains.
    // It is cleared right afterwards, since the controller outlives this test.
    dlv().sessionCommunicator().organizer = organizer;
    handleNow(EVENT_SESSION_LEFT);
    dlv().sessionCommunicator().organizer = false;
    EXPECT_TRUE(panel->isOpen());
    // Only the organizer's controller still holds a session logo after leaving.
    EXPECT_EQ(organizer, !dlv().sessionLogo().isNull());
    if (organizer) {
        EXPECT_EQ(qRgb(0, 0, 200), centreOf(widget()->shownLogo()));
    } else {
        // At 100x40 the green logo fits unscaled. Seeing it instead of the red one shows that the
        // newer file is used.
        EXPECT_EQ(QSize(100, 40), widget()->shownLogo().size());
        EXPECT_EQ(qRgb(0, 160, 0), centreOf(widget()->shownLogo()));
    }
    // In the organizer case the shared controller still holds the session logo at this point.
    dlv().restoreOwnLogo();
}

// Runs the test once as participant (false) and once as organizer (true).
INSTANTIATE_TEST_SUITE_P(Roles, DlvCompanyLogoLeft, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "organizer" : "participant");
                         });

// Without the account's feature the own logo stays hidden; a session logo shows and goes with
// the session.
TEST_F(DlvCompanyLogo, showsOnlyTheSessionLogoWithoutTheFeature)
{
    store().accountFeatures.reset();
    showWindow();
    // Taken while the strip is still hidden, as the reference for the growth and shrinking checked
    // below. The strip adds 61 pixels, the widget height that the test above expects too.
    const int heightBefore = window->height();
    EXPECT_FALSE(panel->isOpen());
    postLogo(dlv(), filled(40, 20, qRgb(0, 0, 200)));
    ASSERT_TRUE(processEventsUntil([&] { return panel->isOpen() && widget()->isVisible(); }));
    // The server's notice of an earlier size may still be on its way.
    EXPECT_TRUE(processEventsUntil([&] { return window->height() == heightBefore + 61; })) << window->height();
    // A logo smaller than the area keeps its size.
    EXPECT_EQ(QSize(40, 20), widget()->shownLogo().size());
    handleNow(EVENT_SESSION_LEFT);
    EXPECT_FALSE(panel->isOpen());
    // Closing the strip must give its 61 pixels back. The resize may take some turns of the event
    // loop, hence the wait.
    EXPECT_TRUE(processEventsUntil([&] { return window->height() == heightBefore; }));
}

} // namespace
