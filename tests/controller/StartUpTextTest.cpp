#include "controller/StartUpText.h"

#include <gtest/gtest.h>

namespace {

TEST(StartUpText, decodesLaunchItems)
{
    struct Case {
        QByteArray item;
        QString expected;
    } cases[] = {
        {"-004142", "AB"},
        {"-0041-0142", QString("A") + QChar(0x0142)},
        {"-0061-01", "a"},
        {"-00c4", QString(QChar(0xC4))},
        {"-00C4e4", QString(QChar(0xC4)) + QChar(0xE4)},
        {"-0041zz", QString("A") + QChar(0)},
        {"-00414", "A"},
        {"123_456", "123_456"},
        {"-", ""},
        {"x", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        EXPECT_EQ(c.expected, StartUpText::decodeLaunchText(c.item));
    }
}

TEST(StartUpText, findsAFileExtensionInTheLastPathPart)
{
    struct Case {
        const char* path;
        bool expected;
    } cases[] = {
        {"/opt/orvane/Orvane", false}, {"/opt/orvane/-0041.vq4", true}, {"/opt/or.vane/Orvane", false},
        {"Orvane.bin", false},         {"/opt/orvane/", false},         {"./a.b", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, StartUpText::hasFileExtension(c.path)) << c.path;
}

TEST(StartUpText, wrapsTheResourceInTheProgramsRulesUpToAZeroByte)
{
    const QString own = StartUpText::styleSheet(QByteArray());
    EXPECT_TRUE(own.startsWith("QWidget\n{\n\tfont-size: 10px; font-family: \"DejaVu Sans\";\n}\n\n.label_big.mac"));
    EXPECT_TRUE(own.contains("\n.wl_lbl_pleasewait.mac\n{\n\tfont-size: 24px;\n\tcolor: #800000;\n}\n"));
    EXPECT_TRUE(own.endsWith("padding-right: -2px; \n}\n"));

    const QString sheet = StartUpText::styleSheet("QLabel { color: red; }");
    EXPECT_TRUE(sheet.contains("}\nQLabel { color: red; }\n.label_big.mac"));
    EXPECT_EQ(own.size() + 22, sheet.size());

    const QString cut = StartUpText::styleSheet(QByteArray("QLabel {}\0garbage", 17));
    EXPECT_TRUE(cut.endsWith("QLabel {}"));
}

TEST(StartUpText, turnsTheBuildDateIntoTheBuildNumber)
{
    struct Case {
        const char* date;
        const char* expected;
    } cases[] = {
        {"Jan 16 2012", "120116"}, {"Dec  1 2026", "261201"}, {"Sep 30 2009", "090930"},
        {"Foo 16 2012", ""},       {"anF 16 2012", ""},       {"Jan 32 2012", ""},
        {"Jan 16 1999", ""},       {"Jan 16", ""},            {"Jan 16 2012x", ""},
        {"", ""},                  {nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QString(c.expected), StartUpText::buildNumber(c.date)) << (c.date ? c.date : "null");
    // A build configured with a date of another form would describe itself without a number.
    EXPECT_EQ(6, StartUpText::buildNumber(ORVANE_BUILD_DATE).size()) << ORVANE_BUILD_DATE;
}

} // namespace
