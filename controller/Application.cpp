/*
 * Brings the GUI up in a fixed order, keeps the session mode in step with the main window, and
 * carries clipboard text to and from the peer. Outgoing text goes from the clipboard's changed
 * signal through clipboardReceiver, which picks one participant, to the presenter's or the
 * viewer's communicator. Incoming text is stored under m_clipboardLock on the session thread and
 * applied by a queued slot on the GUI thread. The flag m_applyingReceivedText keeps received text
 * from being sent straight back.
 */
#include "controller/Application.h"

#include "controller/StartUpText.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/panels/ParticipantList.h"

#include "config/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QIcon>

#include <cstring>

using namespace SettingsKeys;

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

Application::~Application()
{
    // The notices captured the raw window pointer in init, so they are withdrawn before the window
    // is deleted; a participant change would otherwise reach a dead window.
    ParticipantList::instance()->setNotices(nullptr, nullptr);
    delete m_mainWindow;
    m_mainWindow = nullptr;
    // m_controller is a member and is destroyed after this body, so it must not keep the deleted
    // window's address.
    m_controller.setMainWindow(nullptr);
}

Application* Application::instance()
{
    return qobject_cast<Application*>(QCoreApplication::instance());
}

bool Application::init()
{
    QIcon icon;
    for (const char* name : {":/images/tray/dlv_icon.png", ":/images/icon_32x32.png", ":/images/orvane_48x48.png",
                             ":/images/orvane_128x128.png"})
        icon.addFile(QLatin1String(name));
    setWindowIcon(icon);
    m_mainWindow = new MainWindow();
    // Must precede m_controller.init, which puts the waiting dialog on this window's central
    // widget and looks up panels through it.
    m_controller.setMainWindow(m_mainWindow);
    m_mainWindow->createPanels();
    MainWindow* window = m_mainWindow;
    ParticipantList::instance()->setNotices(
        [window](ParticipantInfo* entry) { window->panelList().notifyParticipantAdded(entry); },
        [window](ParticipantInfo* entry) { window->panelList().notifyParticipantRemoved(entry); });

    QDir::setCurrent(QDir(QCoreApplication::applicationDirPath()).absolutePath());

    QByteArray resource;
    QFile sheet(QStringLiteral(":/Dlv.qtcss"));
    if (sheet.open(QIODevice::ReadOnly))
        resource = sheet.readAll();
    setStyleSheet(StartUpText::styleSheet(resource));

    m_controller.init();

    m_mainWindow->setAlwaysOnTop(m_controller.configurationManager().readBool(PANEL_ALWAYS_ONTOP, true));
    // With -asp the window stays hidden, but the tray icon that m_controller.init has just shown
    // is there to reach the program.
    if (arguments().contains(QStringLiteral("-asp")))
        m_mainWindow->hide();
    else
        m_mainWindow->show();

    // Direct, so that a change signalled during onClipboardData's own writes arrives while
    // m_applyingReceivedText is still set; a queued call would come after it is cleared.
    connect(clipboard(), &QClipboard::changed, this, &Application::onClipboardChanged, Qt::DirectConnection);
    // Queued, because the signal is emitted on the session thread and the clipboard belongs to the
    // GUI thread.
    connect(this, &Application::clipboardDataReceived, this, &Application::onClipboardData, Qt::QueuedConnection);
    return true;
}

void Application::setCurrentSessionMode(int mode)
{
    if (Application* app = instance())
        app->setSessionMode(mode);
}

void Application::setSessionMode(int mode)
{
    // Setting the same mode again skips the panel notice and the minimize mode, yet the action
    // buttons below are refreshed either way.
    if (mode != m_sessionMode) {
        m_sessionMode = mode;
        if (m_mainWindow) {
            m_mainWindow->panelList().notifyStateChanged();
            m_mainWindow->setMinimizeMode(mode == PRESENTING || mode == VIEWING);
        }
    }
    if (m_mainWindow)
        m_mainWindow->updateActionButtons();
}

int Application::clipboardReceiver(int sessionState, bool presenterRole, int remoteControlHolder, bool viewerRole,
                                   bool viewerHasControl, int presenterId)
{
    if (sessionState != CS_RELAY && sessionState != CS_LEAVING_SESSION)
        return 0;
    // The presenter role is tested first. In CS_RELAY a presenter whose control holder is 7 gets
    // 7, and with holder 0 gets 0, which means send nothing.
    if (presenterRole)
        return remoteControlHolder;
    if (viewerRole && viewerHasControl)
        return presenterId;
    return 0;
}

void Application::onClipboardChanged(QClipboard::Mode mode)
{
    if (mode != QClipboard::Clipboard || m_applyingReceivedText)
        return;
    Dlv& dlv = m_controller;
    SessionCommunicator& session = dlv.sessionCommunicator();
    // The presenter is the one the participant list marks; until that list exists the session
    // layer's own record of the presenter stands in.
    const int receiver =
        clipboardReceiver(session.state(), dlv.isPresenterRole(),
                          dlv.providerCommunicator().controlChannel.remoteControlHolder(), dlv.isViewerRole(),
                          dlv.viewerCommunicator().isRemoteControlActive(), session.presenterId.load());
    if (receiver == 0)
        return;
    const String payload = toHexUnicode(clipboard()->text(QClipboard::Clipboard));
    if (dlv.isPresenterRole())
        dlv.providerCommunicator().sendExtendedControl(CLIPBOARD_SUBTYPE, receiver, payload.c_str(), payload.length());
    else
        dlv.viewerCommunicator().sendExtendedControl(CLIPBOARD_SUBTYPE, receiver, payload.c_str(), payload.length());
}

void Application::receiveClipboardText(const String& payload)
{
    if (payload.length() == 0)
        return;
    {
        std::lock_guard<std::mutex> guard(m_clipboardLock);
        // Lengths are compared first, so memcmp stays inside both buffers.
        if (m_receivedClipboardText.length() == payload.length()
            && memcmp(m_receivedClipboardText.c_str(), payload.c_str(), (size_t)payload.length()) == 0)
            return;
        m_receivedClipboardText = String(payload.c_str(), payload.length());
    }
    emit clipboardDataReceived();
}

void Application::onClipboardData()
{
    QString text;
    {
        std::lock_guard<std::mutex> guard(m_clipboardLock);
        text = fromHexUnicode(m_receivedClipboardText);
    }
    QClipboard* board = clipboard();
    // If two payloads arrive before this slot runs, the first call applies the newer one and the
    // second call ends here.
    if (board->text(QClipboard::Clipboard) == text)
        return;
    // Neither the emptied clipboard nor the peer's own text goes back to the peer.
    m_applyingReceivedText = true;
    board->clear(QClipboard::Clipboard);
    board->setText(text, QClipboard::Clipboard);
    m_applyingReceivedText = false;
}

void Application::browseRecordingFolder(QString& folder)
{
    folder = QFileDialog::getExistingDirectory(nullptr, tr("Browse for folder"), folder,
                                               QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled chooser keeps the folder stored before.
    if (folder.isEmpty())
        return;
    ConfigurationManager& store = m_controller.configurationManager();
    store.setRecorderFolder(folder);
    store.writeString(RECORDER_FOLDER, folder);
}
