// The session toolbar in the real main window: which buttons each role gets from the session's
// features, their looks, and what a click does.
#include "ClientApplication.h"

#include "controller/Application.h"
#include "controller/Dlv.h"

#include "codec/BoxStream.h"
#include "codec/GridDecoder.h"
#include "codec/GridEncoder.h"
#include "screenshare/ViewerDlg.h"
#include "tests/codec/ScreenFixtures.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/TestEnvironment.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/panels/SessionToolbarPanel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QEvent>

#include <memory>

namespace {

// The first three switches go into the user features, the last two into the features of the
// presenter and the viewer. A presenter's recording button needs both userRecording and
// presenterRecording.
struct Features {
    bool pause, lock, userRecording, presenterRecording, viewerRecording;
};

// Runs each test in a main window of its own, put in place of the controller's. The controller,
// its settings and its session state are shared with other tests, so what a test changes there is
// put back at the end.
class SessionToolbar : public testing::Test {
protected:
    void SetUp() override
    {
        before = static_cast<MainWindow*>(dlv().mainWindow());
        window = std::make_unique<MainWindow>();
        window->createPanels();
        // The controller must know the new window before the panel is asked for, as the tests
        // compare that panel with this window's contents.
        dlv().setMainWindow(window.get());
        window->show();
        panel = static_cast<SessionToolbarPanel*>(dlv().panel(SESSION_TOOLBAR_PANEL));
        ASSERT_NE(nullptr, panel);
        // A copy of the whole settings, since the tests write into the controller's own object.
        saved = dlv().sessionSettings();
    }

    void TearDown() override
    {
        Application::instance()->setSessionMode(NO_SESSION);
        dlv().setRolesForTests(false, false);
        dlv().sessionCommunicator().organizer = false;
        dlv().sessionSettings() = saved;
        // The controller gets its former window back before this one is destroyed; the other way
        // round it would hold a pointer to a deleted window for a moment.
        dlv().setMainWindow(before);
        window.reset();
    }

    static Dlv& dlv() { return clientApplication().controller(); }

    // Writes the settings and tells nobody. The toolbar takes them up at the next notification or
    // rebuildToolbar().
    void setFeatures(const Features& f)
    {
        SessionSettings& settings = dlv().sessionSettings();
        settings.userFeatures().setPauseEnabled(f.pause);
        settings.userFeatures().setLockSessionEnabled(f.lock);
        settings.userFeatures().setRecording(f.userRecording);
        settings.presenterFeatures().setRecording(f.presenterRecording);
        settings.viewerFeatures().setRecording(f.viewerRecording);
    }

    // Into a session in the role, as the session mode's change tells every panel.
    void enter(bool viewer, bool organizer = false)
    {
        // Roles and organizer flag come before the mode and the notification, because the panels
        // choose their buttons from them when they are told.
        dlv().setRolesForTests(!viewer, viewer);
        dlv().sessionCommunicator().organizer = organizer;
        Application::instance()->setSessionMode(viewer ? VIEWING : PRESENTING);
        window->panelList().notifyStateChanged();
    }

    // The button ids in toolbar order, read from each action's data. No widget and a widget
    // without buttons both give an empty list, so tests that care about the difference check the
    // widget as well.
    std::vector<int> actionIds() const
    {
        std::vector<int> ids;
        if (SessionToolbarWidget* widget = panel->toolbarWidget())
            for (QAction* action : widget->toolBar().actions())
                ids.push_back(action->data().toInt());
        return ids;
    }

    // An absent button gives an empty text instead of failing, which lets a test check that a
    // button is not there.
    QString tooltipOf(int id) const
    {
        QAction* action = panel->toolbarWidget() ? panel->toolbarWidget()->findAction(id) : nullptr;
        return action ? action->toolTip() : QString();
    }

    MainWindow* before = nullptr;
    std::unique_ptr<MainWindow> window;
    SessionToolbarPanel* panel = nullptr;
    SessionSettings saved;
};

using P = SessionToolbarPanel;

TEST_F(SessionToolbar, offersEachRoleTheButtonsItsFeaturesAllow)
{
    // Zoom is for viewers and pause for presenters, whatever the features say. Lock also goes to a
    // viewer who is the organizer: the last row has it, the plain viewer with the same feature
    // does not.
    struct Case {
        const char* what;
        bool viewer, organizer;
        Features features;
        std::vector<int> ids;
    } cases[] = {
        {"presenter, all on", false, false, {true, true, true, true, true}, {P::PAUSE, P::RECORDING, P::LOCK}},
        {"presenter, all off", false, false, {false, false, false, true, true}, {}},
        {"presenter, no presenter recording", false, false, {true, true, true, false, true}, {P::PAUSE, P::LOCK}},
        {"plain viewer", true, false, {true, true, true, true, true}, {P::ZOOM, P::RECORDING}},
        {"viewer, no viewer recording", true, false, {true, true, true, true, false}, {P::ZOOM}},
        {"organizer who views", true, true, {true, true, true, true, false}, {P::ZOOM, P::LOCK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaving the session between cases makes each entry a real change of mode, even when two
        // cases in a row use the same role.
        Application::instance()->setSessionMode(NO_SESSION);
        setFeatures(c.features);
        enter(c.viewer, c.organizer);
        panel->rebuildToolbar();
        EXPECT_EQ(c.ids, actionIds());
        EXPECT_TRUE(panel->isOpen());
        // Without buttons the panel still counts as open, but its widget must not be among the
        // window's strips, which shows as a negative index. "presenter, all off" is the case that
        // tests this.
        EXPECT_EQ(c.ids.empty(), window->panelWidgetIndex(panel->toolbarWidget()) < 0) << "no empty band";
    }
    EXPECT_EQ(QSize(250, 28), panel->toolbarWidget()->size());
    EXPECT_EQ(QSize(22, 22), panel->toolbarWidget()->toolBar().iconSize());
}

// The looks follow the setters; before any session there is no strip to change.
TEST_F(SessionToolbar, showsTheStateItIsGiven)
{
    panel->setPaused(true);
    panel->setLocked(true);
    EXPECT_EQ(nullptr, panel->toolbarWidget());

    setFeatures({true, true, true, true, true});
    enter(false);
    // Opened twice on purpose: the second call must leave the strip and its looks as the first one
    // made them.
    panel->open();
    panel->open();
    ASSERT_TRUE(processEventsUntil([&] { return panel->toolbarWidget()->isVisible(); }));
    EXPECT_EQ("Pause", tooltipOf(P::PAUSE));
    // These setters change only how the buttons look; nothing is paused, recorded or locked. The
    // language change further down proves it, as the rebuilt strip says "Pause" again.
    panel->setPaused(true);
    panel->setRecording(true);
    panel->setLocked(true);
    EXPECT_EQ("Continue", tooltipOf(P::PAUSE));
    EXPECT_EQ("Stop Recording", tooltipOf(P::RECORDING));
    EXPECT_EQ("Unlock", tooltipOf(P::LOCK));
    // A presenter's strip has no zoom button. The call must cope with that and must not create
    // one.
    panel->setStretchMode(false);
    EXPECT_EQ(QString(), tooltipOf(P::ZOOM));
    window->grab().save(QString::fromStdString(TestEnvironment::artefactFolder()) + "/presenter.png");

    // A language change rebuilds the strip from the controller's state, not from the looks.
    QEvent change(QEvent::LanguageChange);
    // sendEvent() returns only after the event has been handled, so the new texts can be checked
    // without waiting.
    QCoreApplication::sendEvent(window.get(), &change);
    EXPECT_EQ("Pause", tooltipOf(P::PAUSE));
    EXPECT_EQ(dlv().sessionCommunicator().sessionLocked.load() ? "Unlock" : "Lock", tooltipOf(P::LOCK));
    EXPECT_TRUE(panel->isOpen());
}

// Recording allowed in the middle of a session comes with the look of what the recorder does.
TEST_F(SessionToolbar, addsRecordingMidSessionWithTheRecordersRealLook)
{
    setFeatures({true, true, true, false, false});
    enter(false);
    panel->rebuildToolbar();
    ASSERT_EQ((std::vector<int>{P::PAUSE, P::LOCK}), actionIds());
    // "Start Recording" is the right look below only while the recorder is idle.
    ASSERT_FALSE(dlv().sessionRecorder().isRecording());

    dlv().sessionSettings().presenterFeatures().setRecording(true);
    // The notification alone must bring the button, with no rebuildToolbar(), and put it between
    // pause and lock, not at the end.
    window->panelList().notifyStateChanged();
    EXPECT_EQ((std::vector<int>{P::PAUSE, P::RECORDING, P::LOCK}), actionIds());
    EXPECT_EQ("Start Recording", tooltipOf(P::RECORDING));

    // The same path the other way: a feature withdrawn in mid-session takes its button with it.
    dlv().sessionSettings().userFeatures().setPauseEnabled(false);
    window->panelList().notifyStateChanged();
    EXPECT_EQ((std::vector<int>{P::RECORDING, P::LOCK}), actionIds());
}

// A presenter whose account grants no button sees no empty strip; the strip comes with the
// first button the session allows and goes with the last.
TEST_F(SessionToolbar, showsNoEmptyStripAndComesWithItsFirstButton)
{
    // Recording is allowed to both roles but not to the user, and that is enough to keep its
    // button away.
    setFeatures({false, false, false, true, true});
    enter(false);
    // The height without the strip, against which the strip's coming and going is measured.
    const int without = window->contentHeight();
    panel->rebuildToolbar();
    panel->open();
    ASSERT_TRUE(actionIds().empty());
    EXPECT_TRUE(panel->isOpen());
    EXPECT_EQ(-1, window->panelWidgetIndex(panel->toolbarWidget()));
    EXPECT_EQ(without, window->contentHeight());
    // Open is the panel's state and visible is the widget's. They differ here, and the panel has
    // to stay open so that the strip can appear by itself later.
    EXPECT_FALSE(panel->toolbarWidget()->isVisible());
    window->grab().save(QString::fromStdString(TestEnvironment::artefactFolder()) + "/toolbar-empty.png");

    dlv().sessionSettings().userFeatures().setPauseEnabled(true);
    window->panelList().notifyStateChanged();
    EXPECT_EQ((std::vector<int>{P::PAUSE}), actionIds());
    // Right under the control bar, the first strip at the top of the window.
    Panel* controlBar = dlv().panel(CONTROLBAR_PANEL);
    ASSERT_NE(nullptr, controlBar);
    ASSERT_GE(window->panelWidgetIndex(controlBar->widget()), 0);
    EXPECT_EQ(window->panelWidgetIndex(controlBar->widget()) + 1, window->panelWidgetIndex(panel->toolbarWidget()));
    // The window's content grows by exactly the strip's height of 28.
    EXPECT_EQ(without + 28, window->contentHeight());
    ASSERT_TRUE(processEventsUntil([&] { return panel->toolbarWidget()->isVisible(); }));
    window->grab().save(QString::fromStdString(TestEnvironment::artefactFolder()) + "/toolbar-pause.png");

    dlv().sessionSettings().userFeatures().setPauseEnabled(false);
    window->panelList().notifyStateChanged();
    EXPECT_EQ(-1, window->panelWidgetIndex(panel->toolbarWidget()));
    EXPECT_EQ(without, window->contentHeight());
    EXPECT_TRUE(panel->isOpen());
    // Once the panel is closed, a newly allowed button must not bring the strip back; only an open
    // panel follows the features.
    panel->close();
    dlv().sessionSettings().userFeatures().setPauseEnabled(true);
    window->panelList().notifyStateChanged();
    EXPECT_EQ(-1, window->panelWidgetIndex(panel->toolbarWidget())) << "a closed toolbar stays closed";
}

TEST_F(SessionToolbar, locksAndZoomsFromItsButtons)
{
    setFeatures({true, true, true, true, true});
    enter(false);
    panel->rebuildToolbar();
    // The lock state belongs to the shared communicator, so the test works from whichever value it
    // finds. From unlocked the button goes to "Unlock" and then back to "Lock"; two actions leave
    // the state as it was.
    const bool locked = dlv().sessionCommunicator().sessionLocked.load();
    panel->onToolbarAction(P::LOCK);
    EXPECT_EQ(!locked, dlv().sessionCommunicator().sessionLocked.load());
    EXPECT_EQ(locked ? "Lock" : "Unlock", tooltipOf(P::LOCK));
    panel->onToolbarAction(P::LOCK);
    EXPECT_EQ(locked ? "Unlock" : "Lock", tooltipOf(P::LOCK));

    // Changes role in the middle of a session: the notification in enter() has to replace the
    // presenter's buttons with the viewer's.
    enter(true);
    ASSERT_EQ((std::vector<int>{P::ZOOM, P::RECORDING}), actionIds());
    panel->open();
    // The window switches its zoom only while it holds a picture.
    ViewerDlg& viewer = dlv().viewerDlg();
    VideoFrame source;
    screens::makeDesktop(source, 320, 240, 3);
    // A picture takes the way of a received one: it is encoded here and then decoded with the
    // viewer as listener. The sizes given to the encoder, the header and the source must agree.
    GridEncoder encoder;
    encoder.setSize(320, 240);
    encoder.encode(source, 0, 0, 320, 240);
    unsigned char header[6];
    BoxStream::writeScreenHeader({320, 240, 26, 100}, header);
    GridDecoder decoder;
    // Must be set before decode(), as this is how the decoded picture reaches the viewer's window.
    decoder.listener = &viewer;
    viewer.beginFrame();
    decoder.setScreenInfo(header);
    decoder.decode(reinterpret_cast<const unsigned char*>(encoder.output.data()), encoder.output.size());
    const bool stretched = viewer.stretchMode();
    panel->onToolbarAction(P::ZOOM);
    // The button offers the opposite of the present state: if the picture was stretched, the
    // action ends that and the text becomes "Zoom On".
    EXPECT_EQ(!stretched, viewer.stretchMode());
    EXPECT_EQ(stretched ? "Zoom Off" : "Zoom On", tooltipOf(P::ZOOM));
    // The window's own zoom switch reaches the strip too.
    viewer.setStretchMode(stretched, -1, -1);
    // Awaited, unlike after the button's own action: a change made in the viewer's window may
    // reach the strip only once the event loop turns.
    ASSERT_TRUE(processEventsUntil([&] { return tooltipOf(P::ZOOM) == (stretched ? "Zoom On" : "Zoom Off"); }));
    window->grab().save(QString::fromStdString(TestEnvironment::artefactFolder()) + "/viewer.png");
}

} // namespace
