/*
 * Checks that FormFields keeps its pairs in the order of first use, that lookup through a const
 * reference leaves them alone, and which bytes formEncode escapes.
 */
#include "http/FormFields.h"

#include <gtest/gtest.h>

TEST(FormFields, encodesPairsInOrderOfFirstUse)
{
    FormFields fields;
    fields["cmd"] = "GET_RANDOM_KEY";
    fields["uid"] = "41";
    // Assigning to a known name replaces the value in place: uid ends as 42 and cmd stays first.
    fields["cmd"] = "GET_RANDOM_KEY";
    fields["uid"] = "42";
    fields["empty"];
    EXPECT_EQ(fields.size(), 3);
    EXPECT_STREQ(fields.toQueryString().c_str(), "cmd=GET_RANDOM_KEY&uid=42&empty=");
    EXPECT_TRUE(FormFields().toQueryString().isEmpty());
}

TEST(FormFields, readOnlyLookupAppendsNothing)
{
    FormFields fields;
    fields["Name"] = "x";
    const FormFields& view = fields;
    EXPECT_STREQ(view["Name"].c_str(), "x");
    EXPECT_TRUE(view["name"].isEmpty());
    EXPECT_TRUE(view[nullptr].isEmpty());
    EXPECT_EQ(fields.size(), 1);
    // A null name and the empty name are the same field.
    fields[nullptr] = "n";
    EXPECT_STREQ(view[""].c_str(), "n");
}

TEST(FormFields, formEncodeKeepsOnlyLettersDigitsDotAndUnderscore)
{
    // Bytes from 0x80 up are escaped one at a time.
    struct Case {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"a b-c~d", "a+b%2Dc%7Ed"},
        {"\xc3\xa9", "%C3%A9"},
        {"A.z_09", "A.z_09"},
        {"&=+%/?", "%26%3D%2B%25%2F%3F"},
        {"\x01\x7f\xff", "%01%7F%FF"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(formEncode(c.text).c_str(), c.encoded) << c.text;
    EXPECT_TRUE(formEncode(nullptr).isEmpty());
}
