/*
 * Runs the bar of session buttons: pause, recording and lock for a presenter, zoom and recording
 * for a viewer, each as far as the features allow. A state change goes through onStateChanged() to
 * setRole(), which builds a new bar for a new role and then lets updateFeatureActions() add or
 * remove single buttons. The m_...Shown flags record which buttons the bar holds and must change
 * along with it. m_open holds whether the bar is wanted, and placeWidget() turns that into its
 * place in the main window. Clicks come back by action id in onToolbarAction().
 */
#include "ui/panels/SessionToolbarPanel.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"

#include "screenshare/ViewerDlg.h"

#include <QCoreApplication>
#include <QPixmap>

namespace {

QPixmap image(const char* name)
{
    return QPixmap(QStringLiteral(":/images/session_toolbar/") + QLatin1String(name));
}

struct Look {
    const char* offImage;
    const char* onImage;
};

// Off and on looks of pause, recording, lock and zoom, by action id.
const Look kLooks[] = {
    {"pause_on.png", "pause_off.png"},
    {"recorder_off.png", "recorder_on.png"},
    {"lock_off.png", "lock_on.png"},
    {"zoom_off.png", "zoom_on.png"},
};

// A missing Application counts as no session, so callers need no check of their own.
bool inSession()
{
    Application* application = Application::instance();
    const int mode = application ? application->sessionMode() : NO_SESSION;
    return mode == PRESENTING || mode == VIEWING;
}

} // namespace

// Outside a session rebuildToolbar() returns at once, and the first bar then comes from
// onStateChanged().
SessionToolbarPanel::SessionToolbarPanel()
{
    retranslateTexts();
    setupToolButton();
    rebuildToolbar();
}

SessionToolbarPanel::~SessionToolbarPanel()
{
    // The bar goes with the panel instead of waiting for its parent widget. Without a bar this
    // deletes null, which does nothing.
    delete m_widget.data();
}

QString SessionToolbarPanel::title() const
{
    return QCoreApplication::translate("QObject", "Session Toolbar");
}

void SessionToolbarPanel::retranslateTexts()
{
    // The order must follow the Text values that index m_texts. buildActions() translates again,
    // so a new language reaches the buttons with the next build.
    static const char* const texts[TEXT_COUNT] = {"Pause", "Continue", "Start Recording", "Stop Recording",
                                                  "Lock",  "Unlock",   "Zoom On",         "Zoom Off"};
    for (int i = 0; i < TEXT_COUNT; ++i)
        m_texts[i] = QCoreApplication::translate("SessionToolbarPanel", texts[i]);
}

bool SessionToolbarPanel::isAllowed() const
{
    return inSession();
}

// An existing bar is reused, and the parent given then has no effect. The listener is set on each
// call.
IPanelWidget* SessionToolbarPanel::createWidget(QWidget* parent)
{
    if (!m_widget)
        m_widget = new SessionToolbarWidget(parent, this);
    m_widget->setListener(this);
    return m_widget;
}

void SessionToolbarPanel::createToolbarWidget()
{
    MainWindow* window = MainWindow::instance();
    createWidget(window ? window->centralWidget() : nullptr);
    // The bar may already exist and be connected when this runs; the unique connection keeps one
    // zoom change from arriving twice.
    if (Dlv* controller = Dlv::instance())
        connect(&controller->viewerDlg(), &ViewerDlg::zoomChanged, m_widget, &SessionToolbarWidget::onZoomChanged,
                Qt::UniqueConnection);
}

// Call close() first, as setRole() and rebuildToolbar() do: it needs the widget to take it out of
// the window. The pointer is cleared so that createWidget() makes a new bar.
void SessionToolbarPanel::deleteToolbarWidget()
{
    if (!m_widget)
        return;
    m_widget->removeAllActions();
    delete m_widget.data();
    m_widget = nullptr;
}

bool SessionToolbarPanel::recorderRunning() const
{
    Dlv* controller = Dlv::instance();
    return controller && controller->sessionRecorder().isRecording();
}

// Only adds buttons, so it expects a fresh bar, and gives each its off look; the real state has to
// be set afterwards. A role that is neither presenter nor viewer gets no buttons.
void SessionToolbarPanel::buildActions()
{
    Dlv* controller = Dlv::instance();
    if (!controller || !m_widget)
        return;
    retranslateTexts();
    const SessionSettings& settings = controller->sessionSettings();
    const UserFeatures& user = settings.userFeatures();
    if (m_role == PRESENTER) {
        m_pauseShown = user.pauseEnabled();
        if (m_pauseShown)
            m_widget->addAction(image(kLooks[PAUSE].offImage), PAUSE, m_texts[T_PAUSE]);
        m_recordingShown = user.recording() && settings.presenterFeatures().recording();
        if (m_recordingShown)
            m_widget->addAction(image(kLooks[RECORDING].offImage), RECORDING, m_texts[T_START_RECORDING]);
        m_lockShown = user.lockSessionEnabled();
        if (m_lockShown)
            m_widget->addAction(image(kLooks[LOCK].offImage), LOCK, m_texts[T_LOCK]);
    } else if (m_role == VIEWER) {
        m_widget->addAction(image(kLooks[ZOOM].offImage), ZOOM, m_texts[T_ZOOM_ON]);
        m_recordingShown = user.recording() && settings.viewerFeatures().recording();
        if (m_recordingShown)
            m_widget->addAction(image(kLooks[RECORDING].offImage), RECORDING, m_texts[T_START_RECORDING]);
        // Left over from a presenter's bar, a true m_lockShown would make updateFeatureActions()
        // take the lock button for present, and an organizer who is viewing would not get it.
        m_pauseShown = false;
        m_lockShown = false;
    }
}

// Compares what the role and features grant now with the flags and touches only the buttons that
// differ, so the others keep their current look.
void SessionToolbarPanel::updateFeatureActions()
{
    Dlv* controller = Dlv::instance();
    if (!controller || !m_widget)
        return;
    const SessionSettings& settings = controller->sessionSettings();
    const UserFeatures& user = settings.userFeatures();

    // The user's own right to record is not enough: the features of the role he has at the moment
    // must grant it too.
    const bool recording = user.recording()
        && (controller->isViewerRole() ? settings.viewerFeatures().recording()
                                       : settings.presenterFeatures().recording());
    if (recording != m_recordingShown) {
        m_recordingShown = recording;
        if (recording) {
            // With the look of what the recorder does now, not of a recording that may not run.
            const bool running = recorderRunning();
            m_widget->insertAction(image(running ? kLooks[RECORDING].onImage : kLooks[RECORDING].offImage), RECORDING,
                                   m_texts[running ? T_STOP_RECORDING : T_START_RECORDING], LOCK);
        } else {
            m_widget->removeAction(RECORDING);
        }
    }

    const bool pause = controller->isPresenterRole() && user.pauseEnabled();
    if (pause != m_pauseShown) {
        m_pauseShown = pause;
        if (pause)
            m_widget->insertAction(image(kLooks[PAUSE].offImage), PAUSE, m_texts[T_PAUSE], RECORDING);
        else
            m_widget->removeAction(PAUSE);
    }

    const bool organizer = controller->sessionCommunicator().organizer.load();
    // Unlike pause, lock is also granted to an organizer who is viewing. buildActions() gives a
    // viewer no lock button, so his comes from here.
    const bool lock = (organizer || controller->isPresenterRole()) && user.lockSessionEnabled();
    if (lock != m_lockShown) {
        m_lockShown = lock;
        if (lock)
            m_widget->insertAction(image(kLooks[LOCK].offImage), LOCK, m_texts[T_LOCK], LOCK);
        else
            m_widget->removeAction(LOCK);
    }
    // Runs even if nothing changed: the first button brings an open bar into the window, and the
    // loss of the last one takes it out.
    placeWidget();
}

// The same role again only refreshes the buttons. A new role builds a new bar, and as close()
// resets m_open, that bar stays out of the window until open() is called.
void SessionToolbarPanel::setRole(int role)
{
    if (role != m_role) {
        m_role = role;
        close();
        deleteToolbarWidget();
        createToolbarWidget();
        buildActions();
    }
    updateFeatureActions();
}

void SessionToolbarPanel::onStateChanged()
{
    Dlv* controller = Dlv::instance();
    if (!controller || !isAllowed())
        return;
    if (m_role == NO_ROLE)
        createToolbarWidget();
    // Whoever is in a session and not a viewer is treated as presenter.
    setRole(controller->isViewerRole() ? VIEWER : PRESENTER);
}

// Replaces the bar but keeps the role, and unlike setRole() opens the new one and restores its
// state.
void SessionToolbarPanel::rebuildToolbar()
{
    Dlv* controller = Dlv::instance();
    if (!controller || !inSession())
        return;
    close();
    deleteToolbarWidget();
    createToolbarWidget();
    buildActions();
    updateFeatureActions();
    open();
    // The new buttons start with their off looks, so the state is read again from the controller.
    // Without this a paused session would offer "Pause" instead of "Continue".
    if (m_role == PRESENTER) {
        setPaused(controller->providerCommunicator().isPaused());
        setRecording(recorderRunning());
        setLocked(controller->sessionCommunicator().sessionLocked.load());
    } else if (m_role == VIEWER) {
        setStretchMode(controller->viewerDlg().stretchMode());
        setRecording(recorderRunning());
    }
}

void SessionToolbarPanel::open()
{
    if (!MainWindow::instance() || !m_widget)
        return;
    // Set even when the bar has no buttons yet; placeWidget() then shows it once
    // updateFeatureActions() has added one.
    m_open = true;
    placeWidget();
}

void SessionToolbarPanel::placeWidget()
{
    MainWindow* window = MainWindow::instance();
    if (!window || !m_widget)
        return;
    // A session whose features grant none of the buttons gets no empty band over the panels.
    if (m_open && !m_widget->toolBar().actions().isEmpty())
        window->addNotificationWidget(m_widget, true);
    else
        window->removeNotificationWidget(m_widget, true);
}

void SessionToolbarPanel::close()
{
    if (MainWindow* window = MainWindow::instance())
        if (m_widget)
            window->removeNotificationWidget(m_widget, true);
    // Reset even without a window or a bar, so that a later placeWidget() does not bring the bar
    // back.
    m_open = false;
}

void SessionToolbarPanel::show(int id, bool on)
{
    if (!m_widget)
        return;
    // Indexed by action id like kLooks, with entries for pause, recording, lock and zoom only.
    // END_SESSION has none and must not be passed in.
    static const Text offTexts[] = {T_PAUSE, T_START_RECORDING, T_LOCK, T_ZOOM_ON};
    static const Text onTexts[] = {T_CONTINUE, T_STOP_RECORDING, T_UNLOCK, T_ZOOM_OFF};
    m_widget->updateAction(image(on ? kLooks[id].onImage : kLooks[id].offImage), id,
                           m_texts[on ? onTexts[id] : offTexts[id]]);
}

// The text names what the next click does, not the present state: true shows "Continue".
void SessionToolbarPanel::setPaused(bool paused)
{
    show(PAUSE, paused);
}

void SessionToolbarPanel::setRecording(bool recording)
{
    show(RECORDING, recording);
}

void SessionToolbarPanel::setLocked(bool locked)
{
    show(LOCK, locked);
}

// The button's sense is the reverse of the viewer's: a stretched picture is not zoomed, so true
// gives the off look with "Zoom On".
void SessionToolbarPanel::setStretchMode(bool stretched)
{
    show(ZOOM, !stretched);
}

// Recording and zoom redraw their buttons right here. Pause and lock only pass the click on, and
// their looks change through setPaused() and setLocked().
void SessionToolbarPanel::onToolbarAction(int id)
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    switch (id) {
    case PAUSE:
        controller->OnMenuPauseSession();
        break;
    case RECORDING:
        controller->toggleRecording();
        // Asks the recorder again instead of flipping the look, so a toggle that did not take
        // effect leaves the button right.
        setRecording(recorderRunning());
        break;
    case LOCK:
        controller->toggleSessionLock();
        break;
    case ZOOM: {
        ViewerDlg& viewer = controller->viewerDlg();
        const bool stretched = !viewer.stretchMode();
        viewer.setStretchMode(stretched, -1, -1);
        setStretchMode(stretched);
        break;
    }
    case END_SESSION:
        // Without a role there is nothing to leave or end, and the click is ignored.
        if (MainWindow* window = MainWindow::instance(); window && m_role != NO_ROLE)
            window->confirmLeaveOrEnd(m_role == VIEWER);
        break;
    default:
        break;
    }
}
