/*
 * Checks how Dlv turns stored settings into what a session uses: language, start parameters,
 * proxy, account grants, connection log and update check. Tests write through store(), the
 * configuration manager of the same controller they then call, and read the result from the
 * settings, the communicators or files in the client's data directory. Because that state is
 * shared, many tests put values back when they finish. The tests that run the client's full init
 * need a ServiceFixture addressed beforehand and skip themselves when the process cannot claim
 * init.
 */
#include "ClientApplication.h"

#include "controller/Application.h"
#include "controller/Dlv.h"

#include "base/MD5.h"
#include "config/AccountFeatures.h"
#include "config/DownloadManager.h"
#include "config/SettingsKeys.h"
#include "config/StoredValues.h"
#include "config/TextHelpers.h"
#include "tests/harness/GuiTest.h"
#include "tests/session/ServiceFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>

#include <thread>

using namespace SettingsKeys;

namespace {

Dlv& controller()
{
    return clientApplication().controller();
}

// The controller's own configuration manager, so a value written here is what the controller reads
// on its next call.
ConfigurationManager& store()
{
    return controller().configurationManager();
}

struct ListCase {
    const char* name;
    const char* text;
    const char* codes;      // the entries' codes, joined by ","
    const char* firstText;  // the first entry's display text
};

void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvLanguageList : public testing::TestWithParam<ListCase> {};

// A line holds a code, the language's own name and its English name, separated by blanks. The
// display text puts the English name in brackets, as in "Deutsch (German)".
TEST_P(DlvLanguageList, parsesTheListLineByLine)
{
    const ListCase& c = GetParam();
    Array<LanguageEntry, const LanguageEntry&> entries = Dlv::parseLanguages(QByteArray(c.text));
    QStringList codes;
    for (int i = 0; i < entries.size(); ++i)
        codes << entries[i].code;
    EXPECT_EQ(QString(c.codes), codes.join(","));
    // The empty case has no first entry to look at.
    if (entries.size() > 0) {
        EXPECT_EQ(QString::fromUtf8(c.firstText), entries[0].text);
        // The path is built from the code alone: "de" gives ":/languages/dlv_de.qm", a name in the
        // compiled-in Qt resources.
        EXPECT_EQ(":/languages/dlv_" + entries[0].code + ".qm", entries[0].path);
    }
}

// Some literals are split because a hex escape takes in every hex digit that follows: "\xBF"
// directly before "de" would be read as one longer number. In emptyLineEnds the blank line ends
// the list, so German after it is not read, whereas comments and lines with too few names are
// merely skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, DlvLanguageList,
    testing::Values(ListCase{"plain", "en English English\nde Deutsch German\n", "en,de", "English (English)"},
                    ListCase{"byteOrderMark", "\xEF\xBB\xBF" "de Deutsch German\n", "de", "Deutsch (German)"},
                    ListCase{"blanksAsUnderscores", "nb Norsk_bokm\xC3\xA5l Norwegian_Bokm\xC3\xA5l\n", "nb",
                             "Norsk bokm\xC3\xA5l (Norwegian Bokm\xC3\xA5l)"},
                    ListCase{"commentsSkipped", "# ca Catala Catalan\nfr Fran\xC3\xA7" "ais French\n", "fr",
                             "Fran\xC3\xA7" "ais (French)"},
                    ListCase{"shortLinesSkipped", "xx Only\nit Italiano Italian\n", "it", "Italiano (Italian)"},
                    ListCase{"emptyLineEnds", "en English English\n\nde Deutsch German\n", "en",
                             "English (English)"},
                    ListCase{"trimmedAndCarriageReturns", "  es Espa\xC3\xB1ol Spanish  \r\n", "es",
                             "Espa\xC3\xB1ol (Spanish)"},
                    ListCase{"empty", "", "", ""}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(DlvLanguages, compiledInListHoldsThirtySixLanguagesEachWithItsTranslation)
{
    Dlv& dlv = controller();
    dlv.loadLanguages();
    ASSERT_EQ(36, dlv.languageCount());
    EXPECT_EQ("English (English)", dlv.language(0).text);
    // QFile accepts resource paths starting with ":/", so this finds a list entry whose
    // translation was not compiled in.
    for (int i = 0; i < dlv.languageCount(); ++i)
        EXPECT_TRUE(QFile::exists(dlv.language(i).path)) << dlv.language(i).path.toStdString();
    // A list that cannot be read leaves no languages from the earlier load behind, and the current
    // index becomes -1 to say that there is none.
    dlv.loadLanguages(QDir(QString::fromStdString(clientDataDirectory())).filePath("no-such-list.txt"));
    EXPECT_EQ(0, dlv.languageCount());
    EXPECT_EQ(-1, dlv.currentLanguage());
}

struct LocaleCase {
    const char* name;
    const char* locale;
    const char* code;
};

void PrintTo(const LocaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvDefaultLanguage : public testing::TestWithParam<LocaleCase> {};

// "C" is in "Français": the C and POSIX locales must not pick the first entry holding a "c".
TEST_P(DlvDefaultLanguage, followsTheLocalesLanguageAndFallsBackToEnglish)
{
    Dlv& dlv = controller();
    dlv.loadLanguages();
    // Replaces the locale the controller consults, so the result does not depend on the machine
    // the test runs on.
    dlv.setSystemLocaleForTests(QLocale(GetParam().locale));
    const int index = dlv.defaultLanguageIndex();
    // A negative index must not reach language() below.
    ASSERT_GE(index, 0);
    EXPECT_EQ(QString(GetParam().code), dlv.language(index).code);
    dlv.setSystemLocaleForTests(QLocale::system());
}

// Only the language part of the locale counts, so "de_DE" finds "de". Swahili has no entry and
// therefore ends at English, as do the two locales that name no language.
INSTANTIATE_TEST_SUITE_P(Cases, DlvDefaultLanguage,
                         testing::Values(LocaleCase{"C", "C", "en"}, LocaleCase{"POSIX", "POSIX", "en"},
                                         LocaleCase{"German", "de_DE", "de"}, LocaleCase{"French", "fr_FR", "fr"},
                                         LocaleCase{"notListed", "sw_KE", "en"}),
                         [](const testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

const char SOURCE_TEXT[] = "Show this balloon help tip.";

// translate() returns the source text itself when no installed translator knows it, so an
// unchanged result means that no translation is in effect.
QString translated()
{
    return QCoreApplication::translate("BalloonTooltip", SOURCE_TEXT);
}

// The test process runs under LANG=C.UTF-8; the German case stands for LANG=de_DE.UTF-8.
TEST(DlvLanguages, currentLanguageIsStoredOnceAndItsTranslationInstalled)
{
    Dlv& dlv = controller();
    dlv.loadLanguages();
    // An empty stored language makes the controller fall back on the locale and then store what it
    // picked.
    store().writeString(LANGUAGE, QString());
    dlv.applyCurrentLanguage();
    EXPECT_EQ("en", store().readString(LANGUAGE, QString())) << "LANG=C gives English";
    EXPECT_EQ(SOURCE_TEXT, translated());

    store().writeString(LANGUAGE, QString());
    dlv.setSystemLocaleForTests(QLocale("de_DE"));
    // Loading again makes the controller choose the current language anew under the German locale.
    dlv.loadLanguages();
    const int german = dlv.currentLanguage();
    ASSERT_GE(german, 0);
    EXPECT_EQ("de", store().readString(LANGUAGE, QString()));
    // Asking for the current language only picks and stores it; this call is what the test relies
    // on to have the translation installed.
    dlv.setLanguage(german);
    EXPECT_EQ("Diesen Hilfetipp anzeigen.", translated());

    // The stored code wins over the locale from now on.
    dlv.setSystemLocaleForTests(QLocale("fr_FR"));
    dlv.loadLanguages();
    // With a French locale and "de" in the settings the index must still be the German one.
    EXPECT_EQ(german, dlv.currentLanguage());

    // An entry whose translation is missing drops the one installed before.
    const QString list = QDir(QString::fromStdString(clientDataDirectory())).filePath("Languages.txt");
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("de Deutsch German\nxx Xish Xish\n");
    // Closing flushes the text to disk before the controller reads the file.
    file.close();
    dlv.loadLanguages(list);
    // Index 1 is the "xx" entry. It becomes current although it has no translation, and the German
    // text must not linger.
    dlv.setLanguage(1);
    EXPECT_EQ(1, dlv.currentLanguage());
    EXPECT_EQ(SOURCE_TEXT, translated());
    // The list has two entries, so 5 is out of range and both the selection and its index stay as
    // they are.
    dlv.setLanguage(5);
    EXPECT_EQ(1, dlv.currentLanguage()) << "an index outside the list changes nothing";

    dlv.setSystemLocaleForTests(QLocale::system());
    store().writeString(LANGUAGE, QString());
}

// A null and an empty string mean different things here: a null home leaves the variable alone,
// while an empty display name makes the controller look for another name.
struct StartCase {
    const char* name;
    bool usePreferred;
    bool usePassword;
    const char* displayName;
    const char* home;  // null: the process's own
    const char* key;
    const char* password;
    const char* screenName;  // null: the login user name
};

void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvSessionStartParameters : public testing::TestWithParam<StartCase> {};

TEST_P(DlvSessionStartParameters, takeThePreferredKeyAndPasswordAndAName)
{
    const StartCase& c = GetParam();
    Dlv& dlv = controller();
    // Both stored values are written in every case, so the two switches alone decide whether they
    // replace what the caller passed in.
    store().writeBool(USE_PREFERRED_SESSION_KEY, c.usePreferred);
    store().writeString(PREFERRED_SESSION_KEY, "111222333");
    store().writeBool(USE_SESSION_PASSWORD, c.usePassword);
    store().writeString(SESSION_PASSWORD, "stored pw");
    dlv.setOwnScreenName(c.displayName);
    // The home directory is process-wide state, so it is saved here and put back before the first
    // check.
    const QByteArray home = qgetenv("HOME");
    if (c.home)
        qputenv("HOME", c.home);
    // Key and password go in as the caller's proposal and may be replaced, while the name is
    // purely a result.
    QString key = "given key", password = "given pw", name;
    dlv.sessionStartParameters(key, password, name);
    const QString expectedName = c.screenName ? QString(c.screenName) : loginUserName();
    qputenv("HOME", home);
    EXPECT_EQ(QString(c.key), key);
    EXPECT_EQ(QString(c.password), password);
    EXPECT_FALSE(expectedName.isEmpty());
    EXPECT_EQ(expectedName, name);
    // The name becomes the display name: a second call keeps it whatever the home is.
    QString again;
    // The home has been restored by now, so deriving the name afresh could give a different one;
    // the name found by the first call has to be kept.
    dlv.sessionStartParameters(key, password, again);
    EXPECT_EQ(expectedName, again);
    dlv.setOwnScreenName(QString());
}

// The login name is the last part of the home path: "/home/bea" gives "bea". The root directory
// has no such part, which leaves the fixed name "User".
INSTANTIATE_TEST_SUITE_P(
    Cases, DlvSessionStartParameters,
    testing::Values(StartCase{"asGiven", false, false, "Ann", nullptr, "given key", "given pw", "Ann"},
                    StartCase{"preferredKey", true, false, "Ann", nullptr, "111222333", "given pw", "Ann"},
                    StartCase{"storedPassword", false, true, "Ann", nullptr, "given key", "stored pw", "Ann"},
                    StartCase{"loginName", false, false, "", "/home/bea", "given key", "given pw", "bea"},
                    StartCase{"noName", true, true, "", "/", "111222333", "stored pw", "User"}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(DlvAutoSessions, loadBothGroupsAndReReadOnlyTheTime)
{
    Dlv& dlv = controller();
    // The third argument names the settings group, which lets the create and join sessions use the
    // same keys without clashing.
    store().writeInt(TIME, 1800, AUTO_CREATE_SESSION);
    store().writeString(KEY, "123456789", AUTO_CREATE_SESSION);
    store().writeString(PASSWORD, "cpw", AUTO_CREATE_SESSION);
    store().writeString(SCREEN_NAME, "Creator", AUTO_CREATE_SESSION);
    store().writeString(KEY, "987654321", AUTO_JOIN_SESSION);
    dlv.loadAutoSessionSettings();
    int time = -1;
    QString key, password, name;
    // The first argument picks the group: false for the session to create, true for the one to
    // join.
    dlv.autoSession(false, time, key, password, name);
    EXPECT_EQ(1800, time);
    EXPECT_EQ("123456789", key);
    EXPECT_EQ("cpw", password);
    EXPECT_EQ("Creator", name);
    dlv.autoSession(true, time, key, password, name);
    // No time was stored for joining, so it reads as 0. The name still holds "Creator" from the
    // call before and must be overwritten with an empty one.
    EXPECT_EQ(0, time);
    EXPECT_EQ("987654321", key);
    EXPECT_EQ("", name);

    // The result tells whether a time is set: 1800 gives true and the missing join time gives
    // false.
    EXPECT_TRUE(dlv.readAutoCreateSessionTime());
    EXPECT_FALSE(dlv.readAutoJoinSessionTime());
    store().writeInt(TIME, 0, AUTO_CREATE_SESSION);
    store().writeInt(TIME, 60, AUTO_JOIN_SESSION);
    // A changed key next to a changed time shows whether the quick re-read touches more than the
    // time.
    store().writeString(KEY, "changed", AUTO_JOIN_SESSION);
    EXPECT_FALSE(dlv.readAutoCreateSessionTime());
    EXPECT_TRUE(dlv.readAutoJoinSessionTime());
    dlv.autoSession(true, time, key, password, name);
    EXPECT_EQ(60, time);
    EXPECT_EQ("987654321", key) << "only the time is read again";
}

TEST(DlvConnectionLog, writesTheDaysFileNamedAfterTheProgramInLogs)
{
    Dlv& dlv = controller();
    store().writeBool(CREATE_CONN_LOG, true);
    // The setting takes effect when it is read, not when it is written to the store.
    dlv.readConnectionLogSetting();
    ASSERT_TRUE(dlv.connectionLog().isEnabled());
    dlv.log("connection log line %d", 7);
    // Switching the log off acts at once; the next line must be dropped, not kept back for later.
    dlv.setConnectionLog(false);
    dlv.log("after the log was switched off");
    // The date has two digits for each part, so 5 March 2024 would give "240305".
    const QString name = QString::fromStdString(clientDataDirectory()) + "/Logs/Orvane_" +
                         QDate::currentDate().toString("yyMMdd") + ".log";
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("connection log line 7")) << text.constData();
    EXPECT_FALSE(text.contains("switched off"));
    store().writeBool(CREATE_CONN_LOG, false);
}

struct ProxyCase {
    const char* name;
    bool saveAccountInfo;
};

void PrintTo(const ProxyCase& c, std::ostream* os)
{
    *os << c.name;
}

// Runs the same save with and without permission to keep account data; host, port and type are
// stored in both cases.
class DlvSaveProxySettings : public testing::TestWithParam<ProxyCase> {};

TEST_P(DlvSaveProxySettings, storeTheCredentialsOnlyEncryptedOrNotAtAll)
{
    Dlv& dlv = controller();
    store().setSaveAccountInfo(GetParam().saveAccountInfo);
    dlv.connectionConfigurations().setDefaultFilePath(clientDataDirectory().c_str());
    // A host of its own for each case keeps the proxy from equalling an entry saved earlier, which
    // would make the save do nothing.
    const std::string host = std::string(GetParam().name) + ".test";
    ProxyInfo proxy(3, host.c_str(), 1080, "proxyuser", "proxysecret", "CORP");
    dlv.saveProxySettings(&proxy);
    // The fallback "absent" separates a key that was never written from one written as empty.
    // Without permission the credentials must be the latter, so that older ones are overwritten.
    auto stored = [](const QString& key) { return store().readString(key, "absent", LAST_CONFIG_SETTINGS); };
    EXPECT_EQ(3, store().readInt(WEB_PROXY_TYPE, -1, LAST_CONFIG_SETTINGS));
    EXPECT_EQ(QString::fromStdString(host), stored(WEB_PROXY_HOST));
    EXPECT_EQ(1080, store().readInt(WEB_PROXY_PORT, -1, LAST_CONFIG_SETTINGS));
    const char* plain[] = {"proxyuser", "proxysecret", "CORP"};
    const QString keys[] = {WEB_PROXY_USERNAME, WEB_PROXY_PASSWORD, WEB_PROXY_DOMAIN};
    // With permission two things must hold for each credential: the stored form differs from the
    // plain text, and decrypting it gives the plain text back.
    for (int i = 0; i < 3; ++i) {
        if (GetParam().saveAccountInfo) {
            EXPECT_NE(QString(plain[i]), stored(keys[i]));
            EXPECT_EQ(QString(plain[i]), decryptSetting(stored(keys[i])));
        } else {
            EXPECT_EQ("", stored(keys[i]));
        }
    }
    QFile list(QString::fromStdString(clientDataDirectory()) + "/connections.ini");
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // The list of connections is a second place the password could end up in, so it is searched as
    // well, whatever the permission.
    EXPECT_FALSE(list.readAll().contains("proxysecret"));
    // An empty list gives no first entry, and the next check dereferences it.
    ASSERT_NE(nullptr, dlv.connectionConfigurations().first());
    EXPECT_TRUE(proxy == *dlv.connectionConfigurations().first());

    // The first entry again: neither the list nor the settings are written.
    const uint64_t writes = store().proxySettingsWrites();
    list.close();
    // With the file gone, any write of the list would create it again and be noticed, even if the
    // content were the same.
    QFile::remove(list.fileName());
    dlv.saveProxySettings(&proxy);
    EXPECT_EQ(writes, store().proxySettingsWrites());
    EXPECT_FALSE(QFile::exists(list.fileName()));
    store().setSaveAccountInfo(true);
}

INSTANTIATE_TEST_SUITE_P(Cases, DlvSaveProxySettings,
                         testing::Values(ProxyCase{"accountInfoSaved", true}, ProxyCase{"accountInfoNotSaved", false}),
                         [](const testing::TestParamInfo<ProxyCase>& info) { return std::string(info.param.name); });

// The first step already moves onto the first address, and an empty address marks the end of the
// round, so the loop collects one full round and stops there.
QStringList serverUrls(SessionCommunicator& session)
{
    QStringList urls;
    for (session.nextServerUrl(); !session.currentServerUrl.isEmpty(); session.nextServerUrl())
        urls << QString::fromLocal8Bit(session.currentServerUrl.c_str());
    return urls;
}

TEST(DlvApplyProxySettings, givesTheChangedSettingsOnceThenTheFirstStoredConfiguration)
{
    Dlv& dlv = controller();
    SessionCommunicator& session = dlv.sessionCommunicator();
    store().setTopLevelString(ADDRESS_OF_WEB_DB, "http://main.test/ws");
    store().setTopLevelString(ADDRESS_OF_WEB_DB2, "http://mirror.test/ws");
    ProxyInfo first(1, "first.test", 3128, "u", "p", "");
    // Saving puts the proxy at the front of the list and into the last-used settings, so the first
    // apply gives the same result from either source.
    dlv.saveProxySettings(&first);
    dlv.applyProxySettingsToCommunicators();
    EXPECT_TRUE(first == session.baseConfiguration);

    // What the settings panel writes wins once.
    store().writeString(WEB_PROXY_HOST, "typed.test", LAST_CONFIG_SETTINGS);
    // The password has to be written encrypted, because applying the settings decrypts it before
    // handing it to the communicator.
    store().writeString(WEB_PROXY_PASSWORD, encryptSetting("typed pw"), LAST_CONFIG_SETTINGS);
    dlv.applyProxySettingsToCommunicators();
    EXPECT_STREQ("typed.test", session.baseConfiguration.host.c_str());
    EXPECT_STREQ("typed pw", session.baseConfiguration.password.c_str());
    // Only host and password were typed anew; the port still comes from the settings saved with
    // the first proxy.
    EXPECT_EQ(3128, session.baseConfiguration.port);
    // The typed values are still in the store, yet they have been used up, so this call returns to
    // the first entry of the list.
    dlv.applyProxySettingsToCommunicators();
    EXPECT_TRUE(first == session.baseConfiguration);

    // Every session start gives the two addresses, and only them.
    EXPECT_EQ(QStringList({"http://main.test/ws", "http://mirror.test/ws"}), serverUrls(session));
}

TEST(DlvAccountFeatures, limitTheSessionSettingsToTheGrants)
{
    Dlv& dlv = controller();
    SessionSettings& settings = dlv.sessionSettings();
    // The starting values cover the combinations that matter: features on with and without a
    // grant, and recording off although it is granted.
    settings.presenterFeatures().setChat(true);
    settings.presenterFeatures().setFileTransfer(true);
    settings.viewerFeatures().setPointer(true);
    settings.viewerFeatures().setRecording(false);
    AccountFeatures& grants = store().accountFeatures;
    grants.reset();
    // An empty value still counts as a grant; only some features carry an argument.
    grants.setByName(AccountFeatures::NAMES[AccountFeatures::Chat], "");
    grants.setByName(AccountFeatures::NAMES[AccountFeatures::Record], "");
    grants.setByName(AccountFeatures::NAMES[AccountFeatures::RemoteKeyboardCombinations], "");
    dlv.applyAccountFeatures();
    // A feature stays on only if it was on and is granted: chat is both, file transfer and the
    // pointer lack the grant, and recording was off to begin with.
    EXPECT_TRUE(settings.presenterFeatures().chat());
    EXPECT_FALSE(settings.presenterFeatures().fileTransfer());
    EXPECT_FALSE(settings.viewerFeatures().pointer());
    EXPECT_FALSE(settings.viewerFeatures().recording()) << "a grant does not switch a feature on";
    EXPECT_TRUE(settings.viewerFeatures().remoteKeys());
    EXPECT_TRUE(settings.userFeatures().chat());
    EXPECT_FALSE(settings.userFeatures().remoteControlEnabled());

    // The pointer is switched on again after the grants were applied. Passing the settings on does
    // not consult the grants a second time, so the value arrives as it is.
    settings.viewerFeatures().setPointer(true);
    settings.profileConfigurationPreferences().setInstantScreenBuildup(true);
    dlv.applySessionSettings();
    EXPECT_TRUE(dlv.providerCommunicator().viewerPointerAllowed);
    // Instant screen buildup in the profile reaches the provider as progressive transfer on the
    // screen channel.
    EXPECT_TRUE(dlv.providerCommunicator().screenChannel.progressive);
    grants.reset();
}

TEST(DlvAccountBranding, storesTheWelcomeTimeTheAddressCarries)
{
    Dlv& dlv = controller();
    // A start value other than 15 proves that the time was taken from the address.
    store().writeInt(WELCOME_SCREEN_TIME_TO_SHOW, 3);
    AccountFeatures& grants = store().accountFeatures;
    grants.reset();
    grants.setByName(AccountFeatures::NAMES[AccountFeatures::AllowWelcomeScreenCustomization],
                     "http://127.0.0.1:1/welcome.png?t:15");
    // The time after "?t:" is stored within this call, so it does not depend on the picture ever
    // arriving.
    dlv.applyAccountBranding();
    EXPECT_EQ(15, store().readInt(WELCOME_SCREEN_TIME_TO_SHOW, 0));
    grants.reset();
}

// The settings lock: the web-service thread saves working configurations and asks for the
// account while the GUI thread starts sessions.
TEST(DlvSettingsLock, isSharedWithTheWebServiceThread)
{
    Dlv& dlv = controller();
    ProxyInfo a(1, "a.test", 3128, "", "", ""), b(2, "b.test", 1080, "", "", "");
    // Atomic because the worker sets it while the other thread spins on it.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            // The two proxies alternate, so each save changes the first entry and really writes.
            // The last round has i = 199, which is odd, and leaves proxy a in front.
            dlv.saveProxySettings(i % 2 ? &a : &b);
            dlv.usesBuiltInAccount();
        }
        done = true;
    });
    // Applies the settings without a pause while the worker saves, so both threads keep competing
    // for the same data.
    while (!done)
        dlv.applyProxySettingsToCommunicators();
    worker.join();
    // Settings still marked as changed win one call, so the second call is the one sure to take
    // the first entry of the list, which is a.
    dlv.applyProxySettingsToCommunicators();
    dlv.applyProxySettingsToCommunicators();
    EXPECT_TRUE(a == dlv.sessionCommunicator().baseConfiguration);
}

// The web service, its mirror and the update address all at the fixture, which offers the
// running version (no update to answer). The fixture's web address.
std::string useService(ServiceFixture& service)
{
    // The port is asked from the running fixture, so the service has to exist before this function
    // is called.
    const std::string web = "http://127.0.0.1:" + std::to_string(service.port("web"));
    store().setTopLevelString(ADDRESS_OF_WEB_DB, QString::fromStdString(web + "/ws"));
    store().setTopLevelString(ADDRESS_OF_WEB_DB2, QString::fromStdString(web + "/ws"));
    store().setTopLevelString(ADDRESS_OF_UPDATES, QString::fromStdString(web));
    // This version becomes "4_5" in the path of the manifest request that the update test looks
    // for.
    service.set("web_manifest", "4.5");
    return web;
}

// init asks for the update manifest once; only the settings button's reset asks again.
TEST(DlvUpdateCheck, runsOncePerRunAndOnceMoreAfterTheReset)
{
    // Initialisation can be claimed only where it has not been used already, so the test is
    // skipped instead of running on a client in an unknown state.
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    // The addresses must be in the settings before init, because init itself sends the first
    // requests.
    useService(service);
    Dlv& dlv = controller();
    clientApplication().init();
    const std::string request = "GET path=/4_5/version_linux.xml";
    // Requests are made on another thread, so events are processed until the fixture has logged
    // the manifest request.
    ASSERT_TRUE(processEventsUntil([&] { return countOf(service.log(), request) == 1; })) << service.log();
    // This call must do nothing, since the check done during init counts for the whole run. The
    // one after the reset is the only one expected to send a request.
    dlv.checkForUpdates();
    dlv.clearUpdateCheckDone();
    dlv.checkForUpdates();
    // Waiting for at least two instead of exactly two lets a surplus request show up in the exact
    // count below.
    ASSERT_TRUE(processEventsUntil([&] { return countOf(service.log(), request) >= 2; })) << service.log();
    // The web-service thread takes requests in order: a second one from the first call would be in.
    EXPECT_EQ(2, countOf(service.log(), request)) << service.log();
}

} // namespace

namespace {

// The features of the profile-list reply set the grants and start the branding downloads, each
// into its own file.
TEST(DlvAccountBranding, comesWithTheProfileListAtStartUp)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    const std::string web = useService(service);
    // The same upper-case digest goes into the client's settings and into the fixture, so the
    // account the client presents is one the service accepts.
    const QString digest = QString::fromLatin1(MD5::digestText("pw", true).c_str()).toUpper();
    store().setAccountUsername("alice");
    store().setAccountPassword(digest);
    service.set("account:0061006C006900630065", digest.toStdString());
    // Entries are separated by "|" and written as name=value. A bare "chat=" is a plain grant,
    // while the two customisation entries carry the address to download from.
    service.set("web_features", "chat=|record=|allow_welcome_screen_customization=" + web +
                                    "/download/png?t:15|allow_company_logo_customization=" + web + "/download/png");
    clientApplication().init();
    // One request is for the welcome screen and one for the logo, so two requests mean that both
    // downloads have started.
    ASSERT_TRUE(processEventsUntil([&] { return countOf(service.log(), "GET path=/download/") == 2; }))
        << service.log();
    EXPECT_EQ(15, store().readInt(WELCOME_SCREEN_TIME_TO_SHOW, 0));
    EXPECT_TRUE(store().accountFeatures.isOn(AccountFeatures::Chat));
    // File transfer is not in the reply, and what is not named there is not granted.
    EXPECT_FALSE(store().accountFeatures.isOn(AccountFeatures::FileTransfer));

    const QDir data(QString::fromStdString(clientDataDirectory()));
    QFile welcome(data.filePath(DownloadManager::WELCOME_SCREEN_FILE_NAME));
    QFile logo(data.filePath(DownloadManager::COMPANY_LOGO_FILE_NAME));
    // The fixture logs a request before the client has stored the answer, so the files need a wait
    // of their own.
    ASSERT_TRUE(processEventsUntil([&] { return welcome.exists() && logo.exists(); }))
        << data.entryList().join(" ").toStdString();
    for (QFile* file : {&welcome, &logo}) {
        ASSERT_TRUE(file->open(QIODevice::ReadOnly));
        // PNG data begins with the byte 0x89 and the letters PNG, so an error page saved under the
        // picture's name would fail here.
        EXPECT_TRUE(file->readAll().startsWith("\x89PNG")) << file->fileName().toStdString();
    }

    Dlv& dlv = controller();
    // Both features are switched on first, so any difference after applying the grants comes from
    // the service's reply: chat survives and file transfer does not.
    dlv.sessionSettings().presenterFeatures().setFileTransfer(true);
    dlv.sessionSettings().presenterFeatures().setChat(true);
    dlv.applyAccountFeatures();
    EXPECT_TRUE(dlv.sessionSettings().presenterFeatures().chat());
    EXPECT_FALSE(dlv.sessionSettings().presenterFeatures().fileTransfer());
}

} // namespace
