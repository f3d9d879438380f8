/*
 * Checks that iniTextStoresObjects() and iniFileStoresObjects() agree with Qt on whether an INI
 * text holds a value that Qt decodes into an object. Each spelling in the table is written raw
 * into a small file, read back through QSettings, and the table's answer is then compared with
 * Qt's and with both functions. The second suite goes the other way: QSettings writes harmless
 * texts that look like stored objects, and these must pass the check and read back unchanged.
 */
#include "base/IniText.h"

#include "tests/base/StoredObjects.h"
#include "tests/base/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include <string>

namespace {

// A stored number: harmless for Qt to decode, so Qt itself can say which spellings it decodes.
const std::string NUMBER = "\\0\\0\\0\\x2\\0\\0\\0\\0\\x5";

struct RawValue {
    // Becomes the last part of the test's name, so it must be unique and hold only letters and
    // digits.
    const char* name;
    // Goes in unescaped behind "k=", so it may contain line breaks and start further lines or keys
    // of its own.
    std::string text;
    bool decoded;
};

class IniText : public ::testing::TestWithParam<RawValue> {
protected:
    TemporaryDirectory dir;
};

TEST_P(IniText, refusesExactlyTheValuesQtDecodes)
{
    // c_str() loses nothing here: NUMBER holds the two characters backslash and 0, not real zero
    // bytes. The plain keys before and after show that neighbours do not change the answer.
    const QByteArray file = QByteArray("[S]\nplain=text\nk=") + GetParam().text.c_str() + "\nafter=1\n";
    const QString path = QString::fromStdString(dir.path() + "/t.ini");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    // Closing flushes the bytes; both QSettings and iniFileStoresObjects() open the path again
    // below.
    out.close();
    // The oracle first, so a Qt that reads differently shows here rather than as a wrong answer.
    QSettings settings(path, QSettings::IniFormat);
    bool decoded = false;
    // Looks at every key, not just k: in the case quotesInAKey, k is only 1 and the object sits in
    // the key on the next line.
    for (const QString& key : settings.allKeys())
        decoded = decoded || decodedAnObject(settings.value(key));
    EXPECT_EQ(GetParam().decoded, decoded);
    EXPECT_EQ(GetParam().decoded, iniTextStoresObjects(file));
    EXPECT_EQ(GetParam().decoded, iniFileStoresObjects(path));
}

// Two rules decide most rows. Escapes are resolved before the @ is looked for, and a code keeps
// its low 16 bits: hex 10040 becomes 40, which is @, and octal 200100 is the same number. The @
// must also begin the value or list item once unquoted blanks, empty quotes and dropped escapes
// are gone; text or quoted blanks before it, or a second @, leave plain text.
INSTANTIATE_TEST_SUITE_P(
    Spellings, IniText,
    ::testing::Values(RawValue{"plain", "@Variant(" + NUMBER + ")", true},
                      RawValue{"dateTime", "@DateTime(" + NUMBER + ")", true},
                      RawValue{"hexAt", "\\x40Variant(" + NUMBER + ")", true},
                      RawValue{"octalAt", "\\0100Variant(" + NUMBER + ")", true},
                      RawValue{"hexKeptTo16Bits", "\\x10040Variant(" + NUMBER + ")", true},
                      RawValue{"octalKeptTo16Bits", "\\200100Variant(" + NUMBER + ")", true},
                      RawValue{"hexLetters", "@\\x56\\x61riant(" + NUMBER + "\\x29", true},
                      RawValue{"quoted", "\"@Variant(" + NUMBER + ")\"", true},
                      RawValue{"quoteInside", "\"@\"Variant(" + NUMBER + ")", true},
                      RawValue{"emptyQuotesFirst", "\"\" @Variant(" + NUMBER + ")", true},
                      RawValue{"leadingBlanks", " \t@Variant(" + NUMBER + ")", true},
                      RawValue{"listItem", "a, @Variant(" + NUMBER + ")", true},
                      RawValue{"quotedListItem", "\"a\",\"@Variant(" + NUMBER + ")\"", true},
                      RawValue{"continuedFirst", "\\\n@Variant(" + NUMBER + ")", true},
                      RawValue{"continuedInside", "@Vari\\\r\nant(" + NUMBER + ")", true},
                      RawValue{"droppedEscape", "\\e\\ @Variant(" + NUMBER + ")", true},
                      RawValue{"commentAfter", "@Variant(" + NUMBER + ") ;note", true},
                      RawValue{"quotedLineBreak", "\"a\nb\", @Variant(" + NUMBER + ")", true},
                      RawValue{"quotesInAKey", "1\nk\"e\"y=@Variant(" + NUMBER + ")", true},
                      RawValue{"quoteInAComment", "1 ;\"\nk=@Variant(" + NUMBER + ")", true},
                      RawValue{"openQuoteInAKey", "1\nk\"ey=@Variant(" + NUMBER + ")", false},
                      RawValue{"afterAComment", "1 ;@Variant(" + NUMBER + ")", false},
                      RawValue{"doubledAt", "@@Variant(" + NUMBER + ")", false},
                      RawValue{"escapedAt", "\\@Variant(" + NUMBER + ")", false},
                      RawValue{"escapedParenthesis", "@Variant\\(" + NUMBER + ")", false},
                      RawValue{"afterText", "mail@Variant(" + NUMBER + ")", false},
                      RawValue{"afterContinuedText", "x\\\n@Variant(" + NUMBER + ")", false},
                      RawValue{"blanksInQuotes", "\"  @Variant(" + NUMBER + ")\"", false},
                      RawValue{"parsedAsText", "@ByteArray(abc), @Rect(1 2 3 4)", false},
                      RawValue{"text", "Pause, back soon", false}),
    [](const ::testing::TestParamInfo<RawValue>& info) { return info.param.name; });

TEST(IniTextWrittenByQt, textsThatLookLikeStoredObjectsPass)
{
    TemporaryDirectory dir;
    const QString path = QString::fromStdString(dir.path() + "/written.ini");
    // Qt doubles a leading @ when it writes a string, so @Variant(x) reaches the file as
    // @@Variant(x), the spelling that the case doubledAt expects to pass.
    const QStringList texts = {"@Variant(x)",    "@DateTime(\\0\\x5)", "x, @Variant(x)", "x;@Variant(x)",
                               "\"@Variant(x)\"", "ana@example.org",    "(@Variant(x))",  "\u00e4 @Variant(x)",
                               "a\\b@Variant(x)", "line\n@Variant(x)",  " @Variant(x) ",  "@"};
    {
        // The scope ends the writer after sync(), so the whole file is on disk before the check
        // opens it.
        QSettings settings(path, QSettings::IniFormat);
        for (int k = 0; k < texts.size(); ++k)
            settings.setValue("S/k" + QString::number(k), texts[k]);
        settings.setValue("S/number", 7);
        settings.setValue("S/flag", true);
        settings.sync();
    }
    EXPECT_FALSE(iniFileStoresObjects(path));
    QSettings again(path, QSettings::IniFormat);
    for (int k = 0; k < texts.size(); ++k)
        EXPECT_EQ(texts[k], again.value("S/k" + QString::number(k)).toString()) << k;
}

TEST(IniTextWrittenByQt, aMissingFileHoldsNothing)
{
    // A file that cannot be opened gives a plain false, not an exception.
    EXPECT_FALSE(iniFileStoresObjects("/nonexistent/config.ini"));
}

} // namespace
