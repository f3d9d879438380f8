/*
 * Keeps the program's settings in an INI file and the account's profiles in memory, and applies
 * web-service answers about profiles to both. The settings accessors build a group path and go
 * through value and setValue, which share one lock; setValue writes through to disk at once when
 * there is a config path. Loading, saving or deleting a profile on the service only queues a
 * request with the host; the answer comes back through onProfileReply with the id and local key of
 * the record it concerns. A list reply replaces the profile list and settles login, features,
 * selection and the panel to open.
 */
#include "ConfigurationManager.h"

#include "DataDirectory.h"
#include "IConfigHost.h"
#include "SettingsKeys.h"
#include "StoredValues.h"

#include "base/IniText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace SettingsKeys;

const char ConfigurationManager::CONFIG_FILE_NAME[] = "config.ini";

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("ConfigurationManager", text);
}

// Counted in QString characters and applied when the name is read, not when it is stored.
const int DISPLAY_NAME_LENGTH = 25;
// A file no one can create, not even root: settings kept in memory only.
const QString NOWHERE = QStringLiteral("/proc/orvane-settings-not-kept.ini");

// Creates the file with mode 0600 unless it exists; QSettings keeps the mode of an existing
// file when it rewrites it.
void createPrivateFile(const QString& path)
{
    // O_EXCL makes the open fail on an existing file, which is then left as it is. A failure for
    // another reason is silent here; setValue learns of it from the status after its sync.
    int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
}

// Finds a free name so that an earlier kept file is not overwritten: config.ini gives
// config.ini.unreadable, then config.ini.unreadable.2, then .3 and so on.
QString asidePath(const QString& path)
{
    QString aside = path + ".unreadable";
    for (int n = 2; QFile::exists(aside); ++n)
        aside = path + ".unreadable." + QString::number(n);
    return aside;
}

} // namespace

// Needs an existing QCoreApplication, since applicationDirPath depends on it.
ConfigurationManager::ConfigurationManager()
    : ConfigurationManager(DataDirectory::resolve(QCoreApplication::applicationDirPath()))
{
}

ConfigurationManager::ConfigurationManager(const QString& dataDirectory)
{
    QCoreApplication::setApplicationName(QCoreApplication::translate("ConfigurationManager", "Orvane"));
    QCoreApplication::setOrganizationName(QCoreApplication::translate("ConfigurationManager", "Delvarosquinta"));
    QString dir = QDir::toNativeSeparators(dataDirectory);
    // One trailing separator goes, because the paths below add their own; the size test keeps a
    // bare "/" from becoming empty and so being taken for a missing directory.
    if (dir.size() > 1 && dir.endsWith(QDir::separator()))
        dir.chop(1);
    m_applicationDirectory = dir;
    m_logDirectory = dir + QDir::separator() + "Logs";
    // m_configPath stays empty in this branch, which is what makes setValue stop after the
    // in-memory store.
    if (dir.isEmpty()) {
        // Settings then live in memory only; nothing is written to a guessed place.
        IConfigHost::instance().log("ConfigurationManager: no data directory; settings are not kept");
        m_settings = std::make_unique<QSettings>(NOWHERE, QSettings::IniFormat);
    } else {
        m_configPath = dir + QDir::separator() + CONFIG_FILE_NAME;
        StoredValueKey::setGlobalPhraseFile(dir + QDir::separator() + StoredValueKey::PHRASE_FILE_NAME);
        openSettings();
    }
    accountFeatures.reset();
}

ConfigurationManager::~ConfigurationManager() = default;

// Leaves m_settings non-null on every path, so value and setValue need no null test. A file that
// is foreign or malformed is renamed and a fresh one started; if the rename fails, the file stays
// untouched and settings live in memory. A file that merely cannot be read keeps its path, and
// later writes still try it.
void ConfigurationManager::openSettings()
{
    IConfigHost& host = IConfigHost::instance();
    // Checked before QSettings sees the file: it would decode a stored object while reading.
    const bool foreign = iniFileStoresObjects(m_configPath);
    if (!foreign)
        m_settings = std::make_unique<QSettings>(m_configPath, QSettings::IniFormat);
    // The order of the test matters: for a foreign file m_settings was never created, and the
    // short circuit keeps status() from being called on null.
    if (foreign || m_settings->status() == QSettings::FormatError) {
        // Dropped before the rename so that no QSettings object is still bound to the path while
        // the file moves away.
        m_settings.reset();
        QString aside = asidePath(m_configPath);
        if (QFile::rename(m_configPath, aside)) {
            host.log("ConfigurationManager: " + m_configPath +
                     (foreign ? " holds stored objects this program never writes" : " cannot be parsed") +
                     "; kept as " + aside);
        } else {
            host.log("ConfigurationManager: " + m_configPath +
                     " cannot be parsed nor renamed; settings are not written");
            // An empty path selects NOWHERE just below and later turns off the disk part of
            // setValue, so the file that could not be moved is not overwritten.
            m_configPath.clear();
        }
        m_settings = std::make_unique<QSettings>(m_configPath.isEmpty() ? NOWHERE : m_configPath, QSettings::IniFormat);
    } else if (m_settings->status() == QSettings::AccessError) {
        host.log("ConfigurationManager: " + m_configPath + " cannot be read");
    }
}

// mkdir creates a single level, so the parent must exist already. False means the folder is
// neither there nor could be made.
bool ConfigurationManager::makeDirectory(const QString& path)
{
    // Private like the data directory it lies in; an existing folder keeps its mode.
    return QDir(path).exists() || mkdir(QFile::encodeName(path).constData(), 0700) == 0;
}

// With key "K" the result is APPLICATION_SETTINGS/K, and with subgroup "S" it is
// APPLICATION_SETTINGS/S/K. The readers and writers must pass the same subgroup to meet at the
// same entry.
QString ConfigurationManager::keyPath(const QString& key, const QString& subgroup) const
{
    if (subgroup.isEmpty())
        return APPLICATION_SETTINGS + "/" + key;
    return APPLICATION_SETTINGS + "/" + subgroup + "/" + key;
}

// The lock is needed because one QSettings object must not be used from several threads at once.
// The result is returned by value, so it stays valid after the lock is released.
QVariant ConfigurationManager::value(const QString& path, const QVariant& defaultValue) const
{
    std::lock_guard<std::mutex> hold(m_settingsLock);
    return m_settings->value(path, defaultValue);
}

// Stores in memory first and then syncs to disk, all under m_settingsLock. The host's log is
// called with that lock held, so it must not come back here for a setting: std::mutex is not
// recursive.
void ConfigurationManager::setValue(const QString& path, const QVariant& value)
{
    std::lock_guard<std::mutex> hold(m_settingsLock);
    m_settings->setValue(path, value);
    // The value is already in m_settings, so value returns it for the rest of the run even though
    // nothing reaches the disk.
    if (m_configPath.isEmpty())
        return;
    // Has to come before sync: if QSettings created the file itself, its mode would follow the
    // umask instead of starting at 0600.
    createPrivateFile(m_configPath);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        IConfigHost::instance().log("ConfigurationManager: writing " + m_configPath + " failed (status " +
                                    QString::number((int)m_settings->status()) + ")");
    // Also after a rewrite by another program, or one that lost the mode.
    chmod(QFile::encodeName(m_configPath).constData(), 0600);
}

// Matches on the key alone, whatever the subgroup. Writing the same value again also counts, as no
// comparison with the stored one is made. Only writeString, writeBool and writeInt call this, so a
// proxy key stored straight through setValue would go unnoticed.
void ConfigurationManager::markProxyKey(const QString& key)
{
    if (key == WEB_PROXY_TYPE || key == WEB_PROXY_HOST || key == WEB_PROXY_PORT || key == WEB_PROXY_USERNAME ||
        key == WEB_PROXY_PASSWORD || key == WEB_PROXY_DOMAIN) {
        m_proxySettingsChanged = true;
        ++m_proxySettingsWrites;
    }
}

// The default stands in for a missing key only; a stored text that is no number reads as 0.
int ConfigurationManager::readInt(const QString& key, int defaultValue, const QString& subgroup) const
{
    return value(keyPath(key, subgroup), defaultValue).toInt();
}

// By QVariant's rules a stored text reads as false when it is empty, "0" or "false", and as true
// otherwise.
bool ConfigurationManager::readBool(const QString& key, bool defaultValue, const QString& subgroup) const
{
    return value(keyPath(key, subgroup), defaultValue).toBool();
}

QString ConfigurationManager::readString(const QString& key, const QString& defaultValue,
                                         const QString& subgroup) const
{
    return value(keyPath(key, subgroup), defaultValue).toString();
}

void ConfigurationManager::writeString(const QString& key, const QString& text, const QString& subgroup)
{
    markProxyKey(key);
    setValue(keyPath(key, subgroup), text);
}

void ConfigurationManager::writeBool(const QString& key, bool flag, const QString& subgroup)
{
    markProxyKey(key);
    setValue(keyPath(key, subgroup), flag);
}

void ConfigurationManager::writeInt(const QString& key, int number, const QString& subgroup)
{
    markProxyKey(key);
    setValue(keyPath(key, subgroup), number);
}

// The default is translated at each call and not stored, so an unset text follows the language in
// force.
QString ConfigurationManager::pauseText() const
{
    return readString(PAUSE_TEXT, translated("SESSION PAUSED"));
}

void ConfigurationManager::setPauseText(const QString& text)
{
    writeString(PAUSE_TEXT, text);
}

bool ConfigurationManager::saveAccountInfo() const
{
    return readBool(SAVE_ACCOUNT_INFO, true);
}

void ConfigurationManager::setSaveAccountInfo(bool save)
{
    writeBool(SAVE_ACCOUNT_INFO, save);
}

QString ConfigurationManager::accountUsername()
{
    m_cachedUsername = value(ACCOUNT_INFORMATION + "/" + ACCOUNT_USERNAME, QString()).toString();
    return m_cachedUsername;
}

QString ConfigurationManager::accountPassword()
{
    m_cachedPassword = value(ACCOUNT_INFORMATION + "/" + ACCOUNT_PASSWORD, QString()).toString();
    return m_cachedPassword;
}

QString ConfigurationManager::accountDisplayName() const
{
    return value(ACCOUNT_INFORMATION + "/" + ACCOUNT_DISPLAY_NAME, QString()).toString().left(DISPLAY_NAME_LENGTH);
}

// The cached copy is updated whatever the setting; the file gets the name only while account
// saving is on. setAccountPassword follows the same rule.
void ConfigurationManager::setAccountUsername(const QString& name)
{
    m_cachedUsername = name;
    if (saveAccountInfo())
        setValue(ACCOUNT_INFORMATION + "/" + ACCOUNT_USERNAME, name);
}

void ConfigurationManager::setAccountPassword(const QString& digest)
{
    m_cachedPassword = digest;
    if (saveAccountInfo())
        setValue(ACCOUNT_INFORMATION + "/" + ACCOUNT_PASSWORD, digest);
}

// With account saving off the name is neither stored nor passed to the host as screen name.
void ConfigurationManager::setAccountDisplayName(const QString& name)
{
    if (!saveAccountInfo())
        return;
    setValue(ACCOUNT_INFORMATION + "/" + ACCOUNT_DISPLAY_NAME, name);
    IConfigHost::instance().setOwnScreenName(name);
}

void ConfigurationManager::loadUserDefaults()
{
    IConfigHost::instance().setOwnScreenName(accountDisplayName());
    // The current folder serves as the default, so a missing key leaves it unchanged.
    m_recorderFolder = readString(RECORDER_FOLDER, m_recorderFolder);
}

QString ConfigurationManager::schedulerRemindEmail() const
{
    return value(SCHEDULER_SETTINGS + "/" + SCHEDULER_REMIND_EMAIL, QString()).toString();
}

void ConfigurationManager::setSchedulerRemindEmail(const QString& email)
{
    setValue(SCHEDULER_SETTINGS + "/" + SCHEDULER_REMIND_EMAIL, email);
}

QString ConfigurationManager::whiteboardFolder() const
{
    return value(WHITEBOARD_SETTINGS + "/" + WHITEBOARD_FOLDER, QString()).toString();
}

void ConfigurationManager::setWhiteboardFolder(const QString& path)
{
    setValue(WHITEBOARD_SETTINGS + "/" + WHITEBOARD_FOLDER, path);
}

bool ConfigurationManager::readBalloonFlag(const QString& key, bool defaultValue) const
{
    return value(BALLOON_TOOLTIPS + "/" + key, defaultValue).toBool();
}

void ConfigurationManager::writeBalloonFlag(const QString& key, bool flag)
{
    setValue(BALLOON_TOOLTIPS + "/" + key, flag);
}

// The key is the whole path, with no APPLICATION_SETTINGS prefix as readString would add.
QString ConfigurationManager::topLevelString(const QString& key, const QString& defaultValue) const
{
    return value(key, defaultValue).toString();
}

void ConfigurationManager::setTopLevelString(const QString& key, const QString& text)
{
    setValue(key, text);
}

QString ConfigurationManager::webDbAddress() const
{
    return value(ADDRESS_OF_WEB_DB, DEFAULT_WEB_DB_ADDRESS).toString();
}

QString ConfigurationManager::webDbMirrorAddress() const
{
    return value(ADDRESS_OF_WEB_DB2, DEFAULT_WEB_DB_MIRROR_ADDRESS).toString();
}

// A stored 0, or no entry, means no explicit choice and falls back to the standard profile; with
// no standard profile in the list the result is -1. onProfilesListReply relies on this when it
// selects a standard profile that has no id yet.
int ConfigurationManager::selectedProfileId() const
{
    int id = value(PROFILES + "/" + SELECTED_PROFILE_ID, 0).toInt();
    return id == 0 ? standardProfileId() : id;
}

void ConfigurationManager::setSelectedProfileId(int id)
{
    setValue(PROFILES + "/" + SELECTED_PROFILE_ID, id);
}

int ConfigurationManager::defaultProfileId() const
{
    return value(PROFILES + "/" + DEFAULT_PROFILE_ID, 0).toInt();
}

void ConfigurationManager::setDefaultProfileId(int id)
{
    setValue(PROFILES + "/" + DEFAULT_PROFILE_ID, id);
}

// The standard profile goes to the front, others to the end; onProfilesListReply depends on that
// when it takes front() right after adding one.
void ConfigurationManager::addProfile(const QString& name, bool standard)
{
    auto profile = std::make_unique<Profile>();
    profile->setName(name);
    profile->setStandard(standard);
    if (standard)
        m_profiles.insert(m_profiles.begin(), std::move(profile));
    else
        m_profiles.push_back(std::move(profile));
}

// Returns the first match, which for id 0 may be any of several unsaved profiles; findProfileByKey
// tells those apart. The list keeps ownership, so the pointer dies when the profile is removed or
// a list reply arrives.
Profile* ConfigurationManager::findProfile(int id) const
{
    for (const auto& p : m_profiles) {
        if (p->id() == id)
            return p.get();
    }
    return nullptr;
}

// Removes every profile with the id, so calling it with 0 would drop all unsaved ones together.
void ConfigurationManager::removeProfile(int id)
{
    // Runs backwards, so an erase shifts only entries already checked. With three profiles i takes
    // 2, 1, 0, and an empty list never enters the loop.
    for (size_t i = m_profiles.size(); i-- > 0;) {
        if (m_profiles[i]->id() == id)
            m_profiles.erase(m_profiles.begin() + (long)i);
    }
}

Profile* ConfigurationManager::findProfileByKey(int64_t key) const
{
    for (const auto& p : m_profiles) {
        if (p->localKey() == key)
            return p.get();
    }
    return nullptr;
}

void ConfigurationManager::removeProfileByKey(int64_t key)
{
    for (size_t i = 0; i < m_profiles.size(); ++i) {
        if (m_profiles[i]->localKey() == key) {
            m_profiles.erase(m_profiles.begin() + (long)i);
            return;
        }
    }
}

Profile* ConfigurationManager::standardProfile() const
{
    for (const auto& p : m_profiles) {
        if (p->isStandard())
            return p.get();
    }
    return nullptr;
}

int ConfigurationManager::standardProfileId() const
{
    Profile* p = standardProfile();
    return p ? p->id() : -1;
}

ProfileList ConfigurationManager::profileList() const
{
    ProfileList list;
    for (const auto& p : m_profiles)
        list.add(p.get());
    return list;
}

void ConfigurationManager::loadProfiles()
{
    IConfigHost::instance().queueProfileRequest(IConfigHost::REQUEST_LOAD_PROFILES, 0, 0);
}

// The local key travels with the request so that the reply can find the same record again even
// while its id is still 0. If the id is unknown, the request is queued all the same with key 0.
void ConfigurationManager::saveProfile(int id)
{
    Profile* profile = findProfile(id);
    IConfigHost::instance().queueProfileRequest(IConfigHost::REQUEST_SAVE_PROFILE, id, profile ? profile->localKey() : 0);
}

void ConfigurationManager::saveProfile(const Profile& profile)
{
    IConfigHost::instance().queueProfileRequest(IConfigHost::REQUEST_SAVE_PROFILE, profile.id(), profile.localKey());
}

void ConfigurationManager::deleteProfile(int id)
{
    IConfigHost::instance().queueProfileRequest(IConfigHost::REQUEST_DELETE_PROFILE, id, 0);
}

// The id and key are those of the request, not of the reply; for a new profile the id is therefore
// 0 and the service's id has to be read from the reply.
void ConfigurationManager::onProfileReply(int type, const XMLItem& reply, int id, int64_t key)
{
    switch (type) {
    case IConfigHost::REQUEST_LOAD_PROFILES: onProfilesListReply(reply); break;
    case IConfigHost::REQUEST_SAVE_PROFILE: onProfileSaveReply(reply, id, key); break;
    case IConfigHost::REQUEST_DELETE_PROFILE: onProfileDeleteReply(reply, id); break;
    default: break;
    }
}

// Handles a request that got no usable answer, hence refuseLogin(false); a list reply that reports
// an error passes true. The login is touched only if the account panel was waiting on this
// request.
void ConfigurationManager::onProfileRequestFailed()
{
    IConfigHost& host = IConfigHost::instance();
    host.closeAllPanels();
    // Unanswered is not accepted: the account of the save does not stay.
    if (panelToOpenOnFailure == IConfigHost::PANEL_ACCOUNT_INFORMATION) {
        panelToOpenOnFailure = IConfigHost::PANEL_NONE;
        host.refuseLogin(false);
        host.updateActionButtons();
    }
}

namespace {

// The service signals success with err_code -1, so a code of 0 counts as failure here.
bool succeeded(const XMLItem& reply)
{
    // A missing child reads as an empty text, which is not -1.
    const String& code = reply.child("err_code").text;
    return !code.isEmpty() && code.toInt() == -1;
}

} // namespace

// Order matters throughout: the login is settled first, then features, then profiles, then the
// selection that needs them, and panels open last.
void ConfigurationManager::onProfilesListReply(const XMLItem& reply)
{
    IConfigHost& host = IConfigHost::instance();
    // Happens for a refused reply too, so Profile pointers obtained earlier are invalid after
    // either outcome.
    m_profiles.clear();
    // Copied because the member is reset before the panel is opened below.
    const int reopen = panelToOpenOnFailure;
    if (!succeeded(reply)) {
        m_profilesLoaded = false;
        panelToOpenOnFailure = IConfigHost::PANEL_NONE;
        // The refused account goes before the panels are judged: what it would unlock stays shut.
        if (reopen == IConfigHost::PANEL_ACCOUNT_INFORMATION) {
            host.closeAllPanels();
            host.refuseLogin(true);
        }
        host.notifySettingsChanged();
        host.updateActionButtons();
        if (reopen != IConfigHost::PANEL_NONE)
            host.openPanel(reopen);
        return;
    }
    if (reopen == IConfigHost::PANEL_ACCOUNT_INFORMATION)
        host.acceptLogin();

    // A reply without features still yields an element with the right name, so the log and fromXml
    // get an empty features element instead of a nameless one.
    XMLItem features = reply.child("features");
    if (reply.findChild("features") < 0)
        features.name = "features";
    host.log("LOADED FEATURES LIST ");
    host.log(QString::fromUtf8(features.toText(0, true).c_str()));
    host.log("END OF LOADED FEATURES LIST");
    accountFeatures.fromXml(features);

    const XMLItem& list = reply.child("profiles_list");
    int standardId = 0;
    bool sawStandard = false;
    for (int i = 0; i < list.children.size(); ++i) {
        if (!list.children[i])
            continue;
        auto profile = std::make_unique<Profile>();
        profile->fromXml(*list.children[i]);
        if (profile->isStandard()) {
            // The service's name for the standard profile is replaced by the local one.
            profile->setName(Profile::standardProfileName());
            standardId = profile->id();
            sawStandard = true;
            m_profiles.insert(m_profiles.begin(), std::move(profile));
        } else {
            m_profiles.push_back(std::move(profile));
        }
    }
    // The new profile has no service id yet. It is saved at once, and onProfileSaveReply fills in
    // the id and selects it when the answer comes.
    if (!sawStandard) {
        addProfile(Profile::standardProfileName(), true);
        saveProfile(*m_profiles.front());
    }
    Profile* chosen = defaultProfile();
    // When there is no default profile and the standard one was just created, this stores 0, which
    // selectedProfileId resolves to the standard profile.
    setSelectedProfileId(chosen ? chosen->id() : standardId);

    host.updateActionButtons();
    host.notifySettingsChanged();
    host.applyAccountBranding();
    m_profilesLoaded = true;
    // One-shot: the request is cleared whether the panel was opened here or was open already.
    if (panelToOpenOnLoad != IConfigHost::PANEL_NONE) {
        if (!host.isPanelOpen(panelToOpenOnLoad))
            host.openPanel(panelToOpenOnLoad);
        panelToOpenOnLoad = IConfigHost::PANEL_NONE;
    }
    panelToOpenOnFailure = IConfigHost::PANEL_NONE;
}

// An id of 0 marks a profile the service has not stored before. On failure the user may retry;
// giving up removes a new profile but reloads the list for an existing one. On success a new
// profile takes the id from the reply.
void ConfigurationManager::onProfileSaveReply(const XMLItem& reply, int id, int64_t key)
{
    IConfigHost& host = IConfigHost::instance();
    if (!succeeded(reply)) {
        const bool retry = host.askUser(IConfigHost::WarningIcon, translated("Unable to save the profile."),
                                        IConfigHost::RetryCancelButtons) == IConfigHost::Retry;
        // Looked up after the box, whose event loop may have changed the list. Only the record
        // this request carried: several new ones may share id 0.
        Profile* profile = key ? findProfileByKey(key) : findProfile(id);
        if (retry) {
            // The profile may have vanished while the box was open; then the retry sends nothing.
            if (profile)
                saveProfile(*profile);
        } else if (id == 0) {
            if (profile)
                removeProfileByKey(profile->localKey());
            host.reloadProfileManager();
        } else {
            // The service still keeps this one: its stored values come back with the list, so
            // the failed edit is dropped without losing the profile.
            loadProfiles();
        }
        return;
    }
    int savedId = id;
    if (id == 0) {
        // If the new profile was removed before the answer came, the reply is dropped without
        // changing the selection.
        Profile* profile = key ? findProfileByKey(key) : findProfile(0);
        if (!profile)
            return;
        savedId = reply.child("profile").child("id").text.toInt();
        profile->setId(savedId);
        // The standard profile is saved without the user asking when the list lacks one, so its
        // success shows no message box.
        if (profile->isStandard()) {
            setSelectedProfileId(savedId);
            host.notifySettingsChanged();
            return;
        }
    }
    host.askUser(IConfigHost::NoIcon, translated("Profile has been saved successfully."), IConfigHost::OkButton);
    setSelectedProfileId(savedId);
    host.notifySettingsChanged();
}

// The local copy goes only after the service confirms. Cancelling after a failure leaves the
// profile in the list, and Retry queues the same delete again.
void ConfigurationManager::onProfileDeleteReply(const XMLItem& reply, int id)
{
    IConfigHost& host = IConfigHost::instance();
    if (succeeded(reply)) {
        removeProfile(id);
        host.reloadProfileManager();
        host.askUser(IConfigHost::InformationIcon, translated("Profile deleted successfully."), IConfigHost::OkButton);
        host.notifySettingsChanged();
        return;
    }
    if (host.askUser(IConfigHost::WarningIcon, translated("Profile could not be deleted from the server."),
                     IConfigHost::RetryCancelButtons) == IConfigHost::Retry)
        deleteProfile(id);
}
