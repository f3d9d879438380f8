/*
 * Checks which proxy configurations a TestConnection hands out, in what order, that equal ones are
 * listed once, and what it logs. The tests fill a list, drain it through walk() and compare the
 * one-line string text() makes of the result. An entry reads type:host:port:user plus a blank, so
 * the direct and tunnel entries that collecting adds show as "0::0: 4::0: ".
 */
#include "session/TestConnection.h"

#include "base/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class LineLog : public Log {
public:
    void output(const String& line) override { lines.push_back(line.c_str()); }
    std::vector<std::string> lines;
};

struct Entry {
    int type;
    std::string host;
    int port;
    std::string user;
};

std::vector<Entry> walk(TestConnection& list)
{
    std::vector<Entry> out;
    while (ProxyInfo* next = list.nextConfiguration()) {
        out.push_back({next->type, next->host.c_str(), next->port, next->user.c_str()});
        // Gives up at 21 entries, so a list that never returns null fails the comparison instead
        // of hanging the test.
        if (out.size() > 20)
            break;
    }
    return out;
}

// Password and domain are left out, so entries that differ only in those look the same here.
std::string text(const std::vector<Entry>& entries)
{
    std::string out;
    for (const Entry& e : entries)
        out += std::to_string(e.type) + ":" + e.host + ":" + std::to_string(e.port) + ":" + e.user + " ";
    return out;
}

} // namespace

TEST(TestConnection, handsOutTheOwnersThenDirectThenTunnel)
{
    const ProxyInfo stored[] = {
        ProxyInfo(1, "proxy", 3128, "sam", "pw", ""),
        ProxyInfo(3, "socks", 1080, "", "", ""),
        ProxyInfo(4, "web", 80, "", "", ""),
        // A stored direct configuration: the collected one is dropped, this one keeps its place.
        ProxyInfo(0, "", 0, "", "", ""),
        // The same proxy without credentials is another configuration.
        ProxyInfo(1, "proxy", 3128, "", "", ""),
    };
    struct Case {
        const char* what;
        int storedCount;
        const char* order;
    };
    // A case adds the first storedCount entries of stored. The stored web:80 entry has type 4 too,
    // but its host and port differ from the tunnel's, so "4::0:" still follows at the end.
    const Case cases[] = {
        {"nothing stored", 0, "0::0: 4::0: "},
        {"three stored", 3, "1:proxy:3128:sam 3:socks:1080: 4:web:80: 0::0: 4::0: "},
        {"direct stored", 4, "1:proxy:3128:sam 3:socks:1080: 4:web:80: 0::0: 4::0: "},
        {"same proxy twice", 5, "1:proxy:3128:sam 3:socks:1080: 4:web:80: 0::0: 1:proxy:3128: 4::0: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestConnection list;
        for (int i = 0; i < c.storedCount; ++i)
            list.addConfiguration(&stored[i]);
        // With nothing stored the collection is not asked for, which shows that the first
        // nextConfiguration() collects by itself.
        if (c.storedCount > 0)
            list.collectConfigurations();
        EXPECT_EQ(text(walk(list)), c.order);
        // A drained list stays at its end; a further call does not start over.
        EXPECT_EQ(list.nextConfiguration(), nullptr);
    }
}

TEST(TestConnection, keepsOneCopyOfEachConfigurationAndLeavesTheCallersObject)
{
    TestConnection list;
    ProxyInfo* own = new ProxyInfo(2, "socks", 1080, "", "", "");
    list.addConfiguration(own);
    list.addConfiguration(own);
    ProxyInfo equal(2, "socks", 1080, "", "", "");
    list.addConfiguration(&equal);
    list.addConfiguration(nullptr);
    // Four calls, with the same pointer twice, an equal object and a null, leave one entry.
    EXPECT_EQ(list.count(), 1);
    EXPECT_NE(list.at(0), own);
    // The entry must be the list's own copy, still readable once the caller's object is gone.
    delete own;
    EXPECT_EQ(list.at(0)->host, "socks");
    EXPECT_FALSE(list.at(0)->isUnassigned());
    EXPECT_TRUE(list.contains(equal));

    // Built field by field: unassigned; an equal one is not listed again.
    ProxyInfo* added = list.addNew(3, "s5", 1081, "u", "p", "d");
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->isUnassigned());
    EXPECT_EQ(added->domain, "d");
    EXPECT_EQ(list.addNew(3, "s5", 1081, "u", "p", "d"), nullptr);
    // Null strings count as empty ones here, so this equals the entry copied from own.
    EXPECT_EQ(list.addNew(2, "socks", 1080, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(list.count(), 2);
}

TEST(TestConnection, clearAfterAPartialWalkCollectsAgain)
{
    TestConnection list;
    ProxyInfo stored(1, "proxy", 3128, "", "", "");
    list.addConfiguration(&stored);
    list.collectConfigurations();
    ASSERT_NE(list.nextConfiguration(), nullptr);
    ASSERT_NE(list.nextConfiguration(), nullptr);
    // Two of the three entries are handed out by now. Clearing forgets the stored proxy and the
    // position, so the next walk collects afresh and finds only direct and tunnel.
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(text(walk(list)), "0::0: 4::0: ");

    // Collecting again rewinds without listing anything twice.
    list.collectConfigurations();
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(text(walk(list)), "0::0: 4::0: ");
}

TEST(TestConnection, logsTheCollectionOnlyWithASink)
{
    TestConnection silent;
    EXPECT_EQ(text(walk(silent)), "0::0: 4::0: ");

    LineLog log;
    log.setTimeStamps(false);
    TestConnection list;
    list.setLog(&log);
    ProxyInfo stored(1, "proxy", 3128, "", "", "");
    list.addConfiguration(&stored);
    list.collectConfigurations();
    // Must hold before the lines are indexed; it also shows that adding a configuration logs
    // nothing.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].find("Check for connection configurations"), std::string::npos) << log.lines[0];
    // The three are the stored proxy, direct and tunnel.
    EXPECT_NE(log.lines[1].find("3 Connection configurations found"), std::string::npos) << log.lines[1];
    // A format character in an argument is not formatted again.
    list.log("%s", "100%d");
    EXPECT_NE(log.lines.back().find("100%d"), std::string::npos);
}
