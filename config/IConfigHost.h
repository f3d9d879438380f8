// What the configuration records and the settings store ask of the controller, the main window,
// its panels and message boxes. The controller implements it and installs it at start-up with
// setInstance, before any worker thread starts; until then (and in a program without a
// controller) a null host answers every call with nothing. Every operation but log is called on
// the GUI thread only; the host pointer itself is not guarded.
#pragma once

#include <QString>

class ProxyInfo;
class QWidget;
struct WebServiceRequest;

class IConfigHost {
public:
    // Panel numbers of the main window that these callers name.
    static constexpr int PANEL_NONE = -1;
    static constexpr int PANEL_PARTICIPANT_LIST = 0;
    static constexpr int PANEL_ACCOUNT_INFORMATION = 2;
    static constexpr int PANEL_JOIN_SESSION = 3;
    static constexpr int PANEL_PROFILE_MANAGER = 4;
    static constexpr int PANEL_START_SESSION = 6;
    static constexpr int PANEL_FILE_TRANSFER = 9;
    static constexpr int PANEL_CHAT = 12;
    static constexpr int PANEL_COMPANY_LOGO = 19;

    // Web-service request types of the profile requests.
    static constexpr int REQUEST_LOAD_PROFILES = 10;
    static constexpr int REQUEST_SAVE_PROFILE = 11;
    static constexpr int REQUEST_DELETE_PROFILE = 12;

    enum MessageIcon { NoIcon, InformationIcon, WarningIcon };
    enum MessageButtons { OkButton, RetryCancelButtons };
    enum MessageAnswer { Ok, Retry, Cancel };

    virtual ~IConfigHost() = default;

    // Makes a panel's tool button blink (nothing when the main window lacks the panel), or stops it.
    virtual void startPanelBlinking(int panelId) = 0;
    virtual void stopPanelBlinking(int panelId) = 0;

    // One line to the connection log; any thread. Never given a secret.
    virtual void log(const QString& line) = 0;
    // The program's own screen name.
    virtual void setOwnScreenName(const QString& name) = 0;
    virtual void updateActionButtons() = 0;
    virtual void notifySettingsChanged() = 0;
    // The account features have been loaded: branding downloads and the welcome-screen time.
    virtual void applyAccountBranding() = 0;
    virtual bool isPanelOpen(int panelId) = 0;
    virtual void openPanel(int panelId) = 0;
    virtual void closeAllPanels() = 0;
    // The outcome of the profile request of the account panel's save: accepted keeps the account;
    // refused (answered: by the service, else unanswered) restores the one before it, and an
    // answered refusal shows "Incorrect username or password." at the panel's next showing.
    virtual void acceptLogin() = 0;
    virtual void refuseLogin(bool answered) = 0;
    // Refills the profile manager's list, when its widget exists.
    virtual void reloadProfileManager() = 0;
    // A modal box with the product name as title, the main window as parent; the answer.
    virtual MessageAnswer askUser(MessageIcon icon, const QString& text, MessageButtons buttons) = 0;
    // Queues a profile request (load, save or delete) on the web-service thread. A save sends the
    // record with that local key (Profile::localKey; 0: the first with the id), whose content is
    // taken at once; its reply comes back with the key.
    virtual void queueProfileRequest(int type, int profileId, int64_t profileKey) = 0;

    // What the web-service request thread asks of the controller. postWebServiceResult is
    // controller event 124: any thread; it queues the request for the GUI thread, which calls
    // CommThread::dispatchResponse with it (the null host frees it unanswered). The next five are
    // called on the request thread: the exiting flag; the running program's account (name and
    // upper-case MD5 digest, both empty when none is set; a save that does not keep the account
    // sets it all the same); whether the default account is in use; the
    // proxy-credentials dialog, blocking until the user answered (an empty user name declines);
    // the working configuration remembered (Dlv::saveProxySettings). setBusyText shows the busy
    // overlay with the text, an empty text hides it. The last two are GUI thread only: the
    // main window's visibility and the connection-failure dialog (true when confirmed).
    virtual void postWebServiceResult(WebServiceRequest* request, int result);
    virtual bool isExiting() { return false; }
    virtual void currentAccount(QString& user, QString& digest)
    {
        user.clear();
        digest.clear();
    }
    virtual bool usesBuiltInAccount() { return true; }
    virtual void requestProxyCredentials(const QString& host, int port, int type, QString& user, QString& password,
                                         QString* domain);
    virtual void saveProxySettings(const ProxyInfo&) {}
    virtual void setBusyText(const QString&) {}
    virtual bool isMainWindowVisible() { return false; }
    virtual bool showConnectionFailureDialog() { return false; }

    // What the update check, the downloads and the welcome screen ask, GUI thread only: the
    // program's version text (Dlv::version); enabling the settings panel's check-for-updates
    // button again; ending the program (QCoreApplication::quit); the main window, parent of the
    // update prompts (null: none); closing a panel when it exists and is open; the path of the
    // picture the waiting-lounge dialog waits for (empty without a dialog or a wait), and letting
    // that dialog show its stored picture (it also clears its waiting mark).
    virtual QString programVersion() { return QStringLiteral("4.5"); }
    virtual void enableUpdateCheckButton() {}
    virtual void quitApplication() {}
    virtual QWidget* mainWindow() { return nullptr; }
    virtual void closePanel(int) {}
    virtual QString loungePicturePath() { return QString(); }
    virtual void showLoungePicture() {}

    // The installed host, or the null host; never null.
    static IConfigHost& instance();
    // Null restores the null host. The caller keeps ownership.
    static void setInstance(IConfigHost* host);
};
