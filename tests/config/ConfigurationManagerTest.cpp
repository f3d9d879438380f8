/*
 * Runs a ConfigurationManager against a config.ini in a temporary folder and checks what it
 * returns, what it leaves on disk and which calls it makes on its host. Settings tests write
 * through the store or put raw bytes in the file, then reopen the store so that values come from
 * disk and not from memory. Profile tests build XML replies by hand and pass them to
 * onProfileReply, then compare the profile list, the selection and the recorded host calls in
 * order. The recorded calls and log lines pile up during a test, so a test clears or takes them
 * before the step it wants to look at alone.
 */
#include "FileChecks.h"
#include "RecordingConfigHost.h"

#include "config/ApplicationSettings.h"
#include "config/ConfigurationManager.h"
#include "config/SettingsKeys.h"

#include "tests/base/TemporaryDirectory.h"
#include "tests/base/TestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace SettingsKeys;

namespace {

using Calls = std::vector<std::string>;

// Googletest builds a new fixture for each test, so folder, host and store are never shared
// between tests. The helpers build replies in memory; nothing here needs a network.
class ConfigurationManagerTest : public testing::Test {
protected:
    // Uses dir while store is being initialised, which works because members are initialised in
    // declaration order and dir is declared above store.
    ConfigurationManagerTest() : store(std::make_unique<ConfigurationManager>(QString::fromStdString(dir.path()))) {}

    std::string configPath() const { return dir.path() + "/config.ini"; }
    // A store on the files as they are now.
    void reopen() { store = std::make_unique<ConfigurationManager>(QString::fromStdString(dir.path())); }
    // A profile-list reply; profiles are (id, name, standard).
    static XMLItem listReply(const char* errCode, const std::vector<std::tuple<int, std::string, bool>>& profiles,
                             bool withFeatures = true)
    {
        // The error code is left out altogether for a null errCode, while "" adds an element with
        // empty text. The failure test needs both forms.
        XMLItem reply;
        if (errCode)
            reply.children.add(new XMLItem("err_code", errCode));
        // Without this block the reply has no features element at all, which the store has to
        // treat as every feature being off.
        if (withFeatures) {
            XMLItem* features = new XMLItem("features");
            XMLItem* item = new XMLItem("feature");
            item->children.add(new XMLItem("name", "chat"));
            item->children.add(new XMLItem("data", "x"));
            features->children.add(item);
            reply.children.add(features);
        }
        XMLItem* list = new XMLItem("profiles_list");
        for (const auto& p : profiles) {
            Profile profile;
            profile.setName(QString::fromStdString(std::get<1>(p)));
            profile.setStandard(std::get<2>(p));
            // The element comes from the program's own Profile::toXml, so the reply uses the same
            // element names as the code under test; the id is then added from the tuple.
            XMLItem* element = profile.toXml();
            element->children.add(new XMLItem("id", std::to_string(std::get<0>(p)).c_str()));
            list->children.add(element);
        }
        reply.children.add(list);
        return reply;
    }
    // Builds the answer to a save or delete request. The default of -1 leaves the profile element
    // out, as when the service names no id; 0 would still be written, since the check is for 0 or
    // more.
    static XMLItem reply(const char* errCode, int profileId = -1)
    {
        XMLItem r;
        r.children.add(new XMLItem("err_code", errCode));
        if (profileId >= 0) {
            XMLItem* profile = new XMLItem("profile");
            profile->children.add(new XMLItem("id", std::to_string(profileId).c_str()));
            r.children.add(profile);
        }
        return r;
    }
    // Turns the list into text in list order, so one comparison covers order, names, ids and the
    // standard mark. A standard profile "std" with id 0 gives "std:0*", a normal one "b" with id 7
    // gives "b:7".
    std::vector<std::string> profileNames() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < store->profileCount(); ++i) {
            Profile* p = store->profileAt(i);
            names.push_back(p->name().toStdString() + ":" + std::to_string(p->id()) + (p->isStandard() ? "*" : ""));
        }
        return names;
    }

    // Must stay above store: members are destroyed in reverse order, so the host outlives the
    // store whose calls it records.
    RecordingConfigHost host;
    TemporaryDirectory dir;
    std::unique_ptr<ConfigurationManager> store;
};

TEST_F(ConfigurationManagerTest, givesTheCallersDefaultsWithoutAFile)
{
    EXPECT_EQ(QString::fromStdString(dir.path()), store->applicationDirectory());
    EXPECT_EQ(QString::fromStdString(dir.path() + "/Logs"), store->logDirectory());
    EXPECT_EQ(100, store->readInt(PRESENTER_SCALE, 100));
    EXPECT_TRUE(store->readBool(PANEL_ALWAYS_ONTOP, true));
    EXPECT_FALSE(store->readBool(CREATE_CONN_LOG, false));
    // The same absent key is read with two different fallbacks. A default fixed inside the store
    // would fail one of the two lines.
    EXPECT_EQ(-1, store->readInt(WEB_PROXY_TYPE, -1, LAST_CONFIG_SETTINGS));
    EXPECT_EQ(0, store->readInt(WEB_PROXY_TYPE, 0, LAST_CONFIG_SETTINGS));
    EXPECT_TRUE(store->saveAccountInfo());
    EXPECT_EQ(QString("SESSION PAUSED"), store->pauseText());
    EXPECT_TRUE(store->webDbAddress().startsWith("http://"));
    EXPECT_TRUE(store->webDbAddress().endsWith("/getServer.aspx"));
    EXPECT_TRUE(store->webDbMirrorAddress().endsWith("/getServer.aspx"));
    EXPECT_NE(store->webDbAddress(), store->webDbMirrorAddress());
    EXPECT_EQ(QString(), store->accountUsername());
    EXPECT_FALSE(store->profilesLoaded());
    // Comes after all the reads above, so a getter that wrote its fallback back to disk would be
    // caught here.
    EXPECT_FALSE(std::filesystem::exists(configPath())) << "reads create nothing";
    EXPECT_TRUE(host.takeLog().empty());
}

TEST_F(ConfigurationManagerTest, keepsConfigIniPrivateOnCreationAndAfterEveryRewrite)
{
    store->writeInt(PRESENTER_SCALE, 80);
    EXPECT_EQ(0600u, modeOf(configPath()));
    // Loosens the mode by hand, so the next write has to bring it back to 0600. Setting the mode
    // only when the file is created would pass the first check and fail the second.
    chmod(configPath().c_str(), 0644);
    store->writeString(PAUSE_TEXT, "wait");
    EXPECT_EQ(0600u, modeOf(configPath()));
    // Written at once, not at some later point.
    reopen();
    EXPECT_EQ(80, store->readInt(PRESENTER_SCALE, 100));
    EXPECT_EQ(QString("wait"), store->pauseText());
    EXPECT_TRUE(host.takeLog().empty());
}

// Another local user reads nothing the program keeps: the log folder is as private as config.ini.
TEST_F(ConfigurationManagerTest, theLogFolderIsPrivate)
{
    const std::string logs = store->logDirectory().toStdString();
    ASSERT_TRUE(ConfigurationManager::makeDirectory(store->logDirectory()));
    EXPECT_EQ(0700u, modeOf(logs));
    // An existing folder keeps the mode it was given.
    chmod(logs.c_str(), 0750);
    // An existing folder counts as success, so callers need not check for it first.
    EXPECT_TRUE(ConfigurationManager::makeDirectory(store->logDirectory()));
    EXPECT_EQ(0750u, modeOf(logs));
}

TEST_F(ConfigurationManagerTest, readsAFileAnAdministratorWrote)
{
    // Raw bytes and not store calls, so the reader is checked against hand-written forms: quoted
    // and bare values, subgroups written with a backslash, and UTF-8 text.
    writeBytes(dir.path(), "config.ini",
               "[General]\n"
               "AddressOfWebDb=http://directory.example.org/getServer.aspx\n"
               "DefaultAccountUser=acct123\n"
               "\n"
               "[APPLICATION_SETTINGS]\n"
               "PRESENTER_SCALE=75\n"
               "PANEL_ALWAYS_ONTOP=false\n"
               "LAST_CONFIG_SETTINGS\\WEB_PROXY_PORT=\"8080\"\n"
               "LAST_CONFIG_SETTINGS\\WEB_PROXY_HOST=proxy.example.org\n"
               "AUTO_JOIN_SESSION\\TIME=30\n"
               "PAUSE_TEXT=\"Pause, gleich zurück – bitte warten\"\n"
               "SESSION_PASSWORD=not a number\n"
               "\n"
               "[ACCOUNT_INFORMATION]\n"
               "display_name=Ünïcode Name That Is Longer Than Twenty Five\n");
    reopen();
    EXPECT_EQ(QString("http://directory.example.org/getServer.aspx"), store->webDbAddress());
    EXPECT_EQ(75, store->readInt(PRESENTER_SCALE, 100));
    EXPECT_FALSE(store->readBool(PANEL_ALWAYS_ONTOP, true));
    // The quotes around 8080 are not part of the value: the same entry reads as the number 8080
    // and as the text "8080".
    EXPECT_EQ(8080, store->readInt(WEB_PROXY_PORT, 0, LAST_CONFIG_SETTINGS));
    EXPECT_EQ(QString("8080"), store->readString(WEB_PROXY_PORT, QString(), LAST_CONFIG_SETTINGS));
    EXPECT_EQ(QString("proxy.example.org"), store->readString(WEB_PROXY_HOST, QString(), LAST_CONFIG_SETTINGS));
    EXPECT_EQ(30, store->readInt(TIME, 0, AUTO_JOIN_SESSION));
    // TIME is stored only under AUTO_JOIN_SESSION. The fallback here shows that a key in one
    // subgroup is not found through another.
    EXPECT_EQ(0, store->readInt(TIME, 0, AUTO_CREATE_SESSION));
    // The text holds a comma, which in Qt's INI format separates list items unless the value is
    // quoted. It has to come back as one string.
    EXPECT_EQ(QString::fromUtf8("Pause, gleich zurück – bitte warten"), store->pauseText());
    // Text that is no number gives 0, not the caller's fallback of 5. The fallback applies to an
    // absent key, not to a present one that cannot be converted.
    EXPECT_EQ(0, store->readInt(SESSION_PASSWORD, 5));
    // The name is cut to 25 characters, counted in QString units and not in bytes: the result
    // takes 27 bytes in UTF-8, because Ü and ï need two each.
    EXPECT_EQ(QString::fromUtf8("Ünïcode Name That Is Long"), store->accountDisplayName());
    EXPECT_EQ(25, store->accountDisplayName().size());
    EXPECT_TRUE(host.takeLog().empty());
}

// Lets a second INI reader, Python's, judge the file, so an error shared by the store's own writer
// and reader cannot hide.
TEST_F(ConfigurationManagerTest, writesAFileThatConfigparserReads)
{
    store->writeInt(PRESENTER_SCALE, 80);
    store->writeBool(PANEL_ALWAYS_ONTOP, false);
    store->writeInt(WEB_PROXY_PORT, 3128, LAST_CONFIG_SETTINGS);
    store->writeString(KEY, "123456789", AUTO_JOIN_SESSION);
    store->writeString(PAUSE_TEXT, QString::fromUtf8("Grüße, bis gleich"));
    store->setAccountUsername("alice");
    store->setSelectedProfileId(5);
    store->writeBalloonFlag(SHOW_SCHEDULER, false);
    store->setSchedulerRemindEmail("a@example.org");
    store->setWhiteboardFolder("/srv/boards");
    // Error output is merged into the result, so a script that fails shows its message in the
    // failure text below instead of only an empty list.
    std::string out = runCommand("/usr/bin/python3 " TEST_SOURCE_DIR "/ini_peer.py " + configPath() + " 2>&1");
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The order of sections and keys in the file is not part of the check. The expected list must
    // itself be in byte order, which puts "profiles" last, after the upper-case section names.
    std::sort(lines.begin(), lines.end());
    // The pause text keeps its quotes here because this reader does not strip them. They are in
    // the file because of the comma in the value.
    std::vector<std::string> expected = {
        "ACCOUNT_INFORMATION|username|alice",
        "APPLICATION_SETTINGS|AUTO_JOIN_SESSION\\KEY|123456789",
        "APPLICATION_SETTINGS|LAST_CONFIG_SETTINGS\\WEB_PROXY_PORT|3128",
        "APPLICATION_SETTINGS|PANEL_ALWAYS_ONTOP|false",
        "APPLICATION_SETTINGS|PAUSE_TEXT|\"Grüße, bis gleich\"",
        "APPLICATION_SETTINGS|PRESENTER_SCALE|80",
        "BALLOON_TOOLTIPS|SHOW_SCHEDULER|false",
        "SCHEDULER_SETTINGS|scheduler_remind_email|a@example.org",
        "WHITEBOARD_SETTINGS|folder|/srv/boards",
        "profiles|selected_profile_Id|5",
    };
    EXPECT_EQ(expected, lines) << out;
}

// The key alone decides whether the flag is set: a proxy key marks in whatever subgroup and
// through whichever write method, and the comparison respects case, so "web_proxy_host" does not
// mark.
TEST_F(ConfigurationManagerTest, proxyKeysMarkTheProxySettingsChanged)
{
    struct Case {
        QString key;
        QString subgroup;
        int via; // 0 text, 1 bool, 2 int
        // Whether the write must set the flag. The last row uses a subgroup's name as the key,
        // which must not count as a proxy key.
        bool marks;
    };
    const Case cases[] = {
        {WEB_PROXY_PORT, LAST_CONFIG_SETTINGS, 2, true},
        {WEB_PROXY_PORT, LAST_CONFIG_SETTINGS, 0, true},
        {WEB_PROXY_HOST, AUTO_JOIN_SESSION, 0, true},
        {WEB_PROXY_TYPE, QString(), 2, true},
        {WEB_PROXY_USERNAME, LAST_CONFIG_SETTINGS, 0, true},
        {WEB_PROXY_PASSWORD, LAST_CONFIG_SETTINGS, 0, true},
        {WEB_PROXY_DOMAIN, "ANY", 1, true},
        {PRESENTER_SCALE, QString(), 2, false},
        {"web_proxy_host", LAST_CONFIG_SETTINGS, 0, false},
        {LAST_CONFIG_SETTINGS, QString(), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " in " + c.subgroup.toStdString());
        if (c.via == 0)
            store->writeString(c.key, "v", c.subgroup);
        else if (c.via == 1)
            store->writeBool(c.key, true, c.subgroup);
        else
            store->writeInt(c.key, 1, c.subgroup);
        // Taking returns the flag and resets it. The second take also leaves the flag clear for
        // the next row, so a row expecting false cannot fail because of the row before it.
        EXPECT_EQ(c.marks, store->takeProxySettingsChanged());
        EXPECT_FALSE(store->takeProxySettingsChanged()) << "taking clears the flag";
    }
}

TEST_F(ConfigurationManagerTest, accountWritesFollowSaveAccountInfo)
{
    store->setAccountUsername("alice");
    store->setAccountPassword("0123456789ABCDEF0123456789ABCDEF");
    store->setAccountDisplayName("Alice");
    // Of the three account setters only the display name is passed on to the host.
    EXPECT_EQ(Calls({"setOwnScreenName Alice"}), host.calls);
    store->setSaveAccountInfo(false);
    // Taken after setSaveAccountInfo, so anything that call writes itself is already in the
    // snapshot and only the three setters below are compared.
    const std::string before = readAll(configPath());
    host.calls.clear();
    store->setAccountUsername("bob");
    store->setAccountPassword("FEDCBA9876543210FEDCBA9876543210");
    store->setAccountDisplayName("Bob");
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(before, readAll(configPath()));
    // With saving off the setters have no lasting effect: "bob" is dropped and the getter still
    // gives the stored "alice".
    EXPECT_EQ(QString("alice"), store->accountUsername()) << "a read goes back to the file";
    EXPECT_EQ(QString("0123456789ABCDEF0123456789ABCDEF"), store->accountPassword());
    EXPECT_EQ(QString("Alice"), store->accountDisplayName());
}

TEST_F(ConfigurationManagerTest, loadUserDefaultsTakesNameAndRecorderFolder)
{
    // Thirty characters, so the 25-character limit shows in the name the host receives from
    // loadUserDefaults.
    store->setAccountDisplayName(QString(30, QChar('n')));
    store->setRecorderFolder("/cached");
    // Drops the call made by setAccountDisplayName above; otherwise two setOwnScreenName entries
    // would be compared with one.
    host.calls.clear();
    store->loadUserDefaults();
    EXPECT_EQ(Calls({"setOwnScreenName " + std::string(25, 'n')}), host.calls);
    // The folder given to the setter survives a load. Once RECORDER_FOLDER is written directly,
    // the next load takes that value instead.
    EXPECT_EQ(QString("/cached"), store->recorderFolder());
    store->writeString(RECORDER_FOLDER, "/stored");
    store->loadUserDefaults();
    EXPECT_EQ(QString("/stored"), store->recorderFolder());
}

struct RefusedFile {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores, as googletest requires.
    const char* name;
    // The file's content, written byte for byte. The doubled backslashes in the C++ literals put a
    // backslash and a zero character in the file, not a NUL byte.
    std::string text;
};

// Combines the ordinary fixture with a parameter, so the refusal test can use the same store, host
// and helpers once for each kind of file.
class ConfigurationManagerRefusal : public ConfigurationManagerTest,
                                    public ::testing::WithParamInterface<RefusedFile> {};

TEST_P(ConfigurationManagerRefusal, isLoggedAndKeptAside)
{
    const std::string broken = GetParam().text;
    // The second round finds a copy already there and must choose the name ending in
    // ".unreadable.2". Using the first name again would destroy the copy from round one.
    for (int round = 1; round <= 2; ++round) {
        // Needed in both rounds, since the write at the end of round one leaves a readable
        // config.ini in place.
        writeBytes(dir.path(), "config.ini", broken);
        reopen();
        std::string aside = configPath() + (round == 1 ? ".unreadable" : ".unreadable.2");
        EXPECT_EQ(broken, readAll(aside)) << round;
        std::vector<std::string> log = host.takeLog();
        ASSERT_EQ(1u, log.size());
        EXPECT_NE(std::string::npos, log[0].find(aside)) << log[0];
        // Both files contain PRESENTER_SCALE=70, yet the fallback of 100 comes back: a refused
        // file is rejected whole, not used as far as it could be read.
        EXPECT_EQ(100, store->readInt(PRESENTER_SCALE, 100));
        store->writeInt(PRESENTER_SCALE, 90);
        // The write goes to a new config.ini; the copy must stay exactly as it was.
        EXPECT_EQ(broken, readAll(aside));
    }
    // The file written after a refusal is an ordinary one again: it opens without a log line and
    // holds the 90.
    reopen();
    EXPECT_EQ(90, store->readInt(PRESENTER_SCALE, 100));
    EXPECT_TRUE(host.takeLog().empty());
}

// A stored list that claims two billion items: Qt's reader would reserve 61 GB for it at start-up.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigurationManagerRefusal,
    ::testing::Values(RefusedFile{"unparsable", "[APPLICATION_SETTINGS\nPRESENTER_SCALE=70\nthis line has no value\n"},
                      RefusedFile{"storedObjects", "[APPLICATION_SETTINGS]\nPRESENTER_SCALE=70\n"
                                                   "PAUSE_TEXT=@Variant(\\0\\0\\0I\\0)\n"
                                                   "LANGUAGE=@Variant(\\0\\0\\0\\truex41\\0)\n"}),
    [](const ::testing::TestParamInfo<RefusedFile>& info) { return info.param.name; });

TEST_F(ConfigurationManagerTest, aFailedWriteIsLogged)
{
    // Nothing can be created under /proc, not even by root.
    ConfigurationManager lost("/proc/orvane-config");
    // writeString returns nothing that is checked here, so the log line is how the failure shows.
    // It must not quote the value, since settings can include passwords.
    lost.writeString(PAUSE_TEXT, "the secret text");
    std::vector<std::string> log = host.takeLog();
    ASSERT_EQ(1u, log.size());
    EXPECT_NE(std::string::npos, log[0].find("failed")) << log[0];
    EXPECT_EQ(std::string::npos, log[0].find("secret")) << log[0];
}

TEST_F(ConfigurationManagerTest, withoutADataDirectoryKeepsSettingsInMemoryOnly)
{
    ConfigurationManager nowhere{QString()};
    std::vector<std::string> log = host.takeLog();
    // The loss is reported once, when the store is made. The write further down adds no second
    // line.
    ASSERT_EQ(1u, log.size());
    EXPECT_NE(std::string::npos, log[0].find("not kept")) << log[0];
    nowhere.writeInt(PRESENTER_SCALE, 42);
    EXPECT_EQ(42, nowhere.readInt(PRESENTER_SCALE, 100));
    // An empty folder name joined with "/config.ini" would point at the root of the file system,
    // so the store must not build a path from it.
    EXPECT_FALSE(std::filesystem::exists("/config.ini"));
    EXPECT_TRUE(host.takeLog().empty());
}

TEST_F(ConfigurationManagerTest, keepsProfilesInOrderAndFindsThemById)
{
    EXPECT_EQ(-1, store->selectedProfileId()) << "no standard profile yet";
    EXPECT_EQ(nullptr, store->currentProfile());
    // Added as b, std, c, but listed as std, b, c: the standard profile goes to the front and the
    // others keep the order in which they were added.
    store->addProfile("b", false);
    store->addProfile("std", true);
    store->addProfile("c", false);
    // Gives two profiles the same id to pin down duplicates: findProfile returns the first in list
    // order, while removeProfile(7) removes both.
    store->profileAt(1)->setId(7);
    store->profileAt(2)->setId(7);
    EXPECT_EQ(std::vector<std::string>({"std:0*", "b:7", "c:7"}), profileNames());
    EXPECT_EQ(store->profileAt(0), store->standardProfile());
    EXPECT_EQ(0, store->standardProfileId());
    // Nothing has been selected yet, so the selection falls back to the standard profile, whose id
    // is still 0.
    EXPECT_EQ(0, store->selectedProfileId());
    EXPECT_EQ(store->profileAt(1), store->findProfile(7));
    store->setDefaultProfileId(7);
    EXPECT_EQ(store->profileAt(1), store->defaultProfile());
    store->setSelectedProfileId(7);
    EXPECT_EQ(store->profileAt(1), store->currentProfile());
    store->removeProfile(7);
    EXPECT_EQ(std::vector<std::string>({"std:0*"}), profileNames());
    EXPECT_EQ(nullptr, store->findProfile(7));
    EXPECT_EQ(1, store->profileList().size());
}

TEST_F(ConfigurationManagerTest, aListReplyFillsProfilesFeaturesAndSelection)
{
    store->setDefaultProfileId(31);
    store->panelToOpenOnLoad = IConfigHost::PANEL_START_SESSION;
    store->panelToOpenOnFailure = IConfigHost::PANEL_ACCOUNT_INFORMATION;
    // The standard profile is sent second and under another name. It must come out first and be
    // called "Standard Profile", with the other two in the order sent.
    store->onProfileReply(10, listReply("-1", {{30, "Zeta", false}, {12, "ignored name", true}, {31, "Alpha", false}}),
                          0);
    EXPECT_EQ(std::vector<std::string>({"Standard Profile:12*", "Zeta:30", "Alpha:31"}), profileNames());
    // The default id 31 is in the list, so it becomes the selection in place of the standard
    // profile's 12.
    EXPECT_EQ(31, store->selectedProfileId());
    EXPECT_TRUE(store->accountFeatures.isOn(AccountFeatures::Chat));
    EXPECT_FALSE(store->accountFeatures.isOn(AccountFeatures::Pause));
    EXPECT_TRUE(store->profilesLoaded());
    // The order is part of the check: the login is accepted and the settings are announced before
    // a panel is opened. START_SESSION appears as 6 in the recorded calls.
    EXPECT_EQ(Calls({"acceptLogin", "updateActionButtons", "notifySettingsChanged", "applyAccountBranding",
                     "isPanelOpen 6", "openPanel 6"}),
              host.calls);
    // Both wishes are used up by a successful reply, so a later list does not open the same panel
    // again.
    EXPECT_EQ(IConfigHost::PANEL_NONE, store->panelToOpenOnLoad);
    EXPECT_EQ(IConfigHost::PANEL_NONE, store->panelToOpenOnFailure);
    std::vector<std::string> log = host.takeLog();
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ("LOADED FEATURES LIST ", log[0]);
    EXPECT_NE(std::string::npos, log[1].find("<name>chat</name>")) << log[1];
    EXPECT_EQ("END OF LOADED FEATURES LIST", log[2]);

    // An open panel is not opened again; no default profile selects the standard one.
    host.calls.clear();
    host.openPanels.insert(IConfigHost::PANEL_JOIN_SESSION);
    store->panelToOpenOnLoad = IConfigHost::PANEL_JOIN_SESSION;
    // No profile has id 99, so the selection falls back to the standard profile, 41.
    store->setDefaultProfileId(99);
    store->onProfileReply(10, listReply("-1", {{40, "x", false}, {41, "s", true}}, false), 0);
    // acceptLogin is absent this time: panelToOpenOnFailure was reset by the first reply and is
    // not set again. The panel is asked about but not opened, because the host reports it open.
    EXPECT_EQ(Calls({"updateActionButtons", "notifySettingsChanged", "applyAccountBranding", "isPanelOpen 3"}),
              host.calls);
    EXPECT_EQ(41, store->selectedProfileId());
    EXPECT_FALSE(store->accountFeatures.isOn(AccountFeatures::Chat)) << "no features element: all off";
}

TEST_F(ConfigurationManagerTest, twoStandardProfilesBothGoFirstTheLaterWinning)
{
    // Each standard profile is put at the front as it is read: a, then a b, then c a b. The later
    // one therefore ends up first, and the selection falls on it with id 3.
    store->onProfileReply(10, listReply("-1", {{1, "a", true}, {2, "b", false}, {3, "c", true}}), 0);
    EXPECT_EQ(std::vector<std::string>({"Standard Profile:3*", "Standard Profile:1*", "b:2"}), profileNames());
    EXPECT_EQ(3, store->selectedProfileId());
}

TEST_F(ConfigurationManagerTest, aListWithoutStandardProfileCreatesOneAndSavesIt)
{
    store->onProfileReply(10, listReply("-1", {}), 0);
    EXPECT_EQ(std::vector<std::string>({"Standard Profile:0*"}), profileNames());
    // The created profile has no id from the service yet, so it is listed and queued for saving
    // with id 0.
    EXPECT_EQ("queueProfileRequest 11 0", host.calls.at(0));
    host.calls.clear();
    // The reply's 77 replaces the 0 in the same profile. No message box appears, unlike after a
    // save the user asked for, because this one was started by the program.
    store->onProfileReply(11, reply("-1", 77), 0);
    EXPECT_EQ(std::vector<std::string>({"Standard Profile:77*"}), profileNames());
    EXPECT_EQ(77, store->selectedProfileId());
    EXPECT_EQ(Calls({"notifySettingsChanged"}), host.calls) << "no message box";
}

TEST_F(ConfigurationManagerTest, anUnsuccessfulListReplyEmptiesTheList)
{
    store->addProfile("old", true);
    store->panelToOpenOnLoad = IConfigHost::PANEL_JOIN_SESSION;
    struct Case {
        // Null stands for a reply with no err_code element. That and an empty code are failures
        // too; in these tests "-1" is the code that means success.
        const char* errCode;
        int failurePanel;
        Calls calls;
    };
    // Only the row with the account panel closes the panels and refuses the login. The others
    // announce the change and open their failure panel, or none for PANEL_NONE.
    const Case cases[] = {
        {"3", IConfigHost::PANEL_ACCOUNT_INFORMATION,
         {"closeAllPanels", "refuseLogin", "notifySettingsChanged", "updateActionButtons", "openPanel 2"}},
        {nullptr, IConfigHost::PANEL_START_SESSION, {"notifySettingsChanged", "updateActionButtons", "openPanel 6"}},
        {"", IConfigHost::PANEL_NONE, {"notifySettingsChanged", "updateActionButtons"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errCode ? c.errCode : "missing");
        host.calls.clear();
        store->panelToOpenOnFailure = c.failurePanel;
        // The reply does carry a profile, but it must be ignored: the count stays 0, so neither
        // the old list nor the sent one is used after an error.
        store->onProfileReply(10, listReply(c.errCode, {{5, "s", true}}), 0);
        EXPECT_EQ(0, store->profileCount());
        EXPECT_FALSE(store->profilesLoaded());
        EXPECT_EQ(c.calls, host.calls);
        EXPECT_EQ(IConfigHost::PANEL_NONE, store->panelToOpenOnFailure);
        // Set once before the loop and still there after every row: a failure uses up only the
        // failure panel and keeps the one meant for a successful load.
        EXPECT_EQ(IConfigHost::PANEL_JOIN_SESSION, store->panelToOpenOnLoad);
        EXPECT_TRUE(host.takeLog().empty());
    }
}

TEST_F(ConfigurationManagerTest, saveReplies)
{
    store->addProfile("std", true);
    store->profileAt(0)->setId(1);
    store->addProfile("known", false);
    store->profileAt(1)->setId(5);
    store->addProfile("new one", false);
    store->addProfile("new two", false);

    // The reply names no id, so the 5 from the request is what becomes selected.
    store->onProfileReply(11, reply("-1"), 5);
    EXPECT_EQ(Calls({"askUser none Ok Profile has been saved successfully.", "notifySettingsChanged"}), host.calls);
    EXPECT_EQ(5, store->selectedProfileId());

    host.calls.clear();
    // Request id 0 with no local key: the reply's 9 goes to the first profile that still has id 0,
    // "new one", and "new two" keeps its 0.
    store->onProfileReply(11, reply("-1", 9), 0);
    EXPECT_EQ(Calls({"askUser none Ok Profile has been saved successfully.", "notifySettingsChanged"}), host.calls);
    EXPECT_EQ(9, store->selectedProfileId());
    EXPECT_EQ(std::vector<std::string>({"std:1*", "known:5", "new one:9", "new two:0"}), profileNames());

    host.calls.clear();
    // One answer is used for each question. Retry queues the save again and keeps the profile;
    // Cancel on the second reply drops "new two", the one profile left with id 0.
    host.answers = {IConfigHost::Retry, IConfigHost::Cancel};
    store->onProfileReply(11, reply("4"), 0);
    store->onProfileReply(11, reply("4"), 0);
    EXPECT_EQ(Calls({"askUser warning RetryCancel Unable to save the profile.", "queueProfileRequest 11 0",
                     "askUser warning RetryCancel Unable to save the profile.", "reloadProfileManager"}),
              host.calls);
    EXPECT_EQ(std::vector<std::string>({"std:1*", "known:5", "new one:9"}), profileNames());

    // Cancel removes only the profile the request carried, not every new one.
    store->addProfile("three", false);
    store->addProfile("four", false);
    host.answers = {IConfigHost::Cancel};
    store->onProfileReply(11, reply("4"), 0);
    EXPECT_EQ(std::vector<std::string>({"std:1*", "known:5", "new one:9", "four:0"}), profileNames());

    // A profile the service still keeps is not dropped: the list is asked for again.
    host.calls.clear();
    host.answers = {IConfigHost::Cancel};
    store->onProfileReply(11, reply("4"), 5);
    EXPECT_EQ(Calls({"askUser warning RetryCancel Unable to save the profile.", "queueProfileRequest 10 0"}),
              host.calls);
    EXPECT_EQ(std::vector<std::string>({"std:1*", "known:5", "new one:9", "four:0"}), profileNames());

    // A success for an id 0 that no profile has any more changes nothing.
    host.calls.clear();
    // Removes "four", so the next reply finds no profile with id 0. It must then change nothing
    // and show no message.
    store->removeProfile(0);
    store->onProfileReply(11, reply("-1", 12), 0);
    EXPECT_TRUE(host.calls.empty());
}

// New profiles all carry id 0 until their reply: each save names its record by
// its local key, and the reply goes back to that record, not the first new one.
TEST_F(ConfigurationManagerTest, saveRepliesFindTheRecordTheRequestCarried)
{
    store->addProfile("std", true);
    store->profileAt(0)->setId(1);
    store->addProfile("first", false);
    store->addProfile("second", false);
    store->addProfile("third", false);
    const int64_t first = store->profileAt(1)->localKey();
    const int64_t second = store->profileAt(2)->localKey();
    const int64_t third = store->profileAt(3)->localKey();
    // The keys must differ while the ids are all 0, or the rest of the test could not tell the
    // three records apart.
    ASSERT_TRUE(first != second && second != third && first != third);

    // Saved in the reverse of list order, so a lookup by position or by the first id 0 would give
    // 21 to the wrong profile.
    store->saveProfile(*store->profileAt(2));
    store->saveProfile(*store->profileAt(1));
    EXPECT_EQ((std::vector<int64_t>{second, first}), host.profileKeys);

    store->onProfileReply(11, reply("-1", 21), 0, second);
    EXPECT_EQ(std::vector<std::string>({"std:1*", "first:0", "second:21", "third:0"}), profileNames());

    // Retry sends the same record again; Cancel drops only the one it carried.
    host.profileKeys.clear();
    host.answers = {IConfigHost::Retry, IConfigHost::Cancel};
    store->onProfileReply(11, reply("4"), 0, third);
    store->onProfileReply(11, reply("4"), 0, third);
    // One entry only: Retry sent the third record again, and Cancel sent nothing.
    EXPECT_EQ(std::vector<int64_t>{third}, host.profileKeys);
    EXPECT_EQ(std::vector<std::string>({"std:1*", "first:0", "second:21"}), profileNames());

    // A reply for a record that went meanwhile touches no other.
    host.calls.clear();
    store->onProfileReply(11, reply("-1", 30), 0, third);
    EXPECT_TRUE(host.calls.empty());
    store->onProfileReply(11, reply("-1", 22), 0, first);
    EXPECT_EQ(std::vector<std::string>({"std:1*", "first:22", "second:21"}), profileNames());
}

TEST_F(ConfigurationManagerTest, deleteRepliesAndFailures)
{
    store->addProfile("std", true);
    store->addProfile("gone", false);
    store->profileAt(1)->setId(8);
    host.answers = {IConfigHost::Retry, IConfigHost::Cancel};
    // Request 12 is a delete. The profile stays in the list through Retry and Cancel alike and
    // goes only when the service confirms, as the count of 2 below shows.
    store->onProfileReply(12, reply("2"), 8);
    store->onProfileReply(12, reply("2"), 8);
    EXPECT_EQ(Calls({"askUser warning RetryCancel Profile could not be deleted from the server.",
                     "queueProfileRequest 12 8",
                     "askUser warning RetryCancel Profile could not be deleted from the server."}),
              host.calls);
    EXPECT_EQ(2, store->profileCount());
    host.calls.clear();
    store->onProfileReply(12, reply("-1"), 8);
    EXPECT_EQ(Calls({"reloadProfileManager", "askUser information Ok Profile deleted successfully.",
                     "notifySettingsChanged"}),
              host.calls);
    EXPECT_EQ(std::vector<std::string>({"std:0*"}), profileNames());

    host.calls.clear();
    store->onProfileRequestFailed();
    // A request without an answer closes the panels but keeps the profiles, unlike an error reply
    // to the list request, which empties them.
    EXPECT_EQ(Calls({"closeAllPanels"}), host.calls);
    EXPECT_EQ(1, store->profileCount());
    // After the account panel's save, an unanswered request does not keep its account.
    host.calls.clear();
    store->panelToOpenOnFailure = IConfigHost::PANEL_ACCOUNT_INFORMATION;
    store->onProfileRequestFailed();
    EXPECT_EQ(Calls({"closeAllPanels", "refuseLogin unanswered", "updateActionButtons"}), host.calls);
    EXPECT_EQ(IConfigHost::PANEL_NONE, store->panelToOpenOnFailure);

    host.calls.clear();
    // Ties the methods to their request numbers: 10 loads the list, 11 saves and 12 deletes. The
    // reply to 40, a number none of them uses, must add no call.
    store->loadProfiles();
    store->saveProfile(3);
    store->deleteProfile(4);
    store->onProfileReply(40, reply("-1"), 0);
    EXPECT_EQ(Calls({"queueProfileRequest 10 0", "queueProfileRequest 11 3", "queueProfileRequest 12 4"}), host.calls);
}

// The web-service thread reads while the GUI thread writes; run under ThreadSanitizer too.
TEST_F(ConfigurationManagerTest, servesAReaderThreadWhileWriting)
{
    std::atomic<bool> done{false};
    // The reader thread only counts bad values; the check itself is made on the main thread after
    // join.
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done) {
            int port = store->readInt(WEB_PROXY_PORT, 0, LAST_CONFIG_SETTINGS);
            // Allowed are 0, from before the first write, and the range holding the written ports
            // 1000 to 1099. Any other number would be a value nobody wrote.
            if (port != 0 && (port < 1000 || port > 1100))
                ++bad;
            store->webDbAddress();
            store->takeProxySettingsChanged();
        }
    });
    for (int i = 0; i < 100; ++i)
        store->writeInt(WEB_PROXY_PORT, 1000 + i, LAST_CONFIG_SETTINGS);
    done = true;
    // Must come before the checks and the end of the test, because the thread uses the local
    // counters and the store by reference.
    reader.join();
    EXPECT_EQ(0, bad.load());
    EXPECT_EQ(1099, store->readInt(WEB_PROXY_PORT, 0, LAST_CONFIG_SETTINGS));
}

TEST_F(ConfigurationManagerTest, applicationSettingsChangeOnlyByReload)
{
    writeBytes(dir.path(), "config.ini",
               "[APPLICATION_SETTINGS]\nDISABLE_AERO_EFFECT=false\nPANEL_ALWAYS_ONTOP=false\nCREATE_CONN_LOG=true\n"
               "PRESENTER_SCALE=60\nWELCOME_SCREEN_IMAGE_FILE=/var/cache/welcome.bin\nWELCOME_SCREEN_TIME_TO_SHOW=15\n");
    reopen();
    ApplicationSettings cached;
    // Compares all six cached values at once. The file above differs from the defaults in each of
    // them, so a field that reload forgets shows up.
    auto expect = [&](bool aero, bool top, bool log, int scale, const char* file, int time) {
        EXPECT_EQ(aero, cached.disableAeroEffect());
        EXPECT_EQ(top, cached.panelAlwaysOnTop());
        EXPECT_EQ(log, cached.createConnLog());
        EXPECT_EQ(scale, cached.presenterScale());
        EXPECT_EQ(QString(file), cached.welcomeScreenImageFile());
        EXPECT_EQ(time, cached.welcomeScreenTimeToShow());
    };
    // The store has already read the file, but the cache still holds its built-in values, since
    // nothing is taken over before reload.
    expect(true, true, false, 100, "", 0);
    cached.reload(*store);
    expect(false, false, true, 60, "/var/cache/welcome.bin", 15);
    // With the file gone, reload must put the defaults back and not keep the earlier values. The
    // reopen gives a store that never saw the old file.
    std::filesystem::remove(configPath());
    reopen();
    cached.reload(*store);
    expect(true, true, false, 100, "", 0);
}

} // namespace
