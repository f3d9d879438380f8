/*
 * Feeds Set-Cookie values to a jar and checks what it keeps and which Cookie header it builds for
 * a URL. Cookies are held in groups, one for each domain and path, and a header joins the cookies
 * of all matching groups in the order the groups were made. The host and port given to store()
 * decide both whether a cookie is accepted and where it is sent later.
 */
#include "http/CookieJar.h"

#include <gtest/gtest.h>

TEST(CookieJar, storesOnlyTheCookieNotItsAttributes)
{
    CookieJar jar;
    EXPECT_TRUE(jar.store("id=7; path=/; expires=Thu, 01 Jan 2037 00:00:00 GMT; Secure; HttpOnly; "
                          "Max-Age=3600; SameSite=Lax",
                          "Example.ORG", 80));
    ASSERT_EQ(jar.size(), 1);
    EXPECT_STREQ(jar.at(0).domain.c_str(), "example.org");
    EXPECT_STREQ(jar.at(0).path.c_str(), "/");
    ASSERT_EQ(jar.at(0).cookies.size(), 1);
    EXPECT_STREQ(jar.headerFor("http://example.org/any/page?x=1").c_str(), "id=7");
    EXPECT_STREQ(jar.headerFor("http://EXAMPLE.org/").c_str(), "id=7");
}

TEST(CookieJar, refusesValuesWithoutACookie)
{
    // In the last value the part before the first semicolon is blank, and the a=1 after it does
    // not count as the cookie.
    const char* values[] = {"Secure", "=v; Path=/", "", " ; a=1"};
    for (const char* value : values) {
        CookieJar jar;
        EXPECT_FALSE(jar.store(value, "h", 80)) << value;
        EXPECT_EQ(jar.size(), 0) << value;
    }
}

TEST(CookieJar, attributeNamesAreNotTakenFromTheCookieItself)
{
    CookieJar jar;
    // The first pair is the cookie even when it is named like an attribute. Here path=/secret is
    // the cookie and Domain=other.org a real attribute, refused for h.org; on the next line
    // domain=other.org is itself the cookie.
    EXPECT_FALSE(jar.store("path=/secret; Domain=other.org", "h.org", 80));
    EXPECT_TRUE(jar.store("domain=other.org", "h.org", 80));
    EXPECT_STREQ(jar.at(0).domain.c_str(), "h.org");
    EXPECT_STREQ(jar.headerFor("http://h.org/").c_str(), "domain=other.org");
}

TEST(CookieJar, aServerSetsCookiesOnlyForItsOwnHost)
{
    struct Case {
        const char* domain;
        const char* host;
        bool stored;
    } cases[] = {
        {"example.org", "www.example.org", true},
        {".EXAMPLE.org", "www.Example.org", true},
        {"www.example.org", "www.example.org", true},
        {"ample.org", "www.example.org", false},
        {"other.org", "www.example.org", false},
        {"sub.www.example.org", "www.example.org", false},
        {"0.0.1", "10.0.0.1", false},
        {"10.0.0.1", "10.0.0.1", true},
    };
    for (const Case& c : cases) {
        CookieJar jar;
        std::string value = std::string("a=1; Domain=") + c.domain;
        EXPECT_EQ(jar.store(value.c_str(), c.host, 80), c.stored) << c.domain << " from " << c.host;
        EXPECT_EQ(jar.size(), c.stored ? 1 : 0);
    }
}

TEST(CookieJar, headerForMatchesHostsAtLabelBoundaries)
{
    CookieJar jar;
    // Stored under example.org, not under the host that sent it, so the bare domain and deeper
    // hosts get it too.
    jar.store("a=1; Domain=example.org", "www.example.org", 80);
    struct Case {
        const char* url;
        const char* header;
    } cases[] = {
        {"http://example.org/", "a=1"},
        {"http://deep.www.example.org/", "a=1"},
        {"http://EXAMPLE.ORG/", "a=1"},
        {"http://badexample.org/", ""},
        {"http://example.org.evil.net/", ""},
        {"http://example.org:8080/", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(jar.headerFor(c.url).c_str(), c.header) << c.url;
}

TEST(CookieJar, cookiesBelongToThePortTheyCameFrom)
{
    CookieJar jar;
    jar.store("p=8080", "h", 8080);
    jar.store("q=80", "h", 80);
    // A port other than 80 becomes part of the stored domain, while port 80 is left out, as in a
    // URL.
    EXPECT_STREQ(jar.at(0).domain.c_str(), "h:8080");
    EXPECT_STREQ(jar.headerFor("http://h:8080/x").c_str(), "p=8080");
    EXPECT_STREQ(jar.headerFor("http://h/x").c_str(), "q=80");
    EXPECT_STREQ(jar.headerFor("http://h:8081/x").c_str(), "");
}

TEST(CookieJar, namesKeepTheirFirstCaseAndGroupsTheirOrder)
{
    CookieJar jar;
    jar.store("id=1; Path=/", "h", 80);
    jar.store("b=2; path=/", "h", 80);
    // Replaces the value of id=1 but keeps its name and its place, giving id=3 before b=2.
    jar.store("ID=3; Path=/", "h", 80);
    jar.store("deep=4; Path=/App", "h", 80);
    // Without a Path the cookie forms a group of its own, apart from "/", and is sent for every
    // path.
    jar.store("all=5", "h", 80);
    // The groups are "/", "/App" and the one without a path.
    EXPECT_EQ(jar.size(), 3);
    // Paths are compared without regard to case, so /app/x gets the cookie of /App while /other
    // does not.
    EXPECT_STREQ(jar.headerFor("http://h/app/x").c_str(), "id=3;b=2;deep=4;all=5");
    EXPECT_STREQ(jar.headerFor("http://h/App/x").c_str(), "id=3;b=2;deep=4;all=5");
    EXPECT_STREQ(jar.headerFor("http://h/other").c_str(), "id=3;b=2;all=5");
    EXPECT_STREQ(jar.headerFor("h/other").c_str(), "id=3;b=2;all=5");
    EXPECT_STREQ(jar.headerFor("http://elsewhere/").c_str(), "");
    EXPECT_EQ(jar.indexOf("H", "/APP"), 1);
}
