/*
 * Pins down how String manages its buffer and what its text operations return at their edges. Two
 * allocation rules recur: construction, assignment and concatenation take exactly the length,
 * while appending takes twice the need. An existing buffer that is large enough is kept, even when
 * the text becomes empty. A String that never needed a buffer has a null data() but an empty
 * c_str(), so tests for a missing buffer ask data() and tests of text mostly compare c_str(). Many
 * tests walk a local table of cases and put the input into the failure message.
 */
#include "base/String.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Splits into a fresh array, so the result holds nothing but the parts.
Array<String> parts(const String& text, char sep, bool trim)
{
    Array<String> out;
    text.split(sep, out, trim);
    return out;
}

} // namespace

// Null text, empty text and copies of an empty String allocate nothing. A negative length means up
// to the terminator.
TEST(String, constructionGivesBufferlessEmptyState)
{
    EXPECT_EQ(String().data(), nullptr);
    EXPECT_EQ(String((const char*)nullptr).data(), nullptr);
    EXPECT_EQ(String("").data(), nullptr);
    EXPECT_EQ(String(String()).data(), nullptr);
    String s("hello");
    EXPECT_EQ(s.length(), 5);
    EXPECT_EQ(s.capacity(), 5);
    EXPECT_STREQ(String("abcdef", 3).data(), "abc");
    EXPECT_STREQ(String("abc", -1).data(), "abc");
}

// The length must be given, since measuring the literal would stop after the a. Comparing four
// bytes of a three-byte text also checks the terminator.
TEST(String, keepsZeroBytesOfStringCopies)
{
    String s("a\0b", 3);
    String copy(s);
    EXPECT_EQ(copy.length(), 3);
    EXPECT_EQ(std::memcmp(copy.data(), "a\0b", 4), 0);
}

// Once a buffer exists, assigning null or empty text keeps it and writes a terminator at its
// start, so data() stays usable as C text. In assign, a length of 0 empties the String, while a
// negative one measures the source.
TEST(String, assignmentAllocatesExactlyAndNeverShrinks)
{
    String s;
    s.reserve(2);
    s = "hello";
    EXPECT_EQ(s.capacity(), 5);
    s = "hi";
    EXPECT_EQ(s.capacity(), 5);
    EXPECT_EQ(s.length(), 2);
    s = (const char*)nullptr;
    EXPECT_NE(s.data(), nullptr);
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.data()[0], 0);
    // Self-assignment must survive too, here with a buffer but no text.
    s = s;
    EXPECT_EQ(s.length(), 0);
    s.assign("xyz", 0);
    EXPECT_EQ(s.length(), 0);
    s.assign("xyz", -5);
    EXPECT_STREQ(s.data(), "xyz");
}

// Three characters are needed, so six are allocated; the fourth then fits without moving the
// buffer, which the pointer comparison proves. Null and empty text append nothing.
TEST(String, appendDoublesTheNeed)
{
    String s;
    s.append("abc");
    EXPECT_EQ(s.length(), 3);
    EXPECT_EQ(s.capacity(), 6);
    const char* before = s.data();
    s.append('d');
    EXPECT_EQ(s.data(), before);
    EXPECT_STREQ(s.data(), "abcd");
    s.append((const char*)nullptr);
    s.append("");
    EXPECT_STREQ(s.data(), "abcd");
    s.prepend('>');
    EXPECT_STREQ(s.data(), ">abcd");
}

// A count of -1 takes the whole text, and one beyond the end is clipped to it.
TEST(String, appendOfPrefixCountsBytes)
{
    String other("abcdef");
    struct Case {
        int n;
        const char* expected;
    } cases[] = {{-1, "abcdef"}, {0, ""}, {3, "abc"}, {6, "abcdef"}, {99, "abcdef"}};
    for (const Case& c : cases) {
        String s;
        s.append(other, c.n);
        EXPECT_STREQ(s.c_str(), c.expected) << c.n;
    }
}

// Each edit is given text from its own buffer, which the edit moves (growth) or overwrites.
TEST(String, editsOfItsOwnTextSurvive)
{
    // edit is a plain function pointer, so its lambdas capture nothing and reach the text only
    // through the String they are given. In the last case find is "ab" and the replacement "bab",
    // both inside "abab"; two matches give "babbab", provided both arguments keep their first
    // value while the buffer changes.
    struct Case {
        const char* name;
        const char* text;
        void (*edit)(String&);
        const char* expected;
    } cases[] = {
        {"append all", "abc", [](String& s) { s.append(s); }, "abcabc"},
        {"append tail", "abc", [](String& s) { s.append(s.c_str() + 1); }, "abcbc"},
        {"prepend tail", "abc", [](String& s) { s.prepend(s.c_str() + 1, 2); }, "bcabc"},
        {"replace growing, find inside", "abab", [](String& s) { s.replace(s.c_str() + 2, "xxxxxx"); },
         "xxxxxxxxxxxx"},
        {"replace shrinking, find inside", "abab", [](String& s) { s.replace(s.c_str() + 2, ""); }, ""},
        {"replace growing, with inside", "ab", [](String& s) { s.replace("b", s.c_str()); }, "aab"},
        {"replace, both inside", "abab", [](String& s) { s.replace(s.c_str() + 2, s.c_str() + 1); },
         "babbab"},
    };
    for (const Case& c : cases) {
        String s(c.text);
        ASSERT_EQ(s.capacity(), s.length()); // so that every growing edit reallocates
        c.edit(s);
        EXPECT_STREQ(s.c_str(), c.expected) << c.name;
    }
}

// Moving never leaves two Strings with one buffer: the source ends with null data and length 0.
TEST(String, movingHandsTheBufferOver)
{
    String source("moved text");
    const char* buffer = source.data();
    String target(std::move(source));
    EXPECT_EQ(target.data(), buffer);
    EXPECT_STREQ(target.c_str(), "moved text");
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(source.length(), 0);

    // Too small a buffer: the other's is taken.
    String small("ab");
    // Capacity 2 cannot hold the ten characters, so the target gives up its own buffer and takes
    // the source's, with its capacity of 10.
    small = std::move(target);
    EXPECT_EQ(small.data(), buffer);
    EXPECT_EQ(small.capacity(), 10);
    EXPECT_EQ(target.data(), nullptr);

    // Room enough: the assignment rule keeps this buffer and its capacity.
    String large;
    // A buffer of 40 already holds three characters, so the text is copied into it and the pointer
    // stays. Moving from an empty String likewise only clears the text.
    large.reserve(40);
    const char* own = large.data();
    large = String("xyz");
    EXPECT_EQ(large.data(), own);
    EXPECT_EQ(large.capacity(), 40);
    EXPECT_STREQ(large.c_str(), "xyz");
    large = String();
    EXPECT_EQ(large.length(), 0);
    EXPECT_EQ(large.data(), own);

    // By now the text is empty, so this shows only that moving onto itself leaves a valid empty
    // String.
    large = std::move(large);
    EXPECT_STREQ(large.c_str(), "");
}

// The sum is allocated at its exact length, 4, not at the doubled size that appending would give.
// A null operand counts as empty text.
TEST(String, concatenationCapacityIsLength)
{
    String r = String("ab") + String("cd");
    EXPECT_STREQ(r.data(), "abcd");
    EXPECT_EQ(r.capacity(), 4);
    EXPECT_EQ((String() + String()).data(), nullptr);
    EXPECT_STREQ((String("a") + (const char*)nullptr).data(), "a");
    EXPECT_STREQ(("x" + String("y")).data(), "xy");
}

// An empty or null needle is never found, not even at position 0. The start position is included
// in the search, and one at the end finds nothing. "cbx" begins to match at 2 but is longer than
// the rest of the text, so the comparison must not run past the end. The Any searches look for one
// character out of the set.
TEST(String, searches)
{
    String s("abcb");
    EXPECT_EQ(s.indexOf("b", 0), 1);
    EXPECT_EQ(s.indexOf("b", 2), 3);
    EXPECT_EQ(s.indexOf("", 0), -1);
    EXPECT_EQ(s.indexOf(nullptr, 0), -1);
    EXPECT_EQ(s.indexOf("b", 4), -1);
    EXPECT_EQ(s.indexOf("cbx", 0), -1);
    EXPECT_EQ(s.lastIndexOf("b"), 3);
    EXPECT_EQ(s.lastIndexOf("ab"), 0);
    EXPECT_EQ(String().indexOf("a", 0), -1);
    EXPECT_EQ(s.indexOfAny("xc", 0), 2);
    EXPECT_EQ(s.indexOfAny("", 0), -1);
    EXPECT_EQ(s.lastIndexOfAny("ab"), 3);
    EXPECT_EQ(s.lastIndexOfAny("z"), -1);
}

// Unlike in the searches, an empty or null prefix or suffix matches. A candidate longer than the
// text cannot match, and for endsWith that has to be known before a start position is worked out,
// which would lie before the text.
TEST(String, prefixAndSuffixTests)
{
    String s("ab");
    EXPECT_TRUE(s.startsWith(""));
    EXPECT_TRUE(s.startsWith((const char*)nullptr));
    EXPECT_TRUE(s.endsWith((const char*)nullptr));
    EXPECT_TRUE(s.startsWith("a"));
    EXPECT_TRUE(s.endsWith(String("b")));
    EXPECT_FALSE(s.startsWith("abc"));
    EXPECT_FALSE(s.endsWith("xab"));
    EXPECT_TRUE(String().startsWith(String()));
}

// The hash so far is multiplied by 33 and the next byte added as a signed value: "ab" gives 97 *
// 33 + 98 = 3299. The byte 0xff counts as -1, not 255, and the result is expected as 1, without
// the sign.
TEST(String, hashFollowsSignedBytes)
{
    EXPECT_EQ(String("a").hash(), 97);
    EXPECT_EQ(String("\xff").hash(), 1);
    EXPECT_EQ(String().hash(), 0);
    EXPECT_EQ(String("ab").hash(), 97 * 33 + 98);
}

// A count of -1 removes up to the end, too large a count is clipped, and a position at the end
// removes nothing.
TEST(String, remove)
{
    struct Case {
        int pos, count;
        const char* expected;
    } cases[] = {{1, -1, "a"}, {1, 2, "ad"}, {4, 1, "abcd"}, {0, 4, ""}, {2, 100, "ab"}};
    for (const Case& c : cases) {
        String s("abcd");
        s.remove(c.pos, c.count);
        EXPECT_STREQ(s.c_str(), c.expected) << c.pos << "," << c.count;
    }
}

// The search goes on behind the inserted text and never looks into it. That lets "ab" grow to
// "abab" without an endless loop, and turns "aaaa" into "aa" instead of shrinking it again to "a".
// Empty find text changes nothing; a null replacement deletes the matches.
TEST(String, replaceContinuesAfterInsertedText)
{
    struct Case {
        const char* text;
        const char* find;
        const char* with;
        const char* expected;
    } cases[] = {
        {"aaaa", "aa", "a", "aa"},
        {"aXa", "a", "bb", "bbXbb"},
        {"aXa", "a", nullptr, "X"},
        {"abc", "", "z", "abc"},
        {"abab", "ab", "abab", "abababab"},
        {"xyz", "xyz", "", ""},
    };
    for (const Case& c : cases) {
        String s(c.text);
        s.replace(c.find, c.with);
        EXPECT_STREQ(s.c_str(), c.expected) << c.text;
    }
}

// Trimming also takes control bytes such as 0x01 at the ends, but leaves the blank between the
// words. Case changes touch ASCII letters only, so the byte 0xc4 stays as it is.
TEST(String, trimAndCase)
{
    String s(" \t\r\nHello World\x01 ");
    s.trim();
    EXPECT_STREQ(s.data(), "Hello World");
    s.toLower();
    EXPECT_STREQ(s.data(), "hello world");
    s.toUpper();
    EXPECT_STREQ(s.data(), "HELLO WORLD");
    String high("\xc4x");
    high.toUpper();
    EXPECT_STREQ(high.data(), "\xc4X");
    String blanks("   ");
    blanks.trim();
    EXPECT_EQ(blanks.length(), 0);
}

// A negative count reaches to the end, and an empty part gets no buffer.
TEST(String, partsAreClipped)
{
    String s("abcdef");
    EXPECT_STREQ(s.mid(2, 3).c_str(), "cde");
    EXPECT_STREQ(s.mid(4, 10).c_str(), "ef");
    EXPECT_STREQ(s.mid(4, -1).c_str(), "ef");
    EXPECT_EQ(s.mid(6, 1).data(), nullptr);
    EXPECT_EQ(s.mid(2, 0).data(), nullptr);
    EXPECT_STREQ(s.left(2).c_str(), "ab");
    EXPECT_STREQ(s.left(20).c_str(), "abcdef");
    // A part that starts before the text keeps only what lies inside it.
    struct Case {
        // The range is laid out first and clipped afterwards: position -2 with count 3 covers -2,
        // -1 and 0, of which only the a at 0 exists. With count 2 nothing is left.
        int pos, count;
        const char* expected;
    } before[] = {{-2, 1, ""}, {-2, 2, ""}, {-2, 3, "a"}, {-1, 10, "abcdef"}, {-3, -1, "abcdef"}};
    for (const Case& c : before)
        EXPECT_STREQ(s.mid(c.pos, c.count).c_str(), c.expected) << c.pos << "," << c.count;
}

// The width is that of the whole result. The last argument decides whether a longer text is cut
// down to the width or returned whole.
TEST(String, padding)
{
    EXPECT_STREQ(String("ab").padLeft(5, '*', false).c_str(), "***ab");
    EXPECT_STREQ(String("ab").padRight(4, '-', false).c_str(), "ab--");
    EXPECT_STREQ(String("ab").padRight(1, '*', true).c_str(), "a");
    EXPECT_STREQ(String("ab").padRight(1, '*', false).c_str(), "ab");
    EXPECT_STREQ(String().padLeft(2, '0', false).c_str(), "00");
}

// Growing allocates exactly the new length and fills it with blanks, not zero bytes; shrinking
// keeps the capacity.
TEST(String, setLengthPadsWithBlanks)
{
    String s("ab");
    s.setLength(5);
    EXPECT_STREQ(s.data(), "ab   ");
    EXPECT_EQ(s.capacity(), 5);
    s.setLength(1);
    EXPECT_STREQ(s.data(), "a");
    EXPECT_EQ(s.capacity(), 5);
    String e;
    e.setLength(0);
    EXPECT_EQ(e.length(), 0);
}

// Empty text has no parts at all; otherwise there is one part more than there are separators, so a
// separator at either end yields an empty part.
TEST(String, split)
{
    struct Case {
        const char* text;
        bool trim;
        std::vector<const char*> expected;
    } cases[] = {
        {"", false, {}},
        {"a", false, {"a"}},
        {",a", false, {"", "a"}},
        {"a,b,", false, {"a", "b", ""}},
        {" a , b ", true, {"a", "b"}},
        {" a , b ", false, {" a ", " b "}},
    };
    for (const Case& c : cases) {
        Array<String> out = parts(c.text, ',', c.trim);
        // This must be an ASSERT, because the loop below uses the same index for both lists.
        ASSERT_EQ(out.size(), (int)c.expected.size()) << c.text;
        for (int i = 0; i < out.size(); ++i)
            EXPECT_STREQ(out[i].c_str(), c.expected[i]) << c.text << " part " << i;
    }
    // Stops at the first zero byte.
    EXPECT_EQ(parts(String("a,b\0,c", 6), ',', false).size(), 2);
}

// Each of the 40000 pieces ends with a comma, so an empty part follows the last one and makes
// 40001.
TEST(String, splitGrowsTheArrayOnce)
{
    String text;
    for (int i = 0; i < 40000; ++i)
        text.append(i % 2 ? " b," : "a,");
    // The old element shows that split replaces the array's contents instead of adding to them.
    Array<String> out;
    out.add(String("old"));
    text.split(',', out, true);
    ASSERT_EQ(out.size(), 40001);
    // Growing step by step would normally leave spare room; an exact capacity means the array was
    // sized for the number of parts.
    EXPECT_EQ(out.capacity(), 40001);
    EXPECT_STREQ(out[0].c_str(), "a");
    EXPECT_STREQ(out[39999].c_str(), "b");
    EXPECT_STREQ(out[40000].c_str(), "");
}

// The separator is written only when the text so far is not empty. The first empty element
// therefore leaves no trace, while the later one does: "", "a", "a,", "a,,b". The old text is
// replaced, and a null separator joins the elements directly.
TEST(String, joinSkipsSeparatorOnlyWhileTextIsEmpty)
{
    Array<String> list;
    list.add(String(""));
    list.add(String("a"));
    list.add(String(""));
    list.add(String("b"));
    String s("old");
    s.join(",", list);
    EXPECT_STREQ(s.c_str(), "a,,b");
    s.join(nullptr, list);
    EXPECT_STREQ(s.c_str(), "ab");
}
