/*
 * Checks Base64 coding in two forms: whole blocks in memory, and streams that code while data
 * passes through. The block tests send each sample through the overloads for raw pointers, C
 * strings, String and ByteArray, and compare with the RFC vectors, hand-made malformed texts and
 * the base64 tool. The stream tests put a recording target behind the output stream and a scripted
 * source before the input stream, so that they can see where groups are cut, held back and padded.
 * The two forms treat an unfinished last group differently: block decoding drops it, while a
 * flushed stream decodes it.
 */
#include "base/Base64.h"

#include "RecordingStream.h"
#include "ScriptedStream.h"
#include "TemporaryDirectory.h"
#include "TestTools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Goes by the stored length, so zero bytes survive the comparison. An empty array may have a null
// data pointer, which std::string must not be given.
std::string bytesOf(const ByteArray& a)
{
    return std::string(a.data() ? a.data() : "", (size_t)a.size());
}

std::string bytesOf(const String& s)
{
    return std::string(s.c_str(), (size_t)s.length());
}

ByteArray arrayOf(const std::string& s)
{
    ByteArray a;
    a.append(s.data(), (int)s.size());
    return a;
}

// Every encoder overload must give the same text for the same bytes.
void expectEncodes(const std::string& bytes, const std::string& text)
{
    // The same output object is filled again and again, so an encoder that appended instead of
    // replacing would fail at the second call.
    String s;
    Base64::encode((const unsigned char*)bytes.data(), (int)bytes.size(), s);
    EXPECT_EQ(bytesOf(s), text);
    Base64::encode(arrayOf(bytes), s);
    EXPECT_EQ(bytesOf(s), text);
    ByteArray a;
    Base64::encode((const unsigned char*)bytes.data(), (int)bytes.size(), a);
    EXPECT_EQ(bytesOf(a), text);
    Base64::encode(arrayOf(bytes), a);
    EXPECT_EQ(bytesOf(a), text);
    // The C string overloads stop at the first zero byte, so they can only be compared for input
    // without one.
    if (bytes.find('\0') == std::string::npos) {
        Base64::encode(bytes.c_str(), s);
        EXPECT_EQ(bytesOf(s), text);
        Base64::encode(bytes.c_str(), a);
        EXPECT_EQ(bytesOf(a), text);
    }
    EXPECT_EQ(Base64::encodedLength((int)bytes.size()), (int)text.size());
}

// Every decoder overload must give the same bytes for the same text.
void expectDecodes(const std::string& text, const std::string& bytes)
{
    ByteArray a;
    Base64::decode(text.c_str(), a);
    EXPECT_EQ(bytesOf(a), bytes) << text;
    Base64::decode(arrayOf(text), a);
    EXPECT_EQ(bytesOf(a), bytes) << text;
    String s;
    Base64::decode(text.c_str(), s);
    EXPECT_EQ(bytesOf(s), bytes) << text;
    Base64::decode(arrayOf(text), s);
    EXPECT_EQ(bytesOf(s), bytes) << text;
    Base64::decode(text.data(), (int)text.size(), s);
    EXPECT_EQ(bytesOf(s), bytes) << text;
}

struct Vector {
    const char* bytes;
    const char* text;
};

// RFC 4648, section 10, and the three-letter cases.
const Vector kRfcVectors[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
    {"ab", "YWI="},   {"a", "YQ=="},
};

} // namespace

TEST(Base64, encodesAndDecodesRfcVectors)
{
    for (const Vector& v : kRfcVectors) {
        SCOPED_TRACE(v.bytes);
        expectEncodes(v.bytes, v.text);
        expectDecodes(v.text, v.bytes);
    }
}

TEST(Base64, decodesMalformedTextWithoutRejectingIt)
{
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"YQ==YWJj", "a"},                     // stops after the first group ending in "="
        {"YWJ", ""},                           // incomplete group dropped
        {"YWJjZA", "abc"},                     // trailing two characters dropped
        {"QQ=AYWJj", "Aabc"},                  // "=" third but not fourth: one byte, then on
        {"YW\nJj", "an\xc9"},                  // a line break is decoded like any character
        {"\xd9\xd7\xca\xea", "abc"},           // YWJj with bit 7 set on every character
        {"AAAA", std::string(3, '\0')},
        {"****", "\xdf\x7d\xf7"},              // foreign characters read as 55
    };
    // No case is refused with an exception. The length decides first: only whole groups of four
    // count, so "YWJjZA" gives "abc" from YWJj and nothing from ZA.
    for (const Case& c : cases)
        expectDecodes(c.text, c.bytes);
}

TEST(Base64, nullInputGivesEmptyOutput)
{
    // The outputs start with old content because null input must clear them, not leave them
    // untouched.
    String s("old");
    Base64::encode((const char*)nullptr, s);
    EXPECT_EQ(s.length(), 0);
    s = "old";
    Base64::decode((const char*)nullptr, s);
    EXPECT_EQ(s.length(), 0);
    ByteArray a;
    a.append("old", 3);
    Base64::decode((const char*)nullptr, a);
    EXPECT_EQ(a.size(), 0);
    a.append("old", 3);
    Base64::encode((const char*)nullptr, a);
    EXPECT_EQ(a.size(), 0);
}

TEST(Base64, outputMayBeItsOwnInput)
{
    String s("foobar");
    // The source pointer lies in the buffer that the result replaces, and the encoded text is
    // longer than its input. The coder must therefore finish reading before it gives up or
    // overwrites that buffer.
    Base64::encode(s.c_str(), s);
    EXPECT_EQ(bytesOf(s), "Zm9vYmFy");
    Base64::decode(s.c_str(), s);
    EXPECT_EQ(bytesOf(s), "foobar");
    ByteArray a = arrayOf("fooba");
    Base64::encode(a, a);
    EXPECT_EQ(bytesOf(a), "Zm9vYmE=");
    Base64::decode(a, a);
    EXPECT_EQ(bytesOf(a), "fooba");
}

TEST(Base64, decodeWithCountReadsOnlyThoseCharacters)
{
    // No terminator after the text: a read past the count shows under AddressSanitizer.
    std::unique_ptr<char[]> text(new char[6]);
    std::memcpy(text.get(), "Zm9vYm", 6);
    String s;
    // Six characters hold one whole group, Zm9v, which gives "foo"; the Ym after it is dropped.
    // With a count of 3 there is no whole group, and the "foo" from this call has to disappear
    // from s.
    Base64::decode(text.get(), 6, s);
    EXPECT_EQ(bytesOf(s), "foo");
    Base64::decode(text.get(), 3, s);
    EXPECT_EQ(s.length(), 0);
}

TEST(Base64, encodedLengthRefusesOverflow)
{
    EXPECT_EQ(Base64::encodedLength(0), 0);
    EXPECT_EQ(Base64::encodedLength(-3), 0);
    // The largest input whose text length fits an int: 1610612733 / 3 = 536870911 groups, times 4
    // = 2147483644. One more byte starts another group and would give 2147483648, one above the
    // int maximum.
    EXPECT_EQ(Base64::encodedLength(1610612733), 2147483644);
    EXPECT_THROW(Base64::encodedLength(1610612734), MemoryException);
}

TEST(Base64, matchesCoreutilsOnRandomBytes)
{
    TemporaryDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    std::mt19937 random(7);
    // The sizes leave remainders of 0, 1 and 2 when divided by 3, so all the padding forms occur.
    // The fixed seed makes each run use the same bytes.
    for (int size : {1, 2, 3, 64, 255, 256, 1000, 4097}) {
        std::string bytes;
        for (int i = 0; i < size; ++i)
            bytes.push_back((char)(random() & 0xff));
        // -w0 turns off the tool's line wrapping, which the encoder here does not do either.
        std::string expected = runCommand("base64 -w0 " + writeBytes(dir.path(), "bytes", bytes));
        ASSERT_FALSE(expected.empty());
        String text;
        Base64::encode((const unsigned char*)bytes.data(), size, text);
        EXPECT_EQ(bytesOf(text), expected) << size;
        ByteArray back;
        Base64::decode(text.c_str(), back);
        EXPECT_EQ(bytesOf(back), bytes) << size;
    }
}

namespace {

// The reads with a time-out, which the Base64 input stream leaves to a subclass.
class TimedBase64Stream : public Base64::InputStream {
public:
    // The leading :: is needed because inside this class the plain name InputStream means the
    // Base64 base class, not the general stream interface.
    TimedBase64Stream(::InputStream* source, bool encode) : Base64::InputStream(source, encode) {}
    using Base64::InputStream::read;
    // The time-out argument is ignored: both overrides hand on to the plain reads. The using line
    // above keeps those visible, as declaring a read here would otherwise hide them.
    int read(int) override { return read(); }
    int read(char* buffer, int count, int) override { return read(buffer, count); }
};

std::string readAll(::InputStream& in)
{
    std::string out;
    // c must stay an int until it has been compared: as a char, the byte 0xff could not be told
    // from the end mark -1.
    for (int c = in.read(); c != -1; c = in.read())
        out.push_back((char)c);
    return out;
}

} // namespace

TEST(Base64OutputStream, writesWholeGroupsAndPadsOnFlush)
{
    RecordingStream target;
    {
        Base64::OutputStream out(&target, true);
        out.write("foobar", 6);
        // The second group is complete but still held back: a full group goes out when more data
        // follows or on flush. The second flush finds nothing pending and writes nothing, not even
        // an empty block.
        EXPECT_EQ(target.writes, (std::vector<std::string>{"Zm9v"}));
        out.flush();
        out.flush();
        out.write('f');
        // The destructor flushes what is pending.
    }
    EXPECT_EQ(target.writes, (std::vector<std::string>{"Zm9v", "YmFy", "Zg=="}));

    RecordingStream bytes;
    Base64::OutputStream decoder(&bytes, false);
    // Padding in mid-stream does not end the decoding here, unlike in Base64::decode. Yg== gives
    // "b", the next group starts afresh, and flush turns the three characters Zm8 into "fo".
    decoder.write("Zm9vYg==Zm8", 11);
    decoder.flush();
    EXPECT_EQ(bytes.writes, (std::vector<std::string>{"foo", "b", "fo"}));
}

TEST(Base64OutputStream, refusesToWriteWithoutTarget)
{
    Base64::OutputStream out;
    out.write("ab", 2); // still pending, nothing to write yet
    EXPECT_THROW(out.flush(), IOException);
    RecordingStream target;
    // After init the "ab" that could not be written is gone. Had it stayed, the target would get
    // "YWJh" for "aba" instead of "YQ==" for "a".
    out.init(&target, true);
    out.write("a", 1);
    out.flush();
    EXPECT_EQ(target.writes, (std::vector<std::string>{"YQ=="}));
}

TEST(Base64InputStream, completesShortSourceReadsBeforeCoding)
{
    std::mt19937 random(3);
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes.push_back((char)(random() & 0xff));
    String text;
    Base64::encode((const unsigned char*)bytes.data(), (int)bytes.size(), text);

    // Reads of 1, 2 or 5 bytes split the groups of three and four at changing places. A short read
    // must not be taken for the end of the source, or padding would appear in the middle of the
    // text.
    for (int perRead : {1, 2, 5, 10000}) {
        SCOPED_TRACE(perRead);
        ScriptedStream source;
        source.then(bytes).end();
        source.setMaxPerRead(perRead);
        TimedBase64Stream encoder(&source, true);
        EXPECT_EQ(readAll(encoder), bytesOf(text));

        ScriptedStream textSource;
        textSource.then(bytesOf(text)).end();
        textSource.setMaxPerRead(perRead);
        TimedBase64Stream decoder(&textSource, false);
        EXPECT_EQ(readAll(decoder), bytes);
    }
}

TEST(Base64InputStream, keepsAHalfReadGroupAcrossATimeOut)
{
    ScriptedStream source;
    source.then("fo").then("obar", 40).end();
    source.setTimeout(10);
    TimedBase64Stream in(&source, true);
    char buffer[16];
    // Only "fo" has arrived, one byte short of a group. It must neither be padded to "Zm8=" nor be
    // lost, which would make the later text "b2Jhcg==".
    EXPECT_THROW(in.read(buffer, 16), TimeoutException);
    int n = 0;
    // The second piece comes after a delay of 40 against a time-out of 10, so several reads may
    // time out first; the limit of 20 keeps a failure from looping for ever.
    for (int tries = 0; tries < 20 && n == 0; ++tries) {
        try {
            n = in.read(buffer, 6);
        } catch (const TimeoutException&) {
        }
    }
    EXPECT_EQ(std::string(buffer, (size_t)n), "Zm9vYm");
    // Bytes already stored are returned; the source's end comes with the next read.
    EXPECT_EQ(in.read(buffer, 16), 2);
    EXPECT_EQ(std::string(buffer, 2), "Fy");
    EXPECT_EQ(in.read(buffer, 16), -1);
}

TEST(Base64InputStream, availableCountsWholeGroups)
{
    ScriptedStream source;
    source.then("abcd").end();
    TimedBase64Stream encoder(&source, true);
    // Four source bytes make two groups, so 8 characters. Reading one of them consumes "abc",
    // which leaves 3 coded characters in store and 4 to come from "d".
    EXPECT_EQ(encoder.available(), 8);
    EXPECT_EQ(encoder.read(), 'Y');
    EXPECT_EQ(encoder.available(), 3 + 4);

    ScriptedStream text;
    text.then("YWJjZA==").end();
    TimedBase64Stream decoder(&text, false);
    // When decoding, the count is an upper bound: two groups count as 6 bytes although the padding
    // leaves only the 4 of "abcd". After one read, 2 bytes are stored and the second group counts
    // as 3.
    EXPECT_EQ(decoder.available(), 6);
    EXPECT_EQ(decoder.read(), 'a');
    EXPECT_EQ(decoder.available(), 2 + 3);
    TimedBase64Stream none(nullptr, false);
    EXPECT_EQ(none.available(), 0);
    EXPECT_EQ(none.read(), -1);
}
