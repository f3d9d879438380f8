/*
 * Keeps two branding pictures on disk in step with the addresses the account supplies.
 * loadSettings must run first, because it sets the folder and file paths that the address setters
 * delete from and downloadMissingFiles fills in. The setters drop a picture whose address has
 * changed, and downloadMissingFiles then requests whatever is absent. Replies come back through
 * onDownloadFinished, where the tag given with the request selects the target file. Paths and
 * addresses are also written to the store, so a later run can compare against them.
 */
#include "DownloadManager.h"

#include "CommThread.h"
#include "ConfigurationManager.h"
#include "IConfigHost.h"
#include "base/ReplacementFile.h"
#include "SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace SettingsKeys;

const char DownloadManager::WELCOME_SCREEN_FILE_NAME[] = "welcomescreen.bin";
const char DownloadManager::COMPANY_LOGO_FILE_NAME[] = "companylogo.bin";

DownloadManager::DownloadManager(CommThread& requests, ConfigurationManager& store, QObject* parent)
    : QObject(parent), m_requests(requests), m_store(store)
{
}

void DownloadManager::loadSettings()
{
    cacheDirectory = m_store.applicationDirectory();
    // Default file names are appended to this by plain concatenation, so it needs the trailing
    // slash; an empty directory stays empty.
    if (!cacheDirectory.isEmpty() && !cacheDirectory.endsWith(QLatin1Char('/')))
        cacheDirectory += QLatin1Char('/');
    // An empty result here is what makes downloadMissingFiles choose the default name.
    welcomeScreenFile = cachePath(m_store.readString(WELCOME_SCREEN_IMAGE_FILE, QString()), WELCOME_SCREEN_IMAGE_FILE);
    companyLogoFile = cachePath(m_store.readString(PFN_COMPANY_LOGO, QString()), PFN_COMPANY_LOGO);
}

// With data directory /d, "/d/a.bin" is accepted, while "/d/sub/a.bin", "/x/a.bin" and a relative
// "a.bin" are refused and logged. canonicalPath is empty for a folder that does not exist, so then
// every non-empty path is refused.
QString DownloadManager::cachePath(const QString& stored, const QString& key) const
{
    if (stored.isEmpty())
        return stored;
    QFileInfo file(stored);
    const QString directory = QDir(cacheDirectory).canonicalPath();
    const QString name = file.fileName();
    // Compared folder to folder, so neither "../" nor a linked folder leads out.
    if (!cacheDirectory.isEmpty() && file.isAbsolute() && !directory.isEmpty() && name != QLatin1String(".") &&
        name != QLatin1String("..") && !name.isEmpty() && QDir(file.absolutePath()).canonicalPath() == directory)
        return QDir(directory).filePath(name);
    IConfigHost::instance().log(QStringLiteral("DownloadManager: ") + key +
                                QStringLiteral(" names a file outside the data directory; the default is used"));
    return QString();
}

void DownloadManager::forgetOnChange(const QString& key, QString& lastAddress, const QString& file,
                                     const QString& address)
{
    // The previous address comes from the store rather than the member, so a change made between
    // two runs is noticed. With "a" stored, a new "b" or an empty address removes the file and "a"
    // keeps it; with nothing stored, a non-empty address keeps it too.
    lastAddress = m_store.readString(key, QString());
    if (!file.isEmpty() && (address.isEmpty() || (!lastAddress.isEmpty() && address != lastAddress)))
        QFile::remove(file);
    lastAddress = address;
    m_store.writeString(key, address);
}

void DownloadManager::setWelcomeScreenUrl(const QString& address)
{
    forgetOnChange(URL_WELCOME_SCREEN, welcomeScreenUrl, welcomeScreenFile, address);
}

void DownloadManager::setCompanyLogoUrl(const QString& address)
{
    forgetOnChange(URL_COMPANY_LOGO, companyLogoUrl, companyLogoFile, address);
    IConfigHost& host = IConfigHost::instance();
    // Without an address there is no logo to show, so a panel still open is closed as well.
    if (address.isEmpty() && host.isPanelOpen(IConfigHost::PANEL_COMPANY_LOGO))
        host.closePanel(IConfigHost::PANEL_COMPANY_LOGO);
}

void DownloadManager::setWaitingLoungeUrl(const QString& address)
{
    waitingLoungeUrl = m_store.readString(URL_WAITING_LOUNGE, QString());
    waitingLoungeUrl = address;
    m_store.writeString(URL_WAITING_LOUNGE, address);
}

void DownloadManager::downloadMissingFiles()
{
    // Both paths must be settled before the existence checks below, and are stored so that the
    // next loadSettings finds them.
    if (welcomeScreenFile.isEmpty()) {
        welcomeScreenFile = cacheDirectory + WELCOME_SCREEN_FILE_NAME;
        m_store.writeString(WELCOME_SCREEN_IMAGE_FILE, welcomeScreenFile);
    }
    if (companyLogoFile.isEmpty()) {
        companyLogoFile = cacheDirectory + COMPANY_LOGO_FILE_NAME;
        m_store.writeString(PFN_COMPANY_LOGO, companyLogoFile);
    }
    if (!QFileInfo::exists(welcomeScreenFile) && !welcomeScreenUrl.isEmpty())
        m_requests.downloadFile(toCString(welcomeScreenUrl), DOWNLOAD_WELCOME_SCREEN);
    // The signal also goes out when there is no address, so a receiver cannot assume that the logo
    // file exists.
    if (QFileInfo::exists(companyLogoFile) || companyLogoUrl.isEmpty())
        emit companyLogoReady();
    else
        m_requests.downloadFile(toCString(companyLogoUrl), DOWNLOAD_COMPANY_LOGO);
}

void DownloadManager::save(const QString& path, const char* data, int length)
{
    if (path.isEmpty())
        return;
    // A failed write is only logged; callers get no result.
    if (!ReplacementFile::replace(path, data, length))
        IConfigHost::instance().log(QStringLiteral("DownloadManager: cannot store ") + path);
}

void DownloadManager::onDownloadFinished(int64_t tag, const char* data, int length)
{
    // An empty reply leaves the picture already on disk in place.
    if (length <= 0 || !data)
        return;
    IConfigHost& host = IConfigHost::instance();
    switch (tag) {
    case DOWNLOAD_WELCOME_SCREEN:
        save(welcomeScreenFile, data, length);
        m_store.writeString(WELCOME_SCREEN_IMAGE_FILE, welcomeScreenFile);
        return;
    case DOWNLOAD_COMPANY_LOGO:
        save(companyLogoFile, data, length);
        m_store.writeString(PFN_COMPANY_LOGO, companyLogoFile);
        emit companyLogoReady();
        return;
    case DOWNLOAD_WAITING_LOUNGE: {
        // The path is asked for when the reply arrives, not when the download was requested; an
        // empty one drops the picture.
        const QString path = host.loungePicturePath();
        if (path.isEmpty())
            return;
        save(path, data, length);
        host.showLoungePicture();
        return;
    }
    default:
        return;
    }
}

// Nothing needs undoing: no file was touched, and while one is missing the next
// downloadMissingFiles call requests it again.
void DownloadManager::onDownloadFailed() {}

bool welcomeTimeFromAddress(const QString& address, int& seconds)
{
    const int question = address.indexOf(QLatin1Char('?'));
    if (question < 0)
        return false;
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    if (colon < question)
        return false;
    seconds = address.mid(colon + 1).toInt();
    return true;
}

void applyAccountBranding(ConfigurationManager& store, DownloadManager& downloads)
{
    const AccountFeatures& features = store.accountFeatures;
    const QString welcome = features.value(AccountFeatures::AllowWelcomeScreenCustomization);
    int seconds = 0;
    // An address without a time leaves the stored number of seconds as it was.
    if (welcomeTimeFromAddress(welcome, seconds))
        store.writeInt(WELCOME_SCREEN_TIME_TO_SHOW, seconds);
    downloads.setWaitingLoungeUrl(features.value(AccountFeatures::AllowWaitingLoungeImage));
    downloads.setWelcomeScreenUrl(welcome);
    downloads.setCompanyLogoUrl(features.value(AccountFeatures::AllowCompanyLogoCustomization));
    // Must come last: it relies on the addresses just set and on the setters having removed
    // outdated files.
    downloads.downloadMissingFiles();
}
