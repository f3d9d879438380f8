/*
 * Pins down how a proxy record tracks whether it was ever assigned as a whole, and how its
 * comparisons treat the values. The assigned flag is set by set() and the six-value constructor,
 * travels with copies, and stays out of equality. The remaining tests cover null texts, the looser
 * type and address comparisons, and when credentials count as present.
 */
#include "session/ProxyInfo.h"

#include <gtest/gtest.h>

TEST(ProxyInfo, unassignedOnlyUntilGivenAllValuesAtOnce)
{
    ProxyInfo fresh;
    EXPECT_TRUE(fresh.isUnassigned());
    EXPECT_EQ(fresh.type, 0);
    EXPECT_EQ(fresh.port, 0);
    EXPECT_TRUE(fresh.host.isEmpty() && fresh.user.isEmpty() && fresh.password.isEmpty() && fresh.domain.isEmpty());

    ProxyInfo fieldByField;
    fieldByField.type = 1;
    fieldByField.host = "proxy";
    fieldByField.port = 8080;
    fieldByField.domain = "d";
    // Writing fields one at a time leaves the flag alone, whatever values they now hold.
    EXPECT_TRUE(fieldByField.isUnassigned());
    // setFields stores all six values yet, unlike set(), does not mark the record assigned.
    fieldByField.setFields(1, "proxy", 8080, "u", "p", "d");
    EXPECT_TRUE(fieldByField.isUnassigned());

    // The values it already had: still a whole assignment.
    ProxyInfo same;
    same.set(0, "", 0, "", "", "");
    EXPECT_FALSE(same.isUnassigned());
    EXPECT_FALSE(ProxyInfo(3, "h", 1080, "", "", "").isUnassigned());

    // Copies carry the flag either way.
    ProxyInfo copyOfUnassigned(fieldByField);
    ProxyInfo copyOfAssigned(same);
    EXPECT_TRUE(copyOfUnassigned.isUnassigned());
    EXPECT_FALSE(copyOfAssigned.isUnassigned());
    // Assignment takes over the flag as well as the values, so an assigned record can become
    // unassigned again.
    copyOfAssigned = fieldByField;
    EXPECT_TRUE(copyOfAssigned.isUnassigned());
    EXPECT_EQ(copyOfAssigned.domain, "d");
    copyOfUnassigned = same;
    EXPECT_FALSE(copyOfUnassigned.isUnassigned());
    // A field write after set keeps the record assigned.
    copyOfUnassigned.port = 3128;
    EXPECT_FALSE(copyOfUnassigned.isUnassigned());

    // Self-assignment through a reference must keep flag and texts; an assignment that dropped its
    // old text before copying would lose "proxy".
    ProxyInfo& alias = fieldByField;
    fieldByField = alias;
    EXPECT_TRUE(fieldByField.isUnassigned());
    EXPECT_EQ(fieldByField.host, "proxy");
}

TEST(ProxyInfo, nullTextsAreStoredEmpty)
{
    // Each null must end as a readable empty text, since c_str() is compared directly.
    ProxyInfo info(4, nullptr, 80, nullptr, nullptr, nullptr);
    EXPECT_STREQ(info.host.c_str(), "");
    EXPECT_STREQ(info.user.c_str(), "");
    EXPECT_STREQ(info.password.c_str(), "");
    EXPECT_STREQ(info.domain.c_str(), "");
}

TEST(ProxyInfo, equalityComparesTheSixValuesOnly)
{
    const ProxyInfo base(1, "Proxy.example", 8080, "sam", "pw", "CORP");
    struct Case {
        const char* what;
        ProxyInfo other;
        bool equal;
    };
    // Filled through setFields, so it equals base in all six values but is still unassigned.
    ProxyInfo unassignedTwin;
    unassignedTwin.setFields(1, "Proxy.example", 8080, "sam", "pw", "CORP");
    const Case cases[] = {
        {"identical", ProxyInfo(1, "Proxy.example", 8080, "sam", "pw", "CORP"), true},
        {"only the flag differs", unassignedTwin, true},
        {"type", ProxyInfo(4, "Proxy.example", 8080, "sam", "pw", "CORP"), false},
        {"host case", ProxyInfo(1, "proxy.example", 8080, "sam", "pw", "CORP"), false},
        {"port", ProxyInfo(1, "Proxy.example", 8081, "sam", "pw", "CORP"), false},
        {"user", ProxyInfo(1, "Proxy.example", 8080, "Sam", "pw", "CORP"), false},
        {"password", ProxyInfo(1, "Proxy.example", 8080, "sam", "pw2", "CORP"), false},
        {"domain", ProxyInfo(1, "Proxy.example", 8080, "sam", "pw", "OTHER"), false},
        {"empty domain", ProxyInfo(1, "Proxy.example", 8080, "sam", "pw", ""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This form of == takes a pointer. Both directions are checked so that neither side is
        // favoured.
        EXPECT_EQ(base == &c.other, c.equal);
        EXPECT_EQ(c.other == &base, c.equal);
    }
    // The cast selects the pointer form; a null pointer equals no record.
    EXPECT_FALSE(base == (const ProxyInfo*)nullptr);
    // Nulls are stored as empty texts, so this record matches one built from "".
    const ProxyInfo fromNulls(0, nullptr, 0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(ProxyInfo(0, "", 0, "", "", "") == &fromNulls);
    // The left record is unassigned and the right one assigned, yet they are equal.
    EXPECT_TRUE(ProxyInfo() == ProxyInfo(0, "", 0, "", "", ""));
}

TEST(ProxyInfo, sameTypeCountsTheHttpProxiesAsOneKind)
{
    struct Case {
        int a, b;
        bool same;
    };
    // Types 1 and 4 match each other in both orders; every other number here, even 5 or -1,
    // matches only itself.
    const Case cases[] = {
        {1, 4, true}, {4, 1, true}, {0, 0, true}, {5, 5, true}, {-1, -1, true},
        {2, 3, false}, {1, 2, false}, {4, 3, false}, {0, 1, false}, {0, 4, false}, {5, 1, false},
    };
    for (const Case& c : cases) {
        ProxyInfo a(c.a, "h", 1, "", "", "");
        ProxyInfo b(c.b, "h", 1, "", "", "");
        EXPECT_EQ(a.sameType(b), c.same) << c.a << " " << c.b;
    }
}

TEST(ProxyInfo, sameAddressAndCredentials)
{
    // The two differ in type, user and password but share host and port, which is all sameAddress
    // looks at.
    ProxyInfo withCredentials(1, "proxy", 3128, "sam", "pw", "");
    ProxyInfo without(4, "proxy", 3128, "", "", "");
    EXPECT_TRUE(withCredentials.sameAddress(without));
    EXPECT_TRUE(withCredentials.sameType(without));
    // Host letters are compared by case, so "PROXY" is another address than "proxy".
    EXPECT_FALSE(withCredentials.sameAddress(ProxyInfo(1, "PROXY", 3128, "", "", "")));
    EXPECT_FALSE(withCredentials.sameAddress(ProxyInfo(1, "proxy", 3129, "", "", "")));

    struct Case {
        const char* user;
        const char* password;
        bool has;
    };
    // Both user and password must be non-empty; one alone does not count.
    const Case cases[] = {{"sam", "pw", true}, {"sam", "", false}, {"", "pw", false}, {"", "", false}};
    for (const Case& c : cases)
        EXPECT_EQ(ProxyInfo(1, "proxy", 3128, c.user, c.password, "").hasCredentials(), c.has)
            << c.user << "/" << c.password;
}
