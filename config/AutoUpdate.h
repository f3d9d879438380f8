// The update check: once per program run (the controller's Dlv::checkForUpdates) and whenever the
// user presses the settings panel's check-for-updates button, the update manifest is asked of the
// web service; when it offers a newer version the user is asked to upgrade, which opens the
// manifest's web page in the desktop's browser. A mandatory update that is declined ends the
// program.
//
// GUI thread only: the manifest reply and failures arrive through CommThread::dispatchResponse
// (the controller's requesters forward onUpdateManifest and onUpdateCheckFailed here). Calls out
// go through IConfigHost: the program's version, the check button, the main window, quitting.
//
// Safety: the manifest comes from the network. Its "web" address is opened only when it is an
// http or https URL with a host (anything else is logged and not opened), and nothing here
// downloads or runs a package (DownloadUpdatesThread stores one and never runs it).
#pragma once

#include "base/XMLItem.h"

#include <QObject>
#include <QString>

class CommThread;
class QWidget;

// The content of one manifest; whoever receives one by pointer owns it.
struct UpdateInfo {
    bool mandatory = false;
    QString version;
    QString url;
    QString web;
    QString localFile;
};

class AutoUpdate : public QObject {
    Q_OBJECT
public:
    AutoUpdate(CommThread& requests, QObject* parent = nullptr);
    ~AutoUpdate() override;

    // Queues the manifest request (request type 40).
    void checkForUpdates();
    void onManifestReply(const XMLItem& manifest);
    // Any failure of the manifest request: the check button is usable again, nothing is shown.
    void onManifestFailed();
    // Asks the user to upgrade; takes the record.
    void promptUpdate(UpdateInfo* info);
    void showNoUpdate();

    // The five children, a missing one as empty text; "mandatory" is "yes", "true" or "1" in
    // any case.
    static UpdateInfo* readManifest(const XMLItem& manifest);
    // Whether offered is a newer version than own: both dotted lists of decimal numbers,
    // compared number by number, a missing number counting as 0 (4.10 is newer than 4.5, 4.5
    // equals 4.5.0). Empty texts, empty parts and parts that are not all digits are never newer.
    static bool isNewerVersion(const QString& offered, const QString& own);
    // An http or https URL with a host: the only addresses handed to the desktop's browser.
    static bool isWebAddress(const QString& address);

    // Owned; null in this system (no part creates the update dialog).
    QWidget* updateDialog = nullptr;
    bool userInitiated = false;

public slots:
    void onDlgDestroyed();

private:
    CommThread& m_requests;
};
