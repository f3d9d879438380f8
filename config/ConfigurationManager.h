// The client's one settings store: config.ini in the data directory (INI format through
// QSettings), the account cache, the account's profiles and its feature record.
//
// Threads: the GUI thread uses everything; the web-service thread reads LAST_CONFIG_SETTINGS
// keys, the service addresses and takes the proxy-changed flag. One mutex serialises every use
// of the QSettings object; the flag is atomic. Profile operations and the reply handlers are GUI
// thread only. Calls out go through IConfigHost.
//
// Files: config.ini is kept at mode 0600, set when the store first creates it and again after
// every rewrite. Each write is synced at once and a failed sync is logged. A config.ini that
// cannot be parsed, or holds stored objects (see base/IniText.h), is logged and renamed aside
// (config.ini.unreadable, or with a number) before anything is written, so it is never silently
// replaced.
#pragma once

#include "AccountFeatures.h"
#include "Profile.h"

#include "base/XMLItem.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QSettings;

class ConfigurationManager : public QObject {
public:
    static const char CONFIG_FILE_NAME[];

    // The data directory of the running program (DataDirectory::resolve of the program's own).
    ConfigurationManager();
    // A given data directory (tests, and programs that choose their own).
    explicit ConfigurationManager(const QString& dataDirectory);
    ~ConfigurationManager() override;

    QString applicationDirectory() const { return m_applicationDirectory; }
    QString logDirectory() const { return m_logDirectory; }
    static bool makeDirectory(const QString& path);

    // APPLICATION_SETTINGS/key, or APPLICATION_SETTINGS/subgroup/key; the default when absent.
    int readInt(const QString& key, int defaultValue, const QString& subgroup = QString()) const;
    bool readBool(const QString& key, bool defaultValue, const QString& subgroup = QString()) const;
    QString readString(const QString& key, const QString& defaultValue, const QString& subgroup = QString()) const;
    void writeString(const QString& key, const QString& value, const QString& subgroup = QString());
    void writeBool(const QString& key, bool value, const QString& subgroup = QString());
    void writeInt(const QString& key, int value, const QString& subgroup = QString());
    // True when a WEB_PROXY_* key was written since the last call; clears the flag.
    bool takeProxySettingsChanged() { return m_proxySettingsChanged.exchange(false); }
    // How many WEB_PROXY_* writes there were; a reader that is not the web-service thread
    // compares it with the count it saw last, and leaves the flag above to that thread.
    uint64_t proxySettingsWrites() const { return m_proxySettingsWrites.load(); }

    QString pauseText() const;
    void setPauseText(const QString& text);
    bool saveAccountInfo() const;
    void setSaveAccountInfo(bool save);

    QString accountUsername();
    QString accountPassword();
    // At most 25 characters.
    QString accountDisplayName() const;
    // These three write only while SAVE_ACCOUNT_INFO is true; the first two always update the cache.
    void setAccountUsername(const QString& name);
    void setAccountPassword(const QString& digest);
    void setAccountDisplayName(const QString& name);
    void loadUserDefaults();
    QString recorderFolder() const { return m_recorderFolder; }
    void setRecorderFolder(const QString& path) { m_recorderFolder = path; }

    QString schedulerRemindEmail() const;
    void setSchedulerRemindEmail(const QString& email);
    QString whiteboardFolder() const;
    void setWhiteboardFolder(const QString& path);
    bool readBalloonFlag(const QString& key, bool defaultValue) const;
    void writeBalloonFlag(const QString& key, bool value);
    // A top-level key (beside AddressOfWebDb); the default when absent.
    QString topLevelString(const QString& key, const QString& defaultValue) const;
    void setTopLevelString(const QString& key, const QString& value);
    QString webDbAddress() const;
    QString webDbMirrorAddress() const;
    bool autoStartEnabled() const { return true; }
    void setAutoStart(bool) {}
    void setStartState(uint8_t state) { m_startState = state; }
    uint8_t startState() const { return m_startState; }

    // Profiles.
    bool profilesLoaded() const { return m_profilesLoaded; }
    int selectedProfileId() const;
    void setSelectedProfileId(int id);
    int defaultProfileId() const;
    void setDefaultProfileId(int id);
    void addProfile(const QString& name, bool standard);
    Profile* findProfile(int id) const;
    // The record with that local key (Profile::localKey), or null.
    Profile* findProfileByKey(int64_t key) const;
    void removeProfile(int id);
    Profile* standardProfile() const;
    int standardProfileId() const;
    Profile* defaultProfile() const { return findProfile(defaultProfileId()); }
    Profile* currentProfile() const { return findProfile(selectedProfileId()); }
    int profileCount() const { return (int)m_profiles.size(); }
    Profile* profileAt(int index) const { return m_profiles[(size_t)index].get(); }
    // A display's view of the profiles, in store order.
    ProfileList profileList() const;

    void loadProfiles();
    // Saves the first profile with that id.
    void saveProfile(int id);
    // Saves exactly this record of the store: its content is taken now and its reply comes back
    // to it, even when other new profiles share id 0.
    void saveProfile(const Profile& profile);
    void deleteProfile(int id);
    // A completed profile request (types 10, 11, 12) with the id the request carried and, for a
    // save, the local key of the record it carried (0: the first profile with the id).
    void onProfileReply(int type, const XMLItem& reply, int id, int64_t key = 0);
    void onProfileRequestFailed();

    AccountFeatures accountFeatures;
    // Panels (by number, IConfigHost::PANEL_NONE for none) to open after the next list reply.
    int panelToOpenOnLoad = -1;
    int panelToOpenOnFailure = -1;

private:
    QString keyPath(const QString& key, const QString& subgroup) const;
    QVariant value(const QString& path, const QVariant& defaultValue) const;
    void setValue(const QString& path, const QVariant& value);
    void markProxyKey(const QString& key);
    void openSettings();
    void onProfilesListReply(const XMLItem& reply);
    void onProfileSaveReply(const XMLItem& reply, int id, int64_t key);
    void onProfileDeleteReply(const XMLItem& reply, int id);
    void removeProfileByKey(int64_t key);

    QString m_applicationDirectory;
    QString m_logDirectory;
    QString m_configPath;
    mutable std::mutex m_settingsLock;
    std::unique_ptr<QSettings> m_settings;
    std::vector<std::unique_ptr<Profile>> m_profiles;
    QString m_cachedUsername;
    QString m_cachedPassword;
    QString m_recorderFolder;
    uint8_t m_startState = 0;
    bool m_profilesLoaded = false;
    std::atomic<bool> m_proxySettingsChanged{false};
    std::atomic<uint64_t> m_proxySettingsWrites{0};
};
