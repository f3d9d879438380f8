/*
 * Checks a list of named values whose names match without regard to ASCII case, and the splitting
 * of text into such a list. The first tests call the list's methods directly. The SplitCase rows
 * go through splitPairs, and pairsOf copies each result into standard containers so that whole
 * lists compare at once.
 */
#include "base/NamedArray.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::vector<std::pair<std::string, std::string>> Pairs;

Pairs pairsOf(const NamedArray& list)
{
    Pairs out;
    for (int i = 0; i < list.size(); ++i)
        out.emplace_back(list[i].name.c_str(), list[i].value.c_str());
    return out;
}

} // namespace

TEST(NamedArray, findsCountsAndRemovesNamesIgnoringCase)
{
    NamedArray list;
    EXPECT_EQ(list.add("realm", "a"), 0);
    EXPECT_EQ(list.add("Realm", "b"), 1);
    EXPECT_EQ(list.indexOf("REALM", 0), 0);
    EXPECT_EQ(list.indexOf("REALM", 1), 1);
    EXPECT_EQ(list.indexOf("REALM", 2), -1);
    // A negative start searches from the front, while a start past the last item finds nothing.
    EXPECT_EQ(list.indexOf("REALM", -4), 0);
    EXPECT_EQ(list.count("rEaLm"), 2);
    EXPECT_EQ(list.indexOf("realms"), -1);
    EXPECT_EQ(list.indexOf("rea"), -1);
    // One call takes out both spellings, so a second call has nothing left to remove.
    EXPECT_TRUE(list.remove("REALM"));
    EXPECT_EQ(list.size(), 0);
    EXPECT_FALSE(list.remove("realm"));
}

TEST(NamedArray, refusesNullAndEmptyNames)
{
    NamedArray list;
    list.add("a", "1");
    EXPECT_EQ(list.add("", "x"), -1);
    EXPECT_EQ(list.add(nullptr, "x"), -1);
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(list.add("b", nullptr), 1);
    EXPECT_EQ(list[1].value.length(), 0);
    EXPECT_EQ(list.indexOf(nullptr), -1);
    EXPECT_EQ(list.indexOf(""), -1);
    EXPECT_EQ(list.count(nullptr), 0);
    EXPECT_FALSE(list.remove(""));
    EXPECT_EQ(list.size(), 2);
}

TEST(NamedArray, foldsOnlyAsciiLetters)
{
    NamedArray list;
    list.add("\xc4x", "1");  // 0xC4 and 0xE4 are upper and lower case in Latin-1
    list.add("[", "2");      // 0x5B sits just past Z, 0x7B just past z
    // Setting bit 0x20 turns 0xC4 into 0xE4 and 0x5B into 0x7B, so folding by that bit alone would
    // match wrongly here.
    EXPECT_EQ(list.indexOf("\xe4x"), -1);
    EXPECT_EQ(list.indexOf("\xc4X"), 0);
    EXPECT_EQ(list.indexOf("{"), -1);
    EXPECT_EQ(list.indexOf("@"), -1);
}

TEST(NamedArray, removalKeepsOrderAndGrowthKeepsItems)
{
    NamedArray list;
    for (int i = 0; i < 30; ++i)
        list.add(i % 3 == 0 ? "drop" : "keep", std::to_string(i).c_str());
    EXPECT_TRUE(list.remove("DROP"));
    // The ten items with i divisible by 3 are gone; the rest close up as 1, 2, 4, 5 and so on.
    ASSERT_EQ(list.size(), 20);
    int k = 0;
    for (int i = 0; i < 30; ++i) {
        if (i % 3 == 0)
            continue;
        EXPECT_EQ(list[k].value, std::to_string(i).c_str());
        ++k;
    }
    list.removeAll();
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.add("x", "y"), 0);
}

struct SplitCase {
    const char* text;
    char pairSep;
    char valueSep;
    bool trim;
    Pairs expected;
};

class StringSplitPairs : public ::testing::TestWithParam<SplitCase> {};

TEST_P(StringSplitPairs, fillsTheList)
{
    const SplitCase& c = GetParam();
    NamedArray list;
    // This item must be gone after the split, even when the text is empty and yields no pairs.
    list.add("stale", "item");
    String(c.text).splitPairs(c.pairSep, c.valueSep, list, c.trim);
    EXPECT_EQ(pairsOf(list), c.expected);
}

// A trailing separator starts no further pair, but an empty piece before a separator counts: a
// lone ; gives one pair with an empty name, which add itself would refuse. Only the first value
// separator splits, so nonce=ab== keeps ab==. Quotes protect nothing: the comma inside
// "auth,auth-int" cuts the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringSplitPairs,
    ::testing::Values(
        SplitCase{"a=1;b", ';', '=', true, {{"a", "1"}, {"b", ""}}},
        SplitCase{"", ';', '=', true, {}},
        SplitCase{"a=1;", ';', '=', true, {{"a", "1"}}},
        SplitCase{";", ';', '=', true, {{"", ""}}},
        SplitCase{"a;;b", ';', '=', true, {{"a", ""}, {"", ""}, {"b", ""}}},
        SplitCase{" x = 1 ;nonce=ab==", ';', '=', true, {{"x", "1"}, {"nonce", "ab=="}}},
        SplitCase{" x = 1 ", ';', '=', false, {{" x ", " 1 "}}},
        SplitCase{"realm=\"r\", qop=\"auth,auth-int\"", ',', '=', true,
                  {{"realm", "\"r\""}, {"qop", "\"auth"}, {"auth-int\"", ""}}},
        SplitCase{" = v ", ';', '=', true, {{"", "v"}}}));

TEST(NamedArray, splitPairsDefaultsToTrimming)
{
    NamedArray list;
    String(" path = / ; Secure").splitPairs(';', '=', list);
    EXPECT_EQ(pairsOf(list), (Pairs{{"path", "/"}, {"Secure", ""}}));
    EXPECT_EQ(list.indexOf("secure"), 1);
}
