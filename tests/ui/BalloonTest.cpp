// Help balloons on a private 1280x1024 display: where a balloon stands beside the main window and
// where it points, the two settings switches, the main window hiding its balloons and taking them
// along when it moves, the shown list when a balloon's owner goes, and the mask a screen without
// compositing manager needs.
#include "tests/ui/UiTest.h"

#include "tests/base/TemporaryDirectory.h"
#include "tests/harness/TestEnvironment.h"
#include "tests/harness/XSession.h"

#include "config/ConfigurationManager.h"
#include "config/SettingsKeys.h"
#include "ui/mainwindow/BalloonEventFilter.h"
#include "ui/mainwindow/BalloonTooltip.h"

#include <QBitmap>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <QHideEvent>

#include <memory>

// Xlib's macros break Qt's names: Xlib comes last.
#include <X11/Xlib.h>

namespace {

constexpr int BAR = 44;
constexpr int FULL = 170;

// A panel form with a help balloon under the given key.
class BalloonWidget : public TestPanelWidget {
public:
    BalloonWidget(Panel* panel, QWidget* parent, QString key, QString text)
        : TestPanelWidget(panel, parent, FULL, 24, QColor(0x4a, 0x7a, 0xb0)), m_key(std::move(key)), m_text(std::move(text))
    {
        setBalloon(new BalloonTooltip(balloonText(), this, this));
    }
    QString balloonKey() const override { return m_key; }
    QString balloonText() const override { return m_text; }

private:
    QString m_key;
    QString m_text;
};

const QString SHORT_TEXT = "To join a session, ask the organizer for the 9-digit session ID and enter it here.";
// Taller than the space above a panel at the top of the screen.
const QString LONG_TEXT =
    "With the application selection feature, you can select which application windows you would like to show or "
    "hide.<br/><br/>Simply uncheck the application windows that you would like to hide. <br/><br/>The preview "
    "window will show exactly how your participants will see your screen.<br/><br/>";

class BalloonPanel : public TestPanel {
public:
    BalloonPanel(PanelId id, const char* name, QString key, QString text = SHORT_TEXT)
        : TestPanel(id, name, FULL), m_key(std::move(key)), m_text(std::move(text))
    {
    }

    IPanelWidget* widget() const override { return m_widget; }
    IPanelWidget* createWidget(QWidget* parent) override
    {
        if (!m_widget)
            m_widget = new BalloonWidget(this, parent, m_key, m_text);
        return m_widget;
    }
    BalloonWidget* form() const { return m_widget; }

private:
    QString m_key;
    QString m_text;
    QPointer<BalloonWidget> m_widget;
};

// The settings store and the filter as the controller announces them, and a main window with
// the control bar; torn down window first.
struct BalloonRig {
    TemporaryDirectory dir;
    std::unique_ptr<ConfigurationManager> store = std::make_unique<ConfigurationManager>(QString::fromStdString(dir.path()));
    std::unique_ptr<BalloonEventFilter> filter = std::make_unique<BalloonEventFilter>();
    std::unique_ptr<TestMainWindow> window;
    XSession x;

    BalloonRig()
    {
        BalloonEventFilter::setInstance(filter.get());
        BalloonTooltip::setSettingsStore(store.get());
        window = std::make_unique<TestMainWindow>();
        window->mode = 1;
        window->createPanels();
    }
    ~BalloonRig()
    {
        window.reset();
        BalloonTooltip::setSettingsStore(nullptr);
    }

    BalloonPanel* add(PanelId id, const char* name, const QString& key, const QString& text = SHORT_TEXT)
    {
        auto* panel = new BalloonPanel(id, name, key, text);
        window->panelList().append(panel);
        return panel;
    }

    bool showAt(int x0, int y0)
    {
        window->updateActionButtons();
        window->show();
        if (!x.open(guiDisplay().name()) || x.findWindow("Orvane") == 0)
            return false;
        return moveTo(x0, y0);
    }

    bool moveTo(int x0, int y0)
    {
        window->move(x0, y0);
        return processEventsUntil([&] { return x.geometry(window->winId()).topLeft() == QPoint(x0, y0); });
    }

    // The balloon shows for Qt and for the X server at the place Qt gave it.
    bool shownAtItsPlace(BalloonTooltip* balloon)
    {
        // Qt renews a translucent window's native window when it first shows; the widget's own
        // winId may still name the first one.
        return processEventsUntil([&] {
            return balloon->isVisible() && x.geometry(balloon->windowHandle()->winId()) == balloon->geometry();
        });
    }

    // Until the X server shows the balloon's light body where Qt placed it: 3 pixels below the
    // top, where the gradient is still near white.
    bool painted(BalloonTooltip* balloon, QImage* shown)
    {
        return processEventsUntil([&] {
            *shown = x.grab(balloon->geometry());
            QRgb body = shown->pixel(120, 3);
            return qRed(body) > 0xf0 && qGreen(body) > 0xf0 && qBlue(body) > 0xf0;
        });
    }

    // A join panel opened with the window at the right edge; its balloon, shown, or none.
    BalloonTooltip* openJoinPanel(BalloonPanel** opened = nullptr, const QString& text = SHORT_TEXT)
    {
        BalloonPanel* panel = add(SPARE_PANEL, "join_session", SettingsKeys::SHOW_JOIN_SESSION, text);
        if (opened)
            *opened = panel;
        if (!showAt(1030, 300))
            return nullptr;
        panel->toolButton()->click();
        BalloonTooltip* balloon = panel->form()->balloon();
        return balloon && shownAtItsPlace(balloon) ? balloon : nullptr;
    }

    std::vector<QWidget*> shown() const { return {filter->balloons().begin(), filter->balloons().end()}; }
};

template <class Case>
std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

enum Top { FROM_POINTER, AT_AREA_TOP, AT_AREA_BOTTOM };

struct PlacementCase {
    const char* name;
    int windowX, windowY;
    bool pointerLeft;
    int x;  // the balloon's left edge
    Top top;
};

class BalloonTooltipPlacement : public testing::TestWithParam<PlacementCase> {};

// The panel's widget sits below the 44-pixel control bar, 250 wide and 170 high, so the middle of
// its left edge is at (window x, window y + 129). The balloon shows with the window at the right
// edge, then follows it to the case's place.
TEST_P(BalloonTooltipPlacement, pointsAtTheOwnersEdgeFromBesideTheWindow)
{
    REQUIRE_UI(uiDisplay());
    const PlacementCase& c = GetParam();
    BalloonRig rig;
    BalloonPanel* panel = nullptr;
    BalloonTooltip* balloon = rig.openJoinPanel(&panel, LONG_TEXT);
    ASSERT_NE(balloon, nullptr);
    const int h = balloon->height();
    ASSERT_GT(h - 26, BAR + FULL / 2) << "the text no longer reaches above the top";
    ASSERT_TRUE(rig.moveTo(c.windowX, c.windowY));
    ASSERT_TRUE(rig.shownAtItsPlace(balloon));
    const QPoint p(c.windowX, c.windowY + BAR + FULL / 2);
    ASSERT_EQ(panel->form()->mapToGlobal(QPoint(0, FULL / 2)), p);

    EXPECT_EQ(balloon->pointerOnLeft(), c.pointerLeft);
    EXPECT_EQ(balloon->x(), c.x);
    EXPECT_EQ(balloon->width(), 245);
    switch (c.top) {
    case FROM_POINTER: EXPECT_EQ(balloon->y(), p.y() - (h - 26)); break;
    case AT_AREA_TOP: EXPECT_EQ(balloon->y(), 0); break;
    case AT_AREA_BOTTOM: EXPECT_EQ(balloon->y() + h - 1, 1023); break;
    }
    // The tip aims at the owner's middle wherever the body had to go.
    EXPECT_EQ(balloon->y() + balloon->pointerLine(), p.y());
    const QPoint tip = c.pointerLeft ? QPoint(0, balloon->pointerLine()) : QPoint(244, balloon->pointerLine());
    EXPECT_TRUE(balloon->outline().contains(tip));
    EXPECT_EQ(balloon->mapToGlobal(tip).x(), c.pointerLeft ? p.x() + 250 : p.x() - 2);
    EXPECT_EQ(rig.shown(), std::vector<QWidget*>{balloon});
    QImage shown;
    EXPECT_TRUE(rig.painted(balloon, &shown));
    EXPECT_NE(saveScreenGrab("placement"), "");
}

INSTANTIATE_TEST_SUITE_P(
    WindowPositions, BalloonTooltipPlacement,
    testing::Values(PlacementCase{"rightEdge", 1030, 300, false, 784, FROM_POINTER},
                    PlacementCase{"justRoomOnTheLeft", 246, 300, false, 0, FROM_POINTER},
                    PlacementCase{"onePixelShortOnTheLeft", 245, 300, true, 495, FROM_POINTER},
                    PlacementCase{"leftEdge", 0, 300, true, 250, FROM_POINTER},
                    PlacementCase{"nearTheTop", 1030, 0, false, 784, AT_AREA_TOP},
                    PlacementCase{"nearTheTopAtTheLeft", 0, 0, true, 250, AT_AREA_TOP},
                    PlacementCase{"nearTheBottom", 1030, 880, false, 784, AT_AREA_BOTTOM},
                    PlacementCase{"nearTheBottomAtTheLeft", 0, 880, true, 250, AT_AREA_BOTTOM}),
    caseName<PlacementCase>);

struct SwitchCase {
    const char* name;
    const char* key;  // the owner's key
    int helpBalloons;  // APPLICATION_SETTINGS/SHOW_HELP_BALLOONS: -1 absent, else the value
    int flag;  // BALLOON_TOOLTIPS/SHOW_JOIN_SESSION: -1 absent, else the value
    bool shows;
};

class BalloonTooltipSwitches : public testing::TestWithParam<SwitchCase> {};

TEST_P(BalloonTooltipSwitches, letTheBalloonShowOnlyWhenBothAllowIt)
{
    REQUIRE_UI(uiDisplay());
    const SwitchCase& c = GetParam();
    BalloonRig rig;
    if (c.helpBalloons >= 0)
        rig.store->writeBool(SettingsKeys::SHOW_HELP_BALLOONS, c.helpBalloons != 0);
    if (c.flag >= 0)
        rig.store->writeBalloonFlag(SettingsKeys::SHOW_JOIN_SESSION, c.flag != 0);
    BalloonPanel* panel = rig.add(SPARE_PANEL, "join_session", c.key);
    ASSERT_TRUE(rig.showAt(1030, 300));
    panel->toolButton()->click();
    BalloonTooltip* balloon = panel->form()->balloon();
    ASSERT_TRUE(panel->form()->isVisible());
    if (c.shows) {
        EXPECT_TRUE(rig.shownAtItsPlace(balloon));
    }
    QApplication::processEvents();
    EXPECT_EQ(balloon->isVisible(), c.shows);
    EXPECT_EQ(rig.shown().size(), c.shows ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BalloonTooltipSwitches,
    testing::Values(SwitchCase{"bothAbsent", "SHOW_JOIN_SESSION", -1, -1, true},
                    SwitchCase{"bothOn", "SHOW_JOIN_SESSION", 1, 1, true},
                    SwitchCase{"keyOff", "SHOW_JOIN_SESSION", 1, 0, false},
                    SwitchCase{"helpBalloonsOff", "SHOW_JOIN_SESSION", 0, 1, false},
                    SwitchCase{"helpBalloonsOffKeyAbsent", "SHOW_JOIN_SESSION", 0, -1, false},
                    SwitchCase{"noKey", "", 1, 1, false}),
    caseName<SwitchCase>);

TEST(BalloonTooltip, unticking_storesTheKeyAndTheBalloonNeverComesBack)
{
    REQUIRE_UI(uiDisplay());
    BalloonRig rig;
    BalloonPanel* panel = nullptr;
    BalloonTooltip* balloon = rig.openJoinPanel(&panel);
    ASSERT_NE(balloon, nullptr);
    auto* box = balloon->findChild<QCheckBox*>("m_chkbShow");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(box->text(), "Show this balloon help tip.");
    // Its pictures come from the compiled-in resources.
    EXPECT_FALSE(balloon->findChild<QLabel*>("m_lblIcon")->pixmap().isNull());
    EXPECT_FALSE(balloon->findChild<QPushButton*>("m_btnClose")->icon().isNull());

    // Ticking writes nothing back.
    balloon->onChkbShowClicked(true);
    EXPECT_TRUE(balloon->isVisible());
    EXPECT_EQ(ConfigurationManager(QString::fromStdString(rig.dir.path())).readBalloonFlag(SettingsKeys::SHOW_JOIN_SESSION, true),
              true);

    box->click();
    EXPECT_FALSE(balloon->isVisible());
    EXPECT_TRUE(rig.shown().empty());
    // Another store on the same file sees the key, so it holds across runs.
    EXPECT_EQ(ConfigurationManager(QString::fromStdString(rig.dir.path())).readBalloonFlag(SettingsKeys::SHOW_JOIN_SESSION, true),
              false);

    panel->close();
    panel->toolButton()->click();
    ASSERT_TRUE(panel->form()->isVisible());
    QApplication::processEvents();
    EXPECT_FALSE(balloon->isVisible());
    EXPECT_FALSE(balloon->shouldShow());
}

TEST(BalloonTooltip, theCloseButtonHidesItUntilItsWidgetIsInsertedAgain)
{
    REQUIRE_UI(uiDisplay());
    BalloonRig rig;
    BalloonPanel* panel = nullptr;
    BalloonTooltip* balloon = rig.openJoinPanel(&panel);
    ASSERT_NE(balloon, nullptr);
    balloon->findChild<QPushButton*>("m_btnClose")->click();
    EXPECT_FALSE(balloon->isVisible());
    EXPECT_TRUE(rig.shown().empty());
    // Rolling up hides it; unrolling does not offer it, closing and opening does.
    panel->toolButton()->click();
    EXPECT_TRUE(panel->isRolledUp());
    panel->toolButton()->click();
    EXPECT_FALSE(balloon->isVisible());
    panel->close();
    panel->toolButton()->click();
    EXPECT_TRUE(rig.shownAtItsPlace(balloon));
    panel->toolButton()->click();
    EXPECT_FALSE(balloon->isVisible());
    EXPECT_TRUE(rig.shown().empty());
}

TEST(BalloonTooltip, followsTheMainWindowAndItsOutlineIsBuiltAfresh)
{
    REQUIRE_UI(uiDisplay());
    BalloonRig rig;
    BalloonPanel* panel = nullptr;
    BalloonTooltip* balloon = rig.openJoinPanel(&panel);
    ASSERT_NE(balloon, nullptr);
    const QList<QPoint> first = balloon->outline();
    const QPoint start = balloon->pos();

    ASSERT_TRUE(rig.moveTo(700, 200));
    EXPECT_EQ(balloon->pos(), start + QPoint(-330, -100));
    EXPECT_TRUE(rig.shownAtItsPlace(balloon));
    ASSERT_TRUE(rig.moveTo(100, 200));
    EXPECT_TRUE(balloon->pointerOnLeft());
    EXPECT_EQ(balloon->pos(), QPoint(350, start.y() - 100));
    EXPECT_TRUE(rig.shownAtItsPlace(balloon));
    ASSERT_TRUE(rig.moveTo(1030, 300));
    EXPECT_EQ(balloon->pos(), start);
    EXPECT_FALSE(balloon->pointerOnLeft());
    EXPECT_EQ(balloon->outline(), first);
}

TEST(BalloonTooltip, theMainWindowHidesEveryShownBalloon)
{
    REQUIRE_UI(uiDisplay(false, true));
    BalloonRig rig;
    BalloonPanel* join = rig.add(SPARE_PANEL, "join_session", SettingsKeys::SHOW_JOIN_SESSION);
    BalloonPanel* files = rig.add(FILE_TRANSFER_PANEL, "file_transfer", SettingsKeys::SHOW_FILE_TRANSFER);
    rig.window->mode = 0;
    ASSERT_TRUE(rig.showAt(1030, 100));
    join->toolButton()->click();
    ASSERT_TRUE(rig.shownAtItsPlace(join->form()->balloon()));
    rig.window->mode = 1;
    // Inserting a widget hides the balloons shown before and offers its own.
    files->toolButton()->click();
    ASSERT_TRUE(rig.shownAtItsPlace(files->form()->balloon()));
    EXPECT_FALSE(join->form()->balloon()->isVisible());
    join->form()->balloon()->showBalloon();
    ASSERT_TRUE(rig.shownAtItsPlace(join->form()->balloon()));
    EXPECT_EQ(rig.shown(), (std::vector<QWidget*>{files->form()->balloon(), join->form()->balloon()}));

    rig.window->hideWindow();
    EXPECT_FALSE(join->form()->balloon()->isVisible());
    EXPECT_FALSE(files->form()->balloon()->isVisible());
    EXPECT_TRUE(rig.shown().empty());
}

// A modal chooser over the place of the balloon: the balloon, a tooltip window that the window
// manager keeps on top, leaves the screen while the chooser shows, a balloon offered meanwhile
// waits too, and both come back beside their panels once the chooser has gone.
TEST(BalloonTooltip, staysOffTheScreenWhileAModalDialogShows)
{
    REQUIRE_UI(uiDisplay());
    BalloonRig rig;
    BalloonPanel* files = rig.add(FILE_TRANSFER_PANEL, "file_transfer", SettingsKeys::SHOW_FILE_TRANSFER);
    BalloonPanel* join = nullptr;
    BalloonTooltip* balloon = rig.openJoinPanel(&join);
    ASSERT_NE(balloon, nullptr);
    // Opening a panel hides the balloons shown before: the file panel's is hidden, the join one's shown.
    files->toolButton()->click();
    BalloonTooltip* later = files->form()->balloon();
    ASSERT_TRUE(rig.shownAtItsPlace(later));
    later->hide();
    balloon->showBalloon();
    ASSERT_TRUE(rig.shownAtItsPlace(balloon));
    const QRect place = balloon->geometry();

    QFileDialog chooser(nullptr, "Browse for folder");
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly);
    chooser.setGeometry(place.x() - 120, place.y() + 20, 500, 360);
    bool checked = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!chooser.isVisible() || !chooser.windowHandle() || !chooser.windowHandle()->isExposed() || checked)
            return;
        checked = true;
        EXPECT_FALSE(balloon->isVisible());
        EXPECT_TRUE(rig.shown().empty());
        later->showBalloon();
        EXPECT_FALSE(later->isVisible()) << "offered while the chooser shows";
        for (const XSession::TopLevel& top : rig.x.viewableTopLevels())
            for (BalloonTooltip* b : {balloon, later})
                EXPECT_NE(top.window, b->windowHandle()->winId()) << "a balloon is still on the screen";
        rig.x.grab(chooser.frameGeometry().united(place)).save(
            QString::fromStdString(TestEnvironment::artefactFolder()) + "/balloon-under-modal-chooser.png");
        chooser.reject();
    });
    timer.start(20);
    chooser.exec();
    timer.stop();
    ASSERT_TRUE(checked);
    EXPECT_TRUE(rig.shownAtItsPlace(balloon));
    EXPECT_TRUE(rig.shownAtItsPlace(later));
    EXPECT_EQ(place, balloon->geometry());

    // A balloon whose panel closed while the dialog showed stays away.
    QMessageBox box(QMessageBox::Information, "Orvane", "Closing the panel meanwhile", QMessageBox::Ok);
    QTimer::singleShot(0, &box, [&] {
        files->close();
        box.accept();
    });
    box.exec();
    EXPECT_TRUE(rig.shownAtItsPlace(balloon));
    EXPECT_FALSE(later->isVisible());
}

TEST(BalloonEventFilter, keepsTheShownBalloonsInShowOrderAndHideAllEmptiesIt)
{
    REQUIRE_UI(uiDisplay());
    BalloonEventFilter filter;
    QWidget a, b;
    a.installEventFilter(&filter);
    b.installEventFilter(&filter);
    QShowEvent show;
    QHideEvent hide;
    // A show that Qt sends twice, as a window manager's map may, stands twice; one hide clears both.
    filter.eventFilter(&a, &show);
    filter.eventFilter(&b, &show);
    filter.eventFilter(&a, &show);
    EXPECT_EQ(filter.balloons(), (QList<QWidget*>{&a, &b, &a}));
    EXPECT_FALSE(filter.eventFilter(&a, &hide));
    EXPECT_EQ(filter.balloons(), QList<QWidget*>{&b});
    a.show();
    b.show();
    EXPECT_EQ(filter.balloons(), (QList<QWidget*>{&b, &a, &b}));
    filter.hideAll();
    EXPECT_TRUE(filter.balloons().isEmpty());
    EXPECT_FALSE(a.isVisible());
    EXPECT_FALSE(b.isVisible());
}

TEST(BalloonTooltip, anOwnerDeletedWhileItShowsLeavesNoEntry)
{
    REQUIRE_UI(uiDisplay());
    BalloonRig rig;
    BalloonPanel* panel = nullptr;
    ASSERT_NE(rig.openJoinPanel(&panel), nullptr);
    delete panel->form();
    EXPECT_TRUE(rig.shown().empty());
    // Both walk the list.
    ASSERT_TRUE(rig.moveTo(900, 300));
    rig.window->hideWindow();
}

// The controller deletes its filter before the main window goes.
TEST(BalloonTooltip, theFilterDeletedFirstLeavesNoAnnouncement)
{
    REQUIRE_UI(uiDisplay());
    BalloonRig rig;
    BalloonTooltip* balloon = rig.openJoinPanel();
    ASSERT_NE(balloon, nullptr);
    rig.filter.reset();
    EXPECT_EQ(BalloonEventFilter::instance(), nullptr);
    ASSERT_TRUE(rig.moveTo(900, 300));
    balloon->hide();
    balloon->showBalloon();
    rig.window->hideWindow();
    EXPECT_TRUE(balloon->isVisible());
}

TEST(BalloonTooltip, withoutFilterOrStoreNothingShowsAndTheWindowGoesOn)
{
    REQUIRE_UI(uiDisplay());
    BalloonRig rig;
    BalloonEventFilter::setInstance(nullptr);
    BalloonTooltip::setSettingsStore(nullptr);
    BalloonPanel* panel = rig.add(SPARE_PANEL, "join_session", SettingsKeys::SHOW_JOIN_SESSION);
    ASSERT_TRUE(rig.showAt(1030, 300));
    panel->toolButton()->click();
    EXPECT_FALSE(panel->form()->balloon()->isVisible());
    ASSERT_TRUE(rig.moveTo(900, 300));
    rig.window->hideWindow();
}

class BalloonTooltipMask : public testing::TestWithParam<bool> {};

// Without a compositing manager the corners outside the outline must not show; with one the
// translucent window needs no mask. The test owns the manager's selection itself.
TEST_P(BalloonTooltipMask, isSetOnlyWithoutACompositingManager)
{
    REQUIRE_UI(uiDisplay());
    const bool compositor = GetParam();
    BalloonRig rig;
    BalloonPanel* panel = rig.add(SPARE_PANEL, "join_session", SettingsKeys::SHOW_JOIN_SESSION);
    ASSERT_TRUE(rig.showAt(1030, 300));
    Display* d = rig.x.display();
    Atom selection = XInternAtom(d, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(d))).c_str(), False);
    Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, selection, compositor ? owner : None, CurrentTime);
    XSync(d, False);
    panel->toolButton()->click();
    BalloonTooltip* balloon = panel->form()->balloon();
    ASSERT_TRUE(rig.shownAtItsPlace(balloon));
    const QRegion mask = balloon->mask();
    // The X server shows the body either way; only the mask cuts the corner off.
    QImage shown;
    EXPECT_TRUE(rig.painted(balloon, &shown)) << std::hex << shown.pixel(120, 3);
    EXPECT_NE(saveScreenGrab(compositor ? "balloon-unmasked" : "balloon"), "");
    if (compositor) {
        EXPECT_TRUE(mask.isEmpty());
    } else {
        EXPECT_FALSE(mask.contains(QPoint(0, 0)));
        EXPECT_FALSE(mask.contains(QPoint(244, 5)));
        EXPECT_TRUE(mask.contains(QPoint(120, balloon->height() / 2)));
        EXPECT_TRUE(mask.contains(QPoint(240, balloon->pointerLine())));
        EXPECT_EQ(shown.pixel(0, 0), rig.x.grab(QRect(0, 1023, 1, 1)).pixel(0, 0)) << "the root shows through";
    }
    XSetSelectionOwner(d, selection, None, CurrentTime);
    XDestroyWindow(d, owner);
    XSync(d, False);
}

INSTANTIATE_TEST_SUITE_P(CompositingManager, BalloonTooltipMask, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "running" : "absent"; });

}  // namespace
