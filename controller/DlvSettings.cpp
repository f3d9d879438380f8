// The controller's settings operations: session parameters, automatic sessions, proxy settings,
// grants, languages, the update check and the account's branding.
#include "controller/Dlv.h"

#include "ui/mainwindow/MainWindow.h"
#include "ui/settings/SettingsWidget.h"

#include "config/AccountFeatures.h"
#include "config/SettingsKeys.h"
#include "config/StoredValues.h"
#include "config/TextHelpers.h"
#include "config/WorkingConfiguration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstring>

using namespace SettingsKeys;

namespace {

const char LANGUAGE_FOLDER[] = ":/languages/";
const char LANGUAGE_LIST[] = "Languages.txt";

QString withSeparator(QString path)
{
    if (!path.endsWith(QDir::separator()) && !path.endsWith('/'))
        path += QDir::separator();
    return path;
}

} // namespace

void Dlv::sessionStartParameters(QString& key, QString& password, QString& screenName)
{
    // An option that is switched on replaces the caller's value even if the stored one is empty;
    // createSession therefore puts its own values back afterwards. An option that is off leaves
    // the value alone.
    if (m_configurationManager.readBool(USE_PREFERRED_SESSION_KEY, false))
        key = m_configurationManager.readString(PREFERRED_SESSION_KEY, QString());
    if (m_configurationManager.readBool(USE_SESSION_PASSWORD, false))
        password = m_configurationManager.readString(SESSION_PASSWORD, QString());
    // The name is the one already in use, else the login name, else a fixed word, so it is never
    // empty. Storing it in m_screenName makes later starts use the same name.
    screenName = m_screenName;
    if (screenName.isEmpty())
        screenName = loginUserName();
    if (screenName.isEmpty())
        screenName = QStringLiteral("User");
    m_screenName = screenName;
}

QString Dlv::defaultRecordingFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return withSeparator(folder) + "Records" + QDir::separator();
}

QString Dlv::proposedRecordingFolder(QStringList& made)
{
    // A chooser given a folder that does not exist opens wherever it was last.
    const QString folder = defaultRecordingFolder();
    // Collects the folders that do not exist yet, deepest first. If /home/a exists but its
    // Documents folder does not, made becomes /home/a/Documents/Records, then /home/a/Documents,
    // and parent ends at /home/a. dropUnusedFolders relies on this order.
    made.clear();
    QString parent = QDir::cleanPath(folder);
    while (!QFileInfo::exists(parent)) {
        made.append(parent);
        // At the root the parent of a path is the path itself, and without this test the loop
        // would not end.
        const QString up = QFileInfo(parent).path();
        if (up == parent)
            break;
        parent = up;
    }
    // mkpath also succeeds when the folder is already there; made is then empty, and nothing will
    // be removed later.
    if (QDir().mkpath(folder))
        return folder;
    // The folder could not be made. What exists at parent may be a file, so the search climbs on
    // to a directory that the chooser can open.
    while (!QFileInfo(parent).isDir()) {
        const QString up = QFileInfo(parent).path();
        if (up == parent)
            break;
        parent = up;
    }
    return withSeparator(parent);
}

void Dlv::dropUnusedFolders(const QStringList& made, const QString& chosen)
{
    // Goes from the deepest folder upwards, since rmdir removes empty directories only, and stops
    // at the first one that has to stay because its parents are then not empty either. If the user
    // chose Documents, Records goes and Documents stays. An empty choice matches no folder, so all
    // that are empty go.
    const QString used = QDir::cleanPath(chosen);
    for (const QString& folder : made) {
        // A folder that holds anything (the chosen one made inside it, say) is in use.
        if (folder == used || !QDir().rmdir(folder))
            return;
    }
}

void Dlv::loadAutoSessionSettings()
{
    // Reads both groups, which share the same four entries, into the members that autoSession
    // hands out. readAutoCreateSessionTime and readAutoJoinSessionTime refresh just the times, so
    // a changed key, password or name is seen after another call of this.
    m_autoCreateTime = 0;
    m_autoJoinTime = 0;
    auto read = [this](const QString& group, int& time, QString& key, QString& password, QString& name) {
        time = m_configurationManager.readInt(TIME, 0, group);
        key = m_configurationManager.readString(KEY, QString(), group);
        password = m_configurationManager.readString(PASSWORD, QString(), group);
        name = m_configurationManager.readString(SCREEN_NAME, QString(), group);
    };
    read(AUTO_CREATE_SESSION, m_autoCreateTime, m_autoCreateKey, m_autoCreatePassword, m_autoCreateScreenName);
    read(AUTO_JOIN_SESSION, m_autoJoinTime, m_autoJoinKey, m_autoJoinPassword, m_autoJoinScreenName);
}

bool Dlv::readAutoCreateSessionTime()
{
    // Updates the member as well as answering; a time of 0 or less means that no automatic session
    // is set.
    m_autoCreateTime = m_configurationManager.readInt(TIME, 0, AUTO_CREATE_SESSION);
    return m_autoCreateTime > 0;
}

bool Dlv::readAutoJoinSessionTime()
{
    m_autoJoinTime = m_configurationManager.readInt(TIME, 0, AUTO_JOIN_SESSION);
    return m_autoJoinTime > 0;
}

void Dlv::autoSession(bool join, int& time, QString& key, QString& password, QString& screenName) const
{
    time = join ? m_autoJoinTime : m_autoCreateTime;
    key = join ? m_autoJoinKey : m_autoCreateKey;
    password = join ? m_autoJoinPassword : m_autoCreatePassword;
    screenName = join ? m_autoJoinScreenName : m_autoCreateScreenName;
}

void Dlv::setPauseText(const QString& text)
{
    m_providerCommunicator.setPauseText(text);
}

void Dlv::applyAccountFeatures()
{
    // Works on m_sessionSettings in place, so it has to follow whatever fills them and come before
    // applySessionSettings passes them on.
    restrictSessionSettings(m_sessionSettings, m_configurationManager.accountFeatures);
}

void Dlv::saveProxySettings(const ProxyInfo* configuration)
{
    std::lock_guard<std::mutex> hold(m_settingsLock);
    // Null selects the configuration the communicator is using at present. The lock is held
    // through the save, which also changes the list of connection configurations that
    // applyProxySettingsToCommunicators reads.
    ProxyInfo chosen = configuration ? *configuration : m_sessionCommunicator.currentConfiguration;
    ::saveProxySettings(m_configurationManager, m_connectionConfigurations, chosen);
}

void Dlv::applyProxySettingsToCommunicators()
{
    log("setProxySettingsToCommunicator");
    ProxyInfo chosen;
    {
        std::lock_guard<std::mutex> hold(m_settingsLock);
        // Compares the store's count of proxy writes with the one seen last time. If it was 4 and
        // is now 5, somebody has saved new settings, and the stored ones are read instead of the
        // first known configuration. Remembering the count and clearing the flag lets the next
        // start use the known configuration again.
        const uint64_t writes = m_configurationManager.proxySettingsWrites();
        if (writes != m_seenProxyWrites)
            m_proxyChanged = true;
        m_seenProxyWrites = writes;
        ProxyInfo* first = m_connectionConfigurations.first();
        if (m_proxyChanged || !first) {
            chosen = lastConfigSettings(m_configurationManager, 0);
            m_proxyChanged = false;
        } else {
            // Copied while the lock is held, because the entry belongs to a list that
            // saveProxySettings may change.
            chosen = *first;
        }
    }
    m_sessionCommunicator.baseConfiguration.set(chosen.type, chosen.host.c_str(), chosen.port, chosen.user.c_str(),
                                                chosen.password.c_str(), chosen.domain.c_str());
    m_connectionDelay = 500;
    // Every session start comes here: without the clear the directory list grows by two each time.
    m_sessionCommunicator.clearServerUrls();
    // The main address is added before its mirror.
    m_sessionCommunicator.addServerUrl(toCString(m_configurationManager.webDbAddress()).c_str());
    m_sessionCommunicator.addServerUrl(toCString(m_configurationManager.webDbMirrorAddress()).c_str());
    // Wipes this function's own copy of the password once the communicator has been given it. A
    // plain memset on an object about to be destroyed could be optimised away; explicit_bzero is
    // not.
    if (chosen.password.data())
        explicit_bzero(chosen.password.data(), (size_t)chosen.password.length());
}

void Dlv::applySessionSettings()
{
    log("applySessionSettings");
    // Used when a session is started here; viewers get their values through
    // applyViewerSessionSettings. The application selection is missing on purpose of order:
    // onSessionCreated applies it from the profile once the session exists.
    m_providerCommunicator.setViewerPointerAllowed(m_sessionSettings.viewerFeatures().pointer());
    m_providerCommunicator.setInstantScreenBuildup(
        m_sessionSettings.profileConfigurationPreferences().instantScreenBuildup());
    m_pictureQuality = m_sessionSettings.pictureQuality();
}

Array<LanguageEntry, const LanguageEntry&> Dlv::parseLanguages(const QByteArray& bytes)
{
    // Each line holds a code and two names separated by single spaces, with underscores for spaces
    // inside a name. "de German Deutsch" gives the code de, the text "German (Deutsch)" and the
    // path :/languages/dlv_de.qm.
    Array<LanguageEntry, const LanguageEntry&> entries;
    QString text = QString::fromUtf8(bytes);
    // A byte order mark would otherwise become part of the first line, and a leading # or the
    // first code would not be recognised.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split('\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // An empty line ends the list, and whatever follows it is ignored. Comment lines and lines
        // with fewer than three items are merely skipped.
        if (line.isEmpty())
            break;
        if (line.startsWith('#'))
            continue;
        const QStringList items = line.split(' ');
        if (items.size() < 3)
            continue;
        LanguageEntry entry;
        entry.code = items[0];
        entry.text = QString(items[1]).replace('_', ' ') + " (" + QString(items[2]).replace('_', ' ') + ")";
        entry.path = QString(LANGUAGE_FOLDER) + "dlv_" + entry.code + ".qm";
        entries.add(entry);
    }
    return entries;
}

void Dlv::loadLanguages(const QString& path)
{
    // An index belongs to the list it was found in, so it is forgotten together with the list, and
    // currentLanguage looks it up again. If the file cannot be read, the list stays empty and
    // setLanguage ignores every index.
    m_currentLanguage = -1;
    m_languages.removeAll();
    QFile file(path.isEmpty() ? QString(LANGUAGE_FOLDER) + LANGUAGE_LIST : path);
    if (!file.open(QIODevice::ReadOnly)) {
        log("loadLanguages: cannot read the language list");
        return;
    }
    m_languages = parseLanguages(file.readAll());
}

int Dlv::defaultLanguageIndex() const
{
    // Returns the first entry whose text contains the name, in either case of letters, or -1. The
    // text holds both names of the language, so a match in one of them is enough.
    auto find = [this](const QString& name) {
        for (int i = 0; i < m_languages.size(); ++i)
            if (m_languages[i].text.contains(name, Qt::CaseInsensitive))
                return i;
        return -1;
    };
    // The C and POSIX locales name the language "C", which would match any entry holding a "c".
    const QLocale::Language language = m_systemLocale.language();
    if (language != QLocale::C && language != QLocale::AnyLanguage) {
        const int index = find(QLocale::languageToString(language));
        if (index >= 0)
            return index;
    }
    // Reached when the system's language is unknown or not in the list. The result is still -1 if
    // the list has no English entry.
    return find(QStringLiteral("English"));
}

int Dlv::currentLanguageIndex()
{
    // The code is stored, not the index, so the choice survives a reordered list.
    const QString stored = m_configurationManager.readString(LANGUAGE, QString());
    for (int i = 0; i < m_languages.size(); ++i)
        if (m_languages[i].code == stored)
            return i;
    const int index = defaultLanguageIndex();
    // A missing or unknown code is replaced in the store by the default's, so the next call finds
    // it directly. Without a default there is nothing to write, and -1 is returned.
    if (index >= 0 && index < m_languages.size())
        m_configurationManager.writeString(LANGUAGE, m_languages[index].code);
    return index;
}

int Dlv::currentLanguage()
{
    // The value -1 means not looked up yet. If no language is found it stays -1, and the next call
    // searches again.
    if (m_currentLanguage == -1)
        m_currentLanguage = currentLanguageIndex();
    return m_currentLanguage;
}

void Dlv::setLanguage(int index)
{
    // This also takes care of the -1 that currentLanguageIndex can return: the language in use is
    // then kept.
    if (index < 0 || index >= m_languages.size())
        return;
    m_currentLanguage = index;
    // The old translation goes before the new file is loaded into the same object. If loading
    // fails, no translator is installed and the texts appear as written in the source. The choice
    // is not saved here.
    QCoreApplication::removeTranslator(&m_translator);
    if (m_translator.load(m_languages[index].path, QString(), QString(), QString()))
        QCoreApplication::installTranslator(&m_translator);
    m_curtainManager.retranslate();
}

void Dlv::applyCurrentLanguage()
{
    setLanguage(currentLanguageIndex());
}

void Dlv::enableUpdateCheckButton()
{
    if (Panel* settings = panel(SETTINGS_PANEL))
        if (auto* widget = qobject_cast<SettingsWidget*>(settings->createWidget(m_mainWindow->centralWidget())))
            widget->enableCheckForUpdates();
}

void Dlv::markProxySettingsChanged()
{
    // Makes the next applyProxySettingsToCommunicators read the stored settings instead of the
    // first known configuration.
    std::lock_guard<std::mutex> hold(m_settingsLock);
    m_proxyChanged = true;
}

void Dlv::applyAccountBranding()
{
    ::applyAccountBranding(m_configurationManager, m_downloadManager);
    // A join given at launch waits until the branding is in place. The flag is cleared first, so
    // applying the branding again does not join a second time.
    if (m_pendingLaunchJoin) {
        m_pendingLaunchJoin = false;
        joinStoredSession();
    }
}

bool Dlv::usesBuiltInAccount()
{
    // The running program's account, which a save without SAVE_ACCOUNT_INFO leaves apart from
    // the stored one.
    std::lock_guard<std::mutex> hold(m_settingsLock);
    // Takes m_settingsLock itself, so a caller must not hold it. An empty account counts as the
    // built-in one, which is the state startWithBuiltInAccount produces.
    if (m_accountUserName.isEmpty() && m_accountPasswordDigest.isEmpty())
        return true;
    const QString builtInUser = m_configurationManager.topLevelString(DEFAULT_ACCOUNT_USER, QString());
    const QString builtInDigest =
        passwordDigest(m_configurationManager.topLevelString(DEFAULT_ACCOUNT_PASSWORD, QString()));
    // An account that equals the built-in one in name and digest counts too. An empty built-in
    // name means that none is configured and matches nothing.
    return !builtInUser.isEmpty() && m_accountUserName == builtInUser && m_accountPasswordDigest == builtInDigest;
}
