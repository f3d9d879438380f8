// The client's application object: owns the controller and the main window, keeps the
// program-wide session mode and shares the clipboard's text between the presenter and the one
// participant who holds remote control. GUI thread, except receiveClipboardText.
#pragma once

#include "controller/Dlv.h"

#include "base/String.h"

#include <QApplication>
#include <QClipboard>

#include <mutex>

class MainWindow;

enum SessionMode { NO_SESSION = 0, PRESENTING = 1, VIEWING = 2 };

class Application : public QApplication {
    Q_OBJECT
public:
    // Module sub-type of clipboard text.
    static constexpr int CLIPBOARD_SUBTYPE = 20;

    Application(int& argc, char** argv);
    ~Application() override;

    static Application* instance();
    bool init();
    MainWindow* mainWindow() const { return m_mainWindow; }
    Dlv& controller() { return m_controller; }
    int sessionMode() const { return m_sessionMode; }
    void setSessionMode(int mode);
    // The running application's, where there is one.
    static void setCurrentSessionMode(int mode);

    // Session communicator thread (the listeners): a received clipboard payload, hex-Unicode.
    // Empty payloads and one equal to the last received are ignored; otherwise it is kept and
    // clipboardDataReceived() is emitted (queued to onClipboardData).
    void receiveClipboardText(const String& payload);
    // The directory chooser, starting at folder; a chosen folder is stored as the recording folder,
    // a cancel (folder empty) stores nothing.
    void browseRecordingFolder(QString& folder);

    // Who gets the own clipboard: the participant id, or 0 for nobody. Only in a session (state
    // 1 or 6); the presenter sends to the holder of remote control, a viewer holding remote
    // control sends to the presenter.
    static int clipboardReceiver(int sessionState, bool presenterRole, int remoteControlHolder, bool viewerRole,
                                 bool viewerHasControl, int presenterId);

signals:
    void clipboardDataReceived();

private slots:
    void onClipboardChanged(QClipboard::Mode mode);
    void onClipboardData();

private:
    int m_sessionMode = NO_SESSION;
    MainWindow* m_mainWindow = nullptr;
    Dlv m_controller;
    // Written on the session thread, read on the GUI thread.
    std::mutex m_clipboardLock;
    String m_receivedClipboardText;
    // GUI thread: set while onClipboardData writes the system clipboard.
    bool m_applyingReceivedText = false;
};
