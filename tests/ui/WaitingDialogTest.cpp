// The busy overlay over a real main window on a private display: when it shows and hides (the
// one-second delay let elapse at once through its timer), where it stands and how it follows the
// window, the tray menus and toolbar it switches, waits opened and closed on worker threads, and
// its painted frame as the X server shows it.
#include "tests/ui/UiTest.h"

#include "tests/harness/XSession.h"

#include "ui/mainwindow/WaitingDialog.h"

#include <QLabel>
#include <QMovie>
#include <QThread>
#include <QToolBar>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int BAR = 44;
// The panel makes the window 165 high: 165 - 42 is odd, so the vertical half is rounded.
constexpr int PANEL = 121;
// Long enough never to elapse by itself while a test runs.
constexpr int NEVER_MS = 3600 * 1000;

struct Rig {
    std::unique_ptr<TestMainWindow> window = std::make_unique<TestMainWindow>();
    std::atomic<int> waits{0};
    WaitingDialog* overlay = nullptr;
    // The tray menus the overlay installed, in order, and whether each came on the GUI thread.
    std::vector<std::string> menus;
    bool menusOnGuiThread = true;
    XSession x;

    Rig()
    {
        window->createPanels();
        auto* panel = new TestPanel(START_SESSION_PANEL, "start_session", PANEL);
        window->panelList().append(panel);
        window->panelList().append(new TestPanel(SPARE_PANEL, "join_session", 80));
        window->updateActionButtons();
        window->show();
        panel->open();
        overlay = new WaitingDialog(window->centralWidget());
        overlay->setDisplayDelay(NEVER_MS);
        WaitingDialog::setInstance(overlay);
        WaitingDialog::setWaitingCount(&waits);
        auto record = [this](const char* menu) {
            menus.push_back(menu);
            menusOnGuiThread = menusOnGuiThread && QThread::currentThread() == qApp->thread();
        };
        overlay->setTrayMenuHooks([record] { record("waiting"); }, [record] { record("current"); });
    }
    ~Rig()
    {
        WaitingDialog::setWaitingCount(nullptr);
        WaitingDialog::setInstance(nullptr);
    }

    bool up()
    {
        return x.open(guiDisplay().name()) && x.findWindow("Orvane") != 0 &&
               processEventsUntil([&] { return window->height() == BAR + PANEL; });
    }

    void deliver() { QCoreApplication::sendPostedEvents(overlay, QEvent::MetaCall); }

    // The pending second passes now; nothing happens when none is pending.
    void elapse()
    {
        QTimer* timer = overlay->displayTimer();
        if (!timer->isActive())
            return;
        timer->start(0);
        processEventsUntil([&] { return !timer->isActive(); });
    }

    QRect expectedOverlay() const
    {
        QRect area = window->geometry();
        return QRect(area.x() + (area.width() - 180) / 2, area.y() + (area.height() - 42) / 2, 180, 42);
    }

    // Cover over the window and overlay in its middle, as Qt and the X server see them.
    bool placed()
    {
        return processEventsUntil([&] {
            return overlay->geometry() == expectedOverlay() && overlay->cover()->geometry() == window->geometry() &&
                   x.geometry(overlay->winId()) == expectedOverlay() &&
                   x.geometry(overlay->cover()->winId()) == window->geometry();
        });
    }

    bool toolbarEnabled() const
    {
        for (QAction* action : window->toolbar()->actions())
            if (!action->isEnabled())
                return false;
        return true;
    }

    std::string text() const { return overlay->findChild<QLabel*>("m_lblText")->text().toStdString(); }
};

enum Op { SHOW, HIDE, ENTER, LEAVE, ELAPSE, HIDE_MAIN, SHOW_MAIN, SHOWN, HIDDEN };

struct Step {
    Op op;
    const char* text = "";  // SHOW and ENTER: the wait's text; SHOWN: the text shown
};

struct TimingCase {
    const char* name;
    std::vector<Step> steps;
    const char* menus;  // the tray menus installed, in order
    bool toolbarEnabled;
};

void PrintTo(const TimingCase& c, std::ostream* out)
{
    *out << c.name;
}

class WaitingDialogTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(WaitingDialogTiming, showsOnlyWaitsLongerThanTheDelayWhileTheMainWindowIsVisible)
{
    REQUIRE_UI(uiDisplay());
    const TimingCase& c = GetParam();
    Rig rig;
    ASSERT_TRUE(rig.up());
    std::vector<std::unique_ptr<WaitingDialogPrivate>> waits;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        switch (s.op) {
        case SHOW: rig.overlay->setTextAndShow(s.text); break;
        case HIDE: emit rig.overlay->hideWaitingDialog(); break;
        case ENTER: waits.push_back(std::make_unique<WaitingDialogPrivate>(s.text)); break;
        case LEAVE: waits.erase(waits.begin()); break;
        case ELAPSE: rig.elapse(); break;
        case HIDE_MAIN: rig.window->hide(); break;
        case SHOW_MAIN: rig.window->show(); break;
        case SHOWN:
            EXPECT_TRUE(rig.overlay->isVisible());
            EXPECT_TRUE(rig.overlay->cover()->isVisible());
            EXPECT_EQ(rig.text(), s.text);
            EXPECT_TRUE(rig.placed());
            EXPECT_FALSE(rig.toolbarEnabled());
            break;
        case HIDDEN:
            EXPECT_FALSE(rig.overlay->isVisible());
            EXPECT_FALSE(rig.overlay->cover()->isVisible());
            break;
        }
        rig.deliver();
    }
    std::string menus;
    for (const std::string& m : rig.menus)
        menus += (menus.empty() ? "" : ",") + m;
    EXPECT_EQ(menus, c.menus);
    EXPECT_TRUE(rig.menusOnGuiThread);
    EXPECT_EQ(rig.toolbarEnabled(), c.toolbarEnabled);
    EXPECT_EQ(rig.waits.load(), int(waits.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitingDialogTiming,
    testing::Values(
        TimingCase{"hideBeforeTheDelayShowsNothing",
                   {{SHOW, "Processing..."}, {HIDE}, {ELAPSE}, {HIDDEN}},
                   "current",
                   true},
        TimingCase{"longerWaitShowsCoverAndOverlay",
                   {{SHOW, "Processing..."}, {HIDDEN}, {ELAPSE}, {SHOWN, "Processing..."}, {HIDE}, {HIDDEN}},
                   "current",
                   true},
        TimingCase{"emptyTextKeepsTheLast",
                   {{SHOW, "Exiting..."}, {ELAPSE}, {SHOW, ""}, {ELAPSE}, {SHOWN, "Exiting..."}},
                   "",
                   false},
        TimingCase{"firstTextIsTheFormsOwn", {{SHOW, ""}, {ELAPSE}, {SHOWN, "Testing connection..."}}, "", false},
        TimingCase{"hiddenMainWindowSkipsAPendingShow",
                   {{SHOW, "Processing..."}, {HIDE_MAIN}, {ELAPSE}, {HIDDEN}},
                   "",
                   false},
        TimingCase{"showAfterAHideWaitsItsOwnSecond",
                   {{SHOW, "Processing..."}, {HIDE}, {SHOW, "Processing..."}, {HIDDEN}, {ELAPSE}, {SHOWN, "Processing..."}},
                   "current",
                   false},
        TimingCase{"waitSwitchesToTheWaitingMenuAndBack",
                   {{ENTER, "Processing..."}, {ELAPSE}, {SHOWN, "Processing..."}, {LEAVE}, {HIDDEN}},
                   "waiting,current",
                   true},
        // The first of two overlapping waits to end leaves the overlay and the waiting menu to the second.
        TimingCase{"overlappingWaitsLastUntilTheLastEnds",
                   {{ENTER, "Processing..."},
                    {ENTER, "Testing connection..."},
                    {ELAPSE},
                    {LEAVE},
                    {SHOWN, "Testing connection..."},
                    {LEAVE},
                    {HIDDEN}},
                   "waiting,waiting,current",
                   true},
        TimingCase{"mainWindowShownDuringAWaitShowsItAgain",
                   {{ENTER, "Processing..."},
                    {ELAPSE},
                    {HIDE_MAIN},
                    {HIDE},
                    {HIDDEN},
                    {SHOW_MAIN},
                    {ELAPSE},
                    {SHOWN, "Processing..."}},
                   "waiting,waiting",
                   false},
        TimingCase{"mainWindowShownWithoutAWaitShowsNothing",
                   {{SHOW, "Processing..."}, {HIDE}, {HIDE_MAIN}, {SHOW_MAIN}, {ELAPSE}, {HIDDEN}},
                   "current",
                   true}),
    [](const testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

TEST(WaitingDialog, waitsTheDisplayDelayOfOneSecond)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    rig.overlay->setDisplayDelay(WaitingDialog::DISPLAY_DELAY_MS);
    rig.overlay->setTextAndShow("Processing...");
    rig.deliver();
    EXPECT_TRUE(rig.overlay->displayTimer()->isActive());
    EXPECT_TRUE(rig.overlay->displayTimer()->isSingleShot());
    EXPECT_EQ(rig.overlay->displayTimer()->interval(), 1000);
    emit rig.overlay->hideWaitingDialog();
    rig.deliver();
    EXPECT_FALSE(rig.overlay->displayTimer()->isActive());
}

TEST(WaitingDialog, isBuiltAsTheFormSays)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    WaitingDialog& o = *rig.overlay;
    EXPECT_EQ(o.objectName(), "WaitingDialogClass");
    EXPECT_EQ(o.windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint), Qt::Dialog | Qt::FramelessWindowHint);
    EXPECT_TRUE(o.isWindow());
    EXPECT_EQ(o.windowModality(), Qt::WindowModal);
    EXPECT_EQ(o.size(), QSize(180, 42));
    EXPECT_EQ(o.frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(o.frameShadow(), QFrame::Raised);
    auto* text = o.findChild<QLabel*>("m_lblText");
    auto* image = o.findChild<QLabel*>("m_lblLoadingImage");
    ASSERT_TRUE(text && image);
    EXPECT_EQ(text->geometry(), QRect(40, 12, 140, 20));
    EXPECT_EQ(text->alignment() & (Qt::AlignLeft | Qt::AlignVCenter), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(image->geometry(), QRect(10, 5, 30, 30));
    ASSERT_NE(image->movie(), nullptr);
    EXPECT_EQ(image->movie()->fileName(), ":/images/decoration/loading_animated.gif");
    EXPECT_TRUE(image->movie()->isValid());
    QFrame* cover = o.cover();
    EXPECT_EQ(cover->parentWidget(), rig.window->centralWidget());
    EXPECT_TRUE(cover->isWindow());
    EXPECT_TRUE(cover->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_NEAR(cover->windowOpacity(), 0.5, 1.0 / 255);  // kept in steps of 1/255
    EXPECT_EQ(cover->styleSheet(), "background-color: #000000;");
    EXPECT_EQ(cover->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(o.isVisible());
    EXPECT_FALSE(cover->isVisible());
}

TEST(WaitingDialog, followsTheMainWindowWhenItMoves)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    ASSERT_TRUE(rig.up());
    rig.overlay->setTextAndShow("Processing...");
    rig.deliver();
    rig.elapse();
    ASSERT_TRUE(rig.overlay->isVisible());
    ASSERT_TRUE(rig.placed());
    for (QPoint to : {QPoint(300, 200), QPoint(17, 611), QPoint(901, 3)}) {
        rig.window->move(to);
        EXPECT_TRUE(processEventsUntil([&] { return rig.window->geometry().topLeft() == to; }));
        EXPECT_TRUE(rig.placed()) << to.x() << "," << to.y();
    }
}

TEST(WaitingDialog, framePaintsItsBorderAroundWhite)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    ASSERT_TRUE(rig.up());
    // A desktop behind, so that the screenshot shows the cover over the main window.
    rig.x.show(0, 0, 1280, 1024, XSession::stripes(1280, 1024, 0xd8dde3, 0x6a7480, 7));
    rig.window->move(500, 300);
    rig.window->raise();
    rig.overlay->setTextAndShow("Processing...");
    rig.deliver();
    rig.elapse();
    ASSERT_TRUE(rig.placed());
    const QRgb border = qRgb(80, 105, 138);
    const QRgb white = qRgb(255, 255, 255);
    QImage own = rig.overlay->grab().toImage();
    ASSERT_EQ(own.size(), QSize(180, 42));
    QRect g = rig.overlay->geometry();
    QImage shown;
    // The X server's picture once the overlay has painted its border there.
    EXPECT_TRUE(processEventsUntil([&] {
        shown = rig.x.grab(g);
        return !shown.isNull() && (shown.pixel(0, 0) & 0xffffff) == (border & 0xffffff);
    }));
    for (const QImage* picture : {&own, &shown}) {
        for (QPoint p : {QPoint(0, 0), QPoint(179, 0), QPoint(0, 41), QPoint(179, 41), QPoint(90, 0), QPoint(90, 41),
                         QPoint(0, 20), QPoint(179, 20)})
            EXPECT_EQ(picture->pixel(p) & 0xffffff, border & 0xffffff) << p.x() << "," << p.y();
        for (QPoint p : {QPoint(1, 1), QPoint(178, 40), QPoint(5, 38), QPoint(175, 38), QPoint(120, 3)})
            EXPECT_EQ(picture->pixel(p) & 0xffffff, white & 0xffffff) << p.x() << "," << p.y();
        // The wheel's picture is white where it draws nothing, up to its palette's rounding.
        for (QPoint p : {QPoint(11, 6), QPoint(38, 33)})
            EXPECT_GE(qGray(picture->pixel(p)), 245) << p.x() << "," << p.y();
    }
    EXPECT_NE(saveScreenGrab("busy-overlay"), "");
    EXPECT_NE(saveGrab(rig.overlay, "busy-overlay-box"), "");
}

// Waits opened and closed on worker threads, some also asking through the overlay directly; the
// GUI thread keeps delivering meanwhile and does every widget step itself.
TEST(WaitingDialog, workerThreadsShowAndHideThroughTheGuiThread)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    ASSERT_TRUE(rig.up());
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 200; ++i) {
                if (w == 3) {
                    WaitingDialog::instance()->setTextAndShow(QString("Direct %1").arg(i));
                    emit WaitingDialog::instance()->hideWaitingDialog();
                } else if (w == 2) {
                    setThreadWaitingText(QString("Text %1").arg(i));
                } else {
                    WaitingDialogPrivate wait(QString("Worker %1").arg(w));
                }
            }
            if (w == 2)
                setThreadWaitingText(QString());
            ++finished;
        });
    }
    EXPECT_TRUE(processEventsUntil([&] { return finished.load() == 4; }, 60000));
    for (std::thread& t : workers)
        t.join();
    rig.deliver();
    EXPECT_EQ(rig.waits.load(), 0);
    EXPECT_FALSE(rig.overlay->isVisible());
    EXPECT_TRUE(rig.toolbarEnabled());
    EXPECT_TRUE(rig.menusOnGuiThread);
    ASSERT_FALSE(rig.menus.empty());
    EXPECT_EQ(rig.menus.back(), "current");

    // A wait that comes after them and is shown once its second has passed.
    std::unique_ptr<WaitingDialogPrivate> last;
    std::thread opener([&] { last = std::make_unique<WaitingDialogPrivate>("Processing..."); });
    opener.join();
    rig.deliver();
    rig.elapse();
    EXPECT_TRUE(rig.overlay->isVisible());
    EXPECT_EQ(rig.text(), "Processing...");
    EXPECT_EQ(rig.menus.back(), "waiting");
    std::thread closer([&] { last.reset(); });
    closer.join();
    rig.deliver();
    EXPECT_FALSE(rig.overlay->isVisible());
    EXPECT_EQ(rig.menus.back(), "current");
}

// What the web-service thread reports as busy texts: one wait per thread, a new text replacing the
// old without letting the overlay go, a thread's end closing what it left open.
TEST(WaitingDialog, busyTextsOpenReplaceAndCloseTheThreadsWait)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    ASSERT_TRUE(rig.up());
    auto onWorker = [](auto work) {
        std::thread t(work);
        t.join();
    };
    std::thread worker;
    std::atomic<int> stage{0};
    std::atomic<int> done{0};
    worker = std::thread([&] {
        setThreadWaitingText("Testing connection...");
        done = 1;
        while (stage.load() < 1)
            std::this_thread::yield();
        setThreadWaitingText("Processing...");
        done = 2;
        while (stage.load() < 2)
            std::this_thread::yield();
        // Ends with its wait open.
    });
    ASSERT_TRUE(processEventsUntil([&] { return done.load() == 1; }));
    rig.deliver();
    rig.elapse();
    EXPECT_TRUE(rig.overlay->isVisible());
    EXPECT_EQ(rig.text(), "Testing connection...");
    EXPECT_EQ(rig.waits.load(), 1);
    stage = 1;
    ASSERT_TRUE(processEventsUntil([&] { return done.load() == 2; }));
    rig.deliver();
    EXPECT_TRUE(rig.overlay->isVisible());
    EXPECT_EQ(rig.text(), "Processing...");
    EXPECT_EQ(rig.waits.load(), 1);
    stage = 2;
    worker.join();
    rig.deliver();
    EXPECT_EQ(rig.waits.load(), 0);
    EXPECT_FALSE(rig.overlay->isVisible());
    EXPECT_EQ(rig.menus.back(), "current");
    // An empty text with no wait open changes nothing.
    onWorker([] { setThreadWaitingText(QString()); });
    rig.deliver();
    EXPECT_EQ(rig.waits.load(), 0);
    EXPECT_EQ(std::count(rig.menus.begin(), rig.menus.end(), "current"), 1);
}

// Without a controller's overlay or count a wait does nothing, and the count alone still counts.
TEST(WaitingDialog, waitWithoutAnOverlayOnlyCounts)
{
    std::atomic<int> count{0};
    EXPECT_FALSE(WaitingDialog::isWaiting());
    { WaitingDialogPrivate nothing("Processing..."); }
    WaitingDialog::setWaitingCount(&count);
    {
        WaitingDialogPrivate wait("Processing...");
        EXPECT_EQ(count.load(), 1);
        EXPECT_TRUE(WaitingDialog::isWaiting());
    }
    EXPECT_EQ(count.load(), 0);
    EXPECT_FALSE(WaitingDialog::isWaiting());
    WaitingDialog::setWaitingCount(nullptr);
}

}  // namespace
