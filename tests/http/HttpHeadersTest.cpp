/*
 * Checks the header list and its text parsers by their visible results. Lookups ignore ASCII case
 * and give the first match, while adding keeps duplicates in order, so the tests read entries back
 * by index to see which one was touched. The value tests set the text of a single header and cut
 * it at semicolons; the last test turns a comma list into header lines instead. Each test builds
 * its own objects, so their order does not matter.
 */
#include "http/HttpHeaders.h"

#include <gtest/gtest.h>

#include <string>

namespace {

HttpHeaders::Header headerWith(const char* value)
{
    HttpHeaders::Header header("X");
    header.text() = value;
    return header;
}

} // namespace

TEST(HttpHeaders, addRefusesEmptyNamesAndKeepsDuplicates)
{
    HttpHeaders headers;
    EXPECT_EQ(headers.add("", "v"), -1);
    EXPECT_EQ(headers.add(nullptr, "v"), -1);
    EXPECT_EQ(headers.size(), 0);
    // A null value is stored as empty text; a null or empty name is what gets refused. The result
    // is the new entry's index, 0 here because the refused calls stored nothing.
    EXPECT_EQ(headers.add("Set-Cookie", nullptr), 0);
    EXPECT_EQ(headers.add("set-cookie", "b"), 1);
    EXPECT_EQ(headers.size(), 2);
    EXPECT_TRUE(headers.at(0).text().isEmpty());
    EXPECT_EQ(headers.indexOf("SET-COOKIE"), 0);
    // The second argument is the first index searched: from 1 the entry at 1 is found, from 2
    // nothing is left.
    EXPECT_EQ(headers.indexOf("SET-COOKIE", 1), 1);
    EXPECT_EQ(headers.indexOf("SET-COOKIE", 2), -1);
    EXPECT_EQ(headers.indexOf("Set-Cookie2"), -1);
    EXPECT_STREQ(headers.at(1).name().c_str(), "set-cookie");
}

TEST(HttpHeaders, foldsOnlyAsciiLetters)
{
    HttpHeaders headers;
    headers.add("Content-Length", "1");
    headers.add("X-\xc3\x89", "2");
    EXPECT_EQ(headers.indexOf("content-length"), 0);
    EXPECT_EQ(headers.indexOf("Content_Length"), -1);
    // The last bytes, 0x89 and 0xA9, differ by bit 0x20, just as ASCII letter cases do. Folding by
    // that bit without checking for a letter would match them.
    EXPECT_EQ(headers.indexOf("x-\xc3\xa9"), -1);
    EXPECT_EQ(headers.indexOf("x-\xc3\x89"), 1);
    EXPECT_EQ(headers.indexOf("Content-Lengt"), -1);
}

TEST(HttpHeaders, removeTakesOnlyTheFirstOfAName)
{
    HttpHeaders headers;
    headers.add("A", "1");
    headers.add("B", "2");
    headers.add("a", "3");
    EXPECT_TRUE(headers.remove("A"));
    ASSERT_EQ(headers.size(), 2);
    // Later entries move down, and their values tell which of the two equal names went.
    EXPECT_STREQ(headers.at(0).text().c_str(), "2");
    EXPECT_STREQ(headers.at(1).text().c_str(), "3");
    EXPECT_FALSE(headers.remove("C"));
    EXPECT_FALSE(headers.remove(""));
}

TEST(HttpHeaders, lookupsOfMissingNamesAddOnlyThroughTheIndexOperator)
{
    HttpHeaders headers;
    headers.add("Connection", "close");
    EXPECT_EQ(&headers.get("Host"), &HttpHeaders::s_nullItem);
    EXPECT_EQ(headers.valueCount("Host"), 0);
    EXPECT_TRUE(headers.value("Host", 0).isEmpty());
    EXPECT_TRUE(headers.parameter("Host", "x").isEmpty());
    EXPECT_EQ(headers.size(), 1);

    // A missing name is appended with empty text, and the result refers to that text, so the
    // assignment below writes into this same entry.
    EXPECT_TRUE(headers["Host"].isEmpty());
    ASSERT_EQ(headers.size(), 2);
    EXPECT_STREQ(headers.at(1).name().c_str(), "Host");
    headers["host"] = "h";
    EXPECT_STREQ(headers.at(1).text().c_str(), "h");
    EXPECT_STREQ(headers["CONNECTION"].c_str(), "close");
    EXPECT_EQ(headers.size(), 2);
}

TEST(HttpHeaders, valueCountCountsSemicolonParts)
{
    // A final empty part is not counted, but leading and inner ones are: "a;b;" has 2 parts,
    // "a;;b" has 3. The empty value still counts as 1.
    struct Case {
        const char* value;
        int count;
    } cases[] = {
        {"", 1}, {"a", 1}, {"a;b", 2}, {"a;b;", 2}, {";a", 2}, {"a;;b", 3}, {";", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(headerWith(c.value).valueCount(), c.count) << c.value;
}

TEST(HttpHeaders, valueGivesTrimmedParts)
{
    HttpHeaders::Header header = headerWith(" text/html ; charset=utf-8 ;; q ");
    EXPECT_STREQ(header.value(0).c_str(), "text/html");
    EXPECT_STREQ(header.value(1).c_str(), "charset=utf-8");
    // The empty part between the two semicolons keeps its place, so q is part 3.
    EXPECT_STREQ(header.value(2).c_str(), "");
    EXPECT_STREQ(header.value(3).c_str(), "q");
    EXPECT_TRUE(header.value(4).isEmpty());
    EXPECT_TRUE(header.value(-1).isEmpty());
}

TEST(HttpHeaders, valueCutsOutThePartsSplitGives)
{
    std::string many;
    // Gives "p0; p1;  p2;p3" and so on, with 0 to 2 blanks before a part.
    for (int i = 0; i < 300; ++i)
        many += (i ? ";" : "") + std::string(i % 3, ' ') + "p" + std::to_string(i);
    const std::string values[] = {"", ";", ";;", "a;", ";a", " a ; b ;; c ", "\t;\t", "x", "\x01a\x02;\x7f", many};
    for (const std::string& value : values) {
        HttpHeaders::Header header = headerWith(value.c_str());
        Array<String> parts;
        header.text().split(';', parts, true);
        // split is the reference here. Running k from -1 to size + 1 also compares indices outside
        // the list, which must give an empty string.
        for (int k = -1; k <= parts.size() + 1; ++k) {
            const String expected = k >= 0 && k < parts.size() ? parts[k] : String();
            EXPECT_STREQ(header.value(k).c_str(), expected.c_str()) << value << " part " << k;
        }
    }
}

TEST(HttpHeaders, parameterFindsNamedPartsOfACookieValue)
{
    HttpHeaders::Header header = headerWith("sid=a=b; Path = /app ; HttpOnly; Domain=\"x.org\"");
    struct Case {
        const char* param;
        const char* value;
    } cases[] = {
        {"path", "/app"}, {" PATH ", "/app"}, {"sid", "a=b"}, {"httponly", ""},
        {"domain", "\"x.org\""}, {"missing", ""}, {nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(header.parameter(c.param).c_str(), c.value) << (c.param ? c.param : "null");

    // The first part of a name wins; a part may have an empty name; blanks around parts, names
    // and values go; the first '=' of a part ends its name.
    HttpHeaders::Header other = headerWith(" a = 1 ; A=2;;=no name; b= ;c;d==x=y ");
    // The blank part in ";;" is passed over; otherwise looking up "" would stop there and give an
    // empty value instead of "no name".
    const Case otherCases[] = {
        {"a", "1"}, {"A", "1"}, {"", "no name"}, {"b", ""}, {"c", ""}, {"d", "=x=y"}, {"d=", ""},
    };
    for (const Case& c : otherCases)
        EXPECT_STREQ(other.parameter(c.param).c_str(), c.value) << c.param;
}

TEST(HttpHeaders, formatHeaderWritesOneLinePerCommaPiece)
{
    // Pieces are not trimmed, so "a, b" puts two blanks before b. A final empty piece writes no
    // line, while a leading or inner one writes "V: " alone.
    struct Case {
        const char* value;
        const char* lines;
    } cases[] = {
        {"", ""},
        {"a, b", "V: a\r\nV:  b\r\n"},
        {"a, b,", "V: a\r\nV:  b\r\n"},
        {"a,,b", "V: a\r\nV: \r\nV: b\r\n"},
        {",a", "V: \r\nV: a\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(HttpHeaders::formatHeader("V", c.value).c_str(), c.lines) << c.value;
    EXPECT_TRUE(HttpHeaders::formatHeader("V", nullptr).isEmpty());
}
