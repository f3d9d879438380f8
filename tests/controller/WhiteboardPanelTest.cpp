// The whiteboard panel in the running controller: who may open it, the grants and withdrawals of
// the drawing right (events 118, 119), incoming objects (120) and the rebuild on a role change.
#include "ClientApplication.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/ControllerEvent.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/panels/ParticipantList.h"
#include "whiteboard/HighlightToolbar.h"
#include "whiteboard/LayeredWindow.h"
#include "whiteboard/ObjectWire.h"
#include "whiteboard/WhiteboardPanel.h"

#include "tests/harness/GuiTest.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// A main window holding only a whiteboard panel, in a session whose settings allow it.
class WhiteboardPanelTest : public ::testing::Test {
protected:
    // Puts a window of its own in the controller's place for the main window and starts as a
    // viewer with both whiteboard features on. The drawing right is not given here, so tests that
    // need it grant it themselves.
    void SetUp() override
    {
        dlv = &clientApplication().controller();
        before = static_cast<MainWindow*>(dlv->mainWindow());
        window.reset(new MainWindow);
        panel = new WhiteboardPanel;
        window->panelList().append(panel);
        dlv->setMainWindow(window.get());
        dlv->sessionSettings().presenterFeatures().setWhiteboard(true);
        dlv->sessionSettings().userFeatures().setWhiteboard(true);
        clientApplication().setSessionMode(VIEWING);
        dlv->setRolesForTests(false, true);
    }
    // The controller gets its former window back before the test window is destroyed; the other
    // way round it would hold a dangling pointer in between.
    void TearDown() override
    {
        dlv->setRolesForTests(false, false);
        clientApplication().setSessionMode(NO_SESSION);
        dlv->setMainWindow(before);
        window.reset();
        // No event loop runs at this point, so deletions put off with deleteLater are carried out
        // by hand before the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ParticipantList::instance()->clear();
    }

    // The sender's id travels beside the bytes, not in them, so a test can send the same object in
    // the name of two participants.
    void sendObject(int sender, const std::string& bytes)
    {
        handleBytesNow(EVENT_WHITEBOARD_OBJECT, bytes, sender);
    }

    Dlv* dlv = nullptr;
    MainWindow* before = nullptr;
    std::unique_ptr<MainWindow> window;
    // Handed to the window's panel list; the tests do not delete it.
    WhiteboardPanel* panel = nullptr;
};

// The fields up to drawingAllowed are the input of a case, and allowed is the expected answer. A
// case that is not the presenter is run as a viewer.
struct AllowedCase {
    const char* name;
    int mode;
    bool presenterFeature;
    bool userFeature;
    bool presenter;
    bool drawingAllowed;
    bool allowed;
};

void PrintTo(const AllowedCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each case runs the base SetUp first, and the test body then overrides the mode, features and
// roles set there.
class WhiteboardPanelAllowed : public WhiteboardPanelTest, public ::testing::WithParamInterface<AllowedCase> {};

TEST_P(WhiteboardPanelAllowed, followsSessionFeaturesAndTheRight)
{
    const AllowedCase& c = GetParam();
    clientApplication().setSessionMode(c.mode);
    dlv->sessionSettings().presenterFeatures().setWhiteboard(c.presenterFeature);
    dlv->sessionSettings().userFeatures().setWhiteboard(c.userFeature);
    dlv->setRolesForTests(c.presenter, !c.presenter);
    panel->setDrawingAllowed(c.drawingAllowed);
    EXPECT_EQ(c.allowed, panel->isAllowed());
    EXPECT_EQ(c.allowed, panel->isEnabled());
}

// The refusing rows differ from an allowed one in what they are about: noSession has all features
// and rights yet is refused for its mode, and the two viewer rows differ only in the drawing
// right. The presenter row is allowed without that right, which shows that it matters to viewers
// alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhiteboardPanelAllowed,
    ::testing::Values(AllowedCase{"noSession", NO_SESSION, true, true, true, true, false},
                      AllowedCase{"presenter", PRESENTING, true, true, true, false, true},
                      AllowedCase{"presenterFeatureOff", PRESENTING, false, true, true, true, false},
                      AllowedCase{"userFeatureOff", VIEWING, true, false, false, true, false},
                      AllowedCase{"viewerWithoutRight", VIEWING, true, true, false, false, false},
                      AllowedCase{"viewerWithRight", VIEWING, true, true, false, true, true}),
    [](const ::testing::TestParamInfo<AllowedCase>& info) { return std::string(info.param.name); });

TEST_F(WhiteboardPanelTest, namesAndIcons)
{
    EXPECT_EQ(WHITEBOARD_PANEL, panel->panelId());
    // The number is checked beside the constant, so a renumbering fails here even though the line
    // above would still pass.
    EXPECT_EQ(15, (int)panel->panelId());
    EXPECT_EQ("whiteboard", panel->panelName());
    EXPECT_EQ("Whiteboard", panel->title());
    EXPECT_EQ("whiteboard toolbutton", panel->toolButton()->property("class").toString());
    QPixmap active, normal;
    panel->activeIcon(active);
    panel->icon(normal);
    EXPECT_FALSE(active.isNull());
    EXPECT_FALSE(normal.isNull());
    // There is no widget until createWidget is called, so users of the panel must be ready for
    // null.
    EXPECT_EQ(nullptr, panel->widget());
}

TEST_F(WhiteboardPanelTest, grantBlinksThreeSecondsAndMarksTheWidgetForReset)
{
    // The widget has to exist before the grant, since the reset flag checked below is kept on it.
    panel->createWidget(window->centralWidget());
    ASSERT_NE(nullptr, panel->whiteboardWidget());
    EXPECT_FALSE(panel->isAllowed());
    handleNow(EVENT_DRAWING_ALLOWED);
    EXPECT_TRUE(panel->drawingAllowed());
    EXPECT_TRUE(panel->isAllowed());
    EXPECT_TRUE(panel->whiteboardWidget()->resetFlag());
    // The blinking is stepped by direct calls with no event loop in between, so its length is
    // counted in steps and the test does not wait three seconds.
    BlinkingManager& blinking = dlv->blinkingManager();
    ASSERT_TRUE(blinking.isBlinking(panel->toolButton()));
    // 3000 ms in the manager's own steps; it stops on the step after the last one.
    for (int step = 0; step < 3000 / BlinkingManager::TICK_MS; ++step)
        blinking.tick();
    EXPECT_TRUE(blinking.isBlinking(panel->toolButton()));
    blinking.tick();
    EXPECT_FALSE(blinking.isBlinking(panel->toolButton()));

    // Granted again to restart the blinking: a withdrawal must stop it at once and not leave it to
    // run out.
    handleNow(EVENT_DRAWING_ALLOWED);
    handleNow(EVENT_DRAWING_REVOKED);
    EXPECT_FALSE(panel->drawingAllowed());
    EXPECT_FALSE(blinking.isBlinking(panel->toolButton()));
    EXPECT_FALSE(panel->isAllowed());
}

// The strings are built with an explicit length of 4 because they start with zero bytes; without
// it they would end at the first one and be empty.
TEST_F(WhiteboardPanelTest, eventsWithoutPanelOrWidgetLoseNothing)
{
    // No widget yet: the handler frees the copy.
    sendObject(9, std::string("\0\0\0\x0d", 4));
    handleNow(EVENT_WHITEBOARD_POINTER_ACK);
    // Without a main window the handlers have no panel to reach. The grant sent now is dropped,
    // not kept for later, which is why the panel still has no right once the window is back.
    dlv->setMainWindow(nullptr);
    handleNow(EVENT_DRAWING_ALLOWED);
    sendObject(9, std::string("\0\0\0\x0d", 4));
    dlv->setMainWindow(window.get());
    EXPECT_FALSE(panel->drawingAllowed());
}

TEST_F(WhiteboardPanelTest, objectsReachThePresenterLayerOnlyFromGrantedSenders)
{
    clientApplication().setSessionMode(PRESENTING);
    dlv->setRolesForTests(true, false);
    // Both participants carry the same whiteboard ability, so only the choice made in the
    // toolbar's menu can set 7 apart from 8.
    for (int id : {7, 8}) {
        auto* entry = new ParticipantInfo(id, QString("P%1").arg(id));
        entry->canMultiUserWhiteboard = true;
        ParticipantList::instance()->add(entry);
    }
    panel->createWidget(window->centralWidget());
    HighlightToolbar* toolbar = panel->whiteboardWidget()->toolbar();
    // The actions carry the participant's id as their data. Triggering the one for 7 is the
    // presenter's grant; 8 is left alone.
    for (QAction* action : toolbar->participantsMenu()->actions())
        if (!action->isSeparator() && action->data().toInt() == 7)
            action->trigger();
    // Ten numbers of four bytes each, high byte first, make an object of 40 bytes. The size is
    // passed to append because the bytes contain zeros.
    std::string line;
    for (int v : {1, 10, 10, 300, 10, 5, 0, 0, 255, 255}) {
        ByteArray w = writeUInt32BE(v);
        line.append(w.data(), (size_t)w.size());
    }
    LayeredWindow* layer = panel->whiteboardWidget()->layer();
    // Counts the pixels in row 10, from x 0 to 399, that are not fully transparent. It takes a
    // fresh copy of the layer at each call, so it can be used before and after an object.
    auto painted = [&] {
        QImage image;
        layer->copyLayer(image);
        int n = 0;
        for (int x = 0; x < 400; ++x)
            n += qAlpha(image.pixel(x, 10)) != 0;
        return n;
    };
    // The sender without the grant goes first, while the layer is still empty; after the line from
    // 7 its pixels could no longer be told apart.
    sendObject(8, line);
    EXPECT_EQ(0, painted());
    sendObject(7, line);
    EXPECT_GT(painted(), 0);
}

// isAllowed after a role change must not pull the widget from under its callers: the rebuild
// waits for the event loop.
TEST_F(WhiteboardPanelTest, roleChangeRebuildsTheWidgetLater)
{
    panel->setDrawingAllowed(true);
    panel->createWidget(window->centralWidget());
    // A QPointer turns null when the widget is destroyed, so the test can watch for the deletion
    // without touching freed memory.
    QPointer<WhiteboardWidget> old = panel->whiteboardWidget();
    ASSERT_FALSE(old->isPresenter());
    clientApplication().setSessionMode(PRESENTING);
    dlv->setRolesForTests(true, false);
    // No events are processed inside this loop, so a widget replaced directly by isAllowed would
    // show up here as a changed pointer. Asking several times must not change that.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(panel->isAllowed());
        EXPECT_EQ(old.data(), panel->whiteboardWidget());
        EXPECT_FALSE(old->layer()->isPresenterMode());
    }
    // The old widget becoming null shows that the postponed rebuild has run; only then are the new
    // widget and its role checked.
    ASSERT_TRUE(processEventsUntil([&] { return old.isNull(); }));
    ASSERT_NE(nullptr, panel->whiteboardWidget());
    EXPECT_TRUE(panel->whiteboardWidget()->isPresenter());
    EXPECT_TRUE(panel->whiteboardWidget()->resetFlag());
    EXPECT_TRUE(panel->builtForPresenter());
    EXPECT_EQ(panel->whiteboardWidget()->toolbar(), panel->widget());
}

// The close button of the old widget's toolbar may be what closes the panel.
TEST_F(WhiteboardPanelTest, closeFromTheOldToolbarAfterARoleChange)
{
    panel->setDrawingAllowed(true);
    panel->createWidget(window->centralWidget());
    QPointer<WhiteboardWidget> old = panel->whiteboardWidget();
    dlv->setRolesForTests(true, false);
    // The old toolbar is the sender of this signal and is still on the call stack while the panel
    // rebuilds for the new role. It must therefore outlive the emit, and goes only when the
    // deferred deletions are delivered below.
    emit old->toolbar()->btnCloseClicked();
    EXPECT_TRUE(panel->whiteboardWidget()->isPresenter());
    EXPECT_FALSE(old.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

} // namespace

namespace {

// The opening that builds the widget shows the layer with the free hand: strokes reach the layer,
// not the window below it. Later openings reuse the widget through the button.
TEST_F(WhiteboardPanelTest, firstOpeningShowsTheLayerReadyToDraw)
{
    // Both roles go through the same steps, each with a panel that has no widget yet, so that open
    // has to build it.
    for (bool presenter : {false, true}) {
        SCOPED_TRACE(presenter ? "presenter" : "viewer");
        clientApplication().setSessionMode(presenter ? PRESENTING : VIEWING);
        dlv->setRolesForTests(presenter, !presenter);
        panel->setDrawingAllowed(true);
        ASSERT_EQ(nullptr, panel->whiteboardWidget());
        panel->open();
        ASSERT_TRUE(panel->isOpen());
        ASSERT_NE(nullptr, panel->whiteboardWidget());
        LayeredWindow* layer = panel->whiteboardWidget()->layer();
        EXPECT_TRUE(layer->isVisible());
        EXPECT_EQ(ToolFreeHand, layer->tool());
        panel->close();
        EXPECT_FALSE(layer->isVisible());
        // This opening finds the widget already built and must bring back the visible layer and
        // the free hand as the first one did.
        panel->open();
        EXPECT_TRUE(layer->isVisible());
        EXPECT_EQ(ToolFreeHand, layer->tool());
        panel->close();
        // The next role builds its own widget from scratch.
        panel = new WhiteboardPanel;
        // The new panel takes the old one's place in the window, and pending deletions are carried
        // out before the next role starts. The check for a null widget at the top of the loop
        // relies on this fresh panel.
        window->panelList().replace(panel);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
