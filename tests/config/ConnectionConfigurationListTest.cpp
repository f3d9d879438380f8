/*
 * Checks a bounded, newest-first list of proxy configurations, its text file, and the functions
 * that carry one configuration between that list and the settings store. The list tests go from
 * order and cursor in memory to a save and reload through a temporary directory, then to loose
 * input, refused entries and a failed write. Saving depends on two pieces of list state, a file
 * name and a pending change, so the order of set, add, save and load calls matters in these tests.
 * The last tests pass one proxy through saveProxySettings and read it back with
 * lastConfigSettings.
 */
#include "config/ConfigurationManager.h"
#include "config/ConnectionConfigurationList.h"
#include "config/SettingsKeys.h"
#include "config/StoredValues.h"
#include "config/WorkingConfiguration.h"

#include "tests/base/TemporaryDirectory.h"
#include "tests/config/FileChecks.h"
#include "tests/config/PrivateKey.h"
#include "tests/config/RecordingConfigHost.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace SettingsKeys;

namespace {

ProxyInfo config(int type, const char* host, int port, const char* user = "", const char* password = "",
                 const char* domain = "")
{
    return ProxyInfo(type, host, port, user, password, domain);
}

// "host:port" of each entry, in list order.
std::string hosts(const ConnectionConfigurationList& list)
{
    std::string out;
    for (int i = 0; i < list.count(); ++i)
        out += (i ? " " : "") + std::string(list.at(i)->host.c_str()) + ":" + std::to_string(list.at(i)->port);
    return out;
}

class ConnectionConfigurationListTest : public testing::Test {
protected:
    std::string file() const { return dir.path() + "/connections.ini"; }
    void write(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }

    RecordingConfigHost host;
    TemporaryDirectory dir;
    // Built from dir, so it must stay declared after it: members are constructed in declaration
    // order and destroyed in reverse.
    PrivateKey key{dir};
    ConnectionConfigurationList list;
};

TEST_F(ConnectionConfigurationListTest, addPutsTheNewestFirstWithoutDuplicatesAndKeepsFive)
{
    ProxyInfo a = config(1, "a", 1), b = config(1, "b", 2), c = config(1, "c", 3);
    list.add(&a);
    list.add(&b);
    list.add(&c);
    EXPECT_EQ("c:3 b:2 a:1", hosts(list));
    // b is already second: adding it again moves it to the front, and c and a keep their relative
    // order.
    list.add(&b);
    EXPECT_EQ("b:2 c:3 a:1", hosts(list));
    list.add(nullptr);
    EXPECT_EQ(3, list.count());
    // Entries that differ only in port count as different. Six are added to the three present, so
    // a, c, b and then h:4 drop off the end.
    for (int i = 4; i <= 9; ++i) {
        ProxyInfo more = config(2, "h", i);
        list.add(&more);
    }
    EXPECT_EQ("h:9 h:8 h:7 h:6 h:5", hosts(list));
    // An entry of the list itself may be added again.
    list.add(list.at(3));
    // Index 3 held h:6, which moves to the front without changing the count.
    EXPECT_EQ("h:6 h:9 h:8 h:7 h:5", hosts(list));
}

TEST_F(ConnectionConfigurationListTest, cursorWalksFromTheSecondAfterFirst)
{
    EXPECT_EQ(nullptr, list.first());
    EXPECT_FALSE(list.hasNext());
    ProxyInfo a = config(1, "a", 1), b = config(1, "b", 2);
    list.add(&a);
    list.add(&b);
    // first() returns entry 0 and leaves the cursor on entry 1, so the next() below gives a, not b
    // again.
    EXPECT_EQ("b", std::string(list.first()->host.c_str()));
    ASSERT_TRUE(list.hasNext());
    EXPECT_EQ("a", std::string(list.next()->host.c_str()));
    EXPECT_FALSE(list.hasNext());
    EXPECT_EQ(nullptr, list.next());
    // After rewind() the cursor stands before entry 0, unlike after first(), so next() starts with
    // b.
    list.rewind();
    EXPECT_EQ("b", std::string(list.next()->host.c_str()));
    // An index outside 0 to count - 1 gives null, here with two entries in the list.
    EXPECT_EQ(nullptr, list.at(-1));
    EXPECT_EQ(nullptr, list.at(2));
    EXPECT_EQ(-1, list.indexOf(nullptr));
    list.removeLast();
    EXPECT_EQ("b:2", hosts(list));
    list.clear();
    EXPECT_EQ(0, list.count());
}

TEST_F(ConnectionConfigurationListTest, savesConcatenatedLinesAt0600AndLoadsThemBack)
{
    // Takes a directory and appends the file name itself, whereas setFilePath takes the complete
    // path.
    list.setDefaultFilePath(dir.path().c_str());
    EXPECT_EQ(file(), std::string(list.filePath().c_str()));
    ProxyInfo direct = config(0, "", 0);
    // The values test the format: angle brackets in the host, a non-ASCII user name, and a
    // password ending in the character that separates key and value.
    ProxyInfo proxy = config(4, "proxy.example<port>", 3128, "k\xc3\xa4the", "s3cret=", "CORP");
    list.add(&direct);
    list.add(&proxy);
    list.save();
    EXPECT_EQ(0600u, modeOf(file()));
    std::string text = readAll(file());
    EXPECT_EQ(std::string::npos, text.find("s3cret")) << text;
    // The ASCII tail of the user name plus the field separator would appear if the name were
    // written in plain text.
    EXPECT_EQ(std::string::npos, text.find("the;")) << text;
    EXPECT_NE(std::string::npos, text.find("type=4;host=proxy.example<port>;port=3128;username=")) << text;
    // The proxy was added last, so its line comes first, and CR LF separates it from the direct
    // entry.
    EXPECT_NE(std::string::npos, text.find(";domain=CORP\r\ntype=0;host=;port=0;username=")) << text;
    EXPECT_EQ(std::string::npos, text.find(".tmp"));
    EXPECT_FALSE(std::ifstream(file() + ".tmp").good());

    ConnectionConfigurationList again;
    again.setFilePath(file().c_str());
    again.load();
    ASSERT_EQ(2, again.count());
    EXPECT_TRUE(*again.at(0) == proxy);
    EXPECT_TRUE(*again.at(1) == direct);
    EXPECT_FALSE(again.at(0)->isUnassigned());
    // Loading does not count as a change, so a save right after it has nothing to write.
    EXPECT_FALSE(again.isChanged());
}

TEST_F(ConnectionConfigurationListTest, readsLooseLinesLikeCompactOnes)
{
    // The user name has to be encrypted here because loading decrypts it; the password that cannot
    // be decoded is expected back as empty.
    String user = toCString(encryptSetting("bob"));
    write("  TYPE = 2 ; Host= socks.local ;PORT =1080;UserName=" + std::string(user.c_str()) +
          ";password=not-base64;extra=1\n\n\t\r\n"
          "unknown=5\r\n"
          "type=x;port=;noequals;=7;host=a;host=b\n");
    list.setFilePath(file().c_str());
    list.load();
    // Blank lines give no entry, but a line with only an unknown key gives one with default
    // values.
    ASSERT_EQ(3, list.count());
    EXPECT_TRUE(*list.at(0) == config(2, "socks.local", 1080, "bob", "", ""));
    EXPECT_TRUE(*list.at(1) == config(0, "", 0));
    // A type or port that is not a number becomes 0, and of two host keys the later one wins.
    EXPECT_TRUE(*list.at(2) == config(0, "b", 0));
}

TEST_F(ConnectionConfigurationListTest, longFileShrinksOneEntryPerAdd)
{
    std::string text;
    for (int i = 1; i <= 9; ++i)
        text += "type=1;host=h;port=" + std::to_string(i) + "\r\n";
    write(text);
    list.setFilePath(file().c_str());
    list.load();
    // Loading does not apply the limit of five that add() keeps.
    EXPECT_EQ(9, list.count());
    ProxyInfo fresh = config(1, "new", 1);
    list.add(&fresh);
    // One entry goes in and one drops out, so an overlong list stays at nine instead of being cut
    // to five at once.
    EXPECT_EQ(9, list.count());
    EXPECT_EQ("new:1", hosts(list).substr(0, 5));
}

TEST_F(ConnectionConfigurationListTest, writesOnlyAfterAChangeAndNeverWithoutAName)
{
    ProxyInfo a = config(1, "a", 1);
    list.add(&a);
    list.save();
    list.load();
    EXPECT_EQ(1, list.count()) << "no file name: load must not touch the entries";
    list.setFilePath(file().c_str());
    // The save without a file name left the change pending, so this one writes it.
    list.save();
    std::string first = readAll(file());
    // Different content is put in the file so that an unwanted write would show.
    write("type=3;host=other;port=9\r\n");
    list.save();
    EXPECT_EQ("type=3;host=other;port=9\r\n", readAll(file())) << "an unchanged list is not written again";
    // Clearing counts as a change, so the next save empties the file.
    list.clear();
    list.save();
    EXPECT_EQ("", readAll(file()));
    EXPECT_NE("", first);
}

TEST_F(ConnectionConfigurationListTest, leavesOutEntriesTheLineFormatCannotHold)
{
    // A semicolon separates fields and CR or LF ends a line, so a value holding one would be read
    // back as something else.
    const char* bad[] = {"a;b", "a\rb", "a\nb"};
    list.setFilePath(file().c_str());
    ProxyInfo good = config(1, "good", 1);
    int refused = 0;
    for (const char* text : bad) {
        ProxyInfo viaHost = config(1, text, 2), viaDomain = config(1, "h", 3, "", "", text);
        // Each round starts from an empty list, so it accounts for exactly two refused entries.
        list.clear();
        list.add(&good);
        list.add(&viaHost);
        list.add(&viaDomain);
        list.save();
        refused += 2;
    }
    ConnectionConfigurationList again;
    again.setFilePath(file().c_str());
    again.load();
    EXPECT_EQ("good:1", hosts(again));
    // One log line per refused entry: three texts, each tried as host and as domain, make six.
    EXPECT_EQ((size_t)refused, host.takeLog().size());
}

TEST_F(ConnectionConfigurationListTest, aFailedWriteKeepsTheFileAndStaysChanged)
{
    list.setFilePath(file().c_str());
    write("type=1;host=old;port=1\r\n");
    ProxyInfo a = config(1, "a", 1);
    list.add(&a);
    // A directory where the temporary file goes fails the write whatever the rights.
    std::string blocker = file() + ".tmp";
    ASSERT_EQ(0, mkdir(blocker.c_str(), 0700));
    // The inner directory keeps the blocker from being empty, so a plain remove cannot clear it
    // away.
    ASSERT_EQ(0, mkdir((blocker + "/x").c_str(), 0700));
    list.save();
    rmdir((blocker + "/x").c_str());
    rmdir(blocker.c_str());
    EXPECT_EQ("type=1;host=old;port=1\r\n", readAll(file()));
    // The change stays pending after the failure, which lets the second save below succeed without
    // another add.
    EXPECT_TRUE(list.isChanged());
    auto lines = host.takeLog();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("cannot write"));
    list.save();
    EXPECT_FALSE(list.isChanged());
    EXPECT_NE(std::string::npos, readAll(file()).find("host=a"));
}


class SaveProxySettingsTest : public testing::TestWithParam<bool> {
protected:
    RecordingConfigHost host;
    TemporaryDirectory dir;
    PrivateKey key{dir};
};

TEST_P(SaveProxySettingsTest, storesCredentialsOnlyWhenAccountInfoIsSaved)
{
    bool keep = GetParam();
    ConfigurationManager store(QString::fromStdString(dir.path()));
    store.setSaveAccountInfo(keep);
    ConnectionConfigurationList list;
    list.setDefaultFilePath(dir.path().c_str());
    ProxyInfo proxy = config(1, "proxy", 3128, "alice", "pw", "DOM");
    // Reads and clears the flag, so the check after saveProxySettings sees only what that call
    // did.
    store.takeProxySettingsChanged();
    saveProxySettings(store, list, proxy);
    EXPECT_TRUE(store.takeProxySettingsChanged());
    std::string text = readAll(dir.path() + "/connections.ini");
    // Without account info both fields are present but empty; with it, this text must be missing.
    EXPECT_EQ(keep, text.find("username=;password=;") == std::string::npos) << text;
    EXPECT_EQ(std::string::npos, text.find("alice"));
    // Reads from the store, not the list. The -1 is returned as the type only if nothing is
    // stored, so getting 1 shows the proxy was found.
    ProxyInfo back = lastConfigSettings(store, -1);
    EXPECT_EQ(1, back.type);
    EXPECT_EQ(std::string("proxy"), back.host.c_str());
    EXPECT_EQ(3128, back.port);
    EXPECT_EQ(std::string(keep ? "alice" : ""), back.user.c_str());
    EXPECT_EQ(std::string(keep ? "pw" : ""), back.password.c_str());
    EXPECT_EQ(std::string(keep ? "DOM" : ""), back.domain.c_str());
    std::string ini = readAll(dir.path() + "/config.ini");
    EXPECT_EQ(std::string::npos, ini.find("alice"));

    // Already first: nothing is written, the flag stays clear.
    saveProxySettings(store, list, proxy);
    // With keep false the saved entry has no credentials while proxy still has them, and it must
    // count as the same entry even so.
    EXPECT_FALSE(store.takeProxySettingsChanged());
}

INSTANTIATE_TEST_SUITE_P(SaveAccountInfo, SaveProxySettingsTest, testing::Bool());

TEST(LastConfigSettings, givesTheCallersTypeWhenNothingIsStored)
{
    RecordingConfigHost host;
    TemporaryDirectory dir;
    ConfigurationManager store(QString::fromStdString(dir.path()));
    ProxyInfo none = lastConfigSettings(store, -1);
    EXPECT_EQ(-1, none.type);
    EXPECT_TRUE(none.host.isEmpty());
    EXPECT_EQ(0, none.port);
}

} // namespace
