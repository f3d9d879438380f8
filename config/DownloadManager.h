// The account's company logo and welcome-screen picture, kept as files in the data directory:
// fetched through the web-service request thread when missing, deleted when their address
// changes; and the waiting-lounge pictures that the lounge dialog has asked for.
//
// GUI thread only. The controller calls loadSettings at start-up, and the three address setters
// and downloadMissingFiles each time the account features have loaded (applyAccountBranding);
// its requesters forward download replies (tags of DownloadTag) to onDownloadFinished and
// failures to onDownloadFailed. Calls out go through IConfigHost (the company-logo panel, the
// lounge dialog).
//
// Files: each picture is the reply body as received. A new one replaces the old by rename only
// once the whole body has arrived, so a cut or failed download keeps the old picture. The file
// names come from the settings or the default names, never from an address; a stored path that
// is not directly in the data directory is neither written nor deleted (the default is used).
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class CommThread;
class ConfigurationManager;

enum DownloadTag {
    DOWNLOAD_WAITING_LOUNGE = 0,
    DOWNLOAD_WELCOME_SCREEN = 1,
    DOWNLOAD_COMPANY_LOGO = 2,
};

class DownloadManager : public QObject {
    Q_OBJECT
public:
    static const char WELCOME_SCREEN_FILE_NAME[];
    static const char COMPANY_LOGO_FILE_NAME[];

    DownloadManager(CommThread& requests, ConfigurationManager& store, QObject* parent = nullptr);

    void loadSettings();
    void setWaitingLoungeUrl(const QString& address);
    void setWelcomeScreenUrl(const QString& address);
    void setCompanyLogoUrl(const QString& address);
    void downloadMissingFiles();
    void onDownloadFinished(int64_t tag, const char* data, int length);
    void onDownloadFailed();

    QString welcomeScreenFile;
    QString companyLogoFile;
    QString waitingLoungeUrl;
    QString welcomeScreenUrl;
    QString companyLogoUrl;
    QString cacheDirectory;

signals:
    void companyLogoReady();

private:
    // The stored path when it names a file directly in the data directory, else empty.
    QString cachePath(const QString& stored, const QString& key) const;
    void forgetOnChange(const QString& key, QString& lastAddress, const QString& file, const QString& address);
    static void save(const QString& path, const char* data, int length);

    CommThread& m_requests;
    ConfigurationManager& m_store;
};

// The welcome-screen time the account's address carries: the decimal number after the last ":"
// that follows the first "?" (a text that is no number gives 0). False, and seconds untouched,
// without a "?" or without a ":" after it.
bool welcomeTimeFromAddress(const QString& address, int& seconds);

// Dlv::applyAccountBranding: stores WELCOME_SCREEN_TIME_TO_SHOW from the welcome-screen address
// of the store's account features, hands the three addresses to the manager and starts the
// missing downloads. GUI thread.
void applyAccountBranding(ConfigurationManager& store, DownloadManager& downloads);
