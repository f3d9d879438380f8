/*
 * Checks that calls of xdg-open land in a recorder, argument by argument, instead of opening
 * anything. One test hands the recorder's environment to a child process; the other installs it in
 * the test's own process, from which Qt starts the program.
 */
#include "tests/harness/XdgOpenRecorder.h"

#include "tests/harness/GuiTest.h"

#include <QDesktopServices>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using Calls = std::vector<std::vector<std::string>>;

TEST(XdgOpenRecorder, keepsEveryArgumentOfEveryCallApart)
{
    XdgOpenRecorder recorder;
    Environment env = recorder.environment();
    // Blanks, quotes, a line break, an empty argument and a backslash must all survive as they are.
    EXPECT_EQ(ChildProcess::run({"xdg-open", "http://a.example/?q=x y&z=\"1\"", "", "two\nlines\\"}, env), 0);
    EXPECT_EQ(ChildProcess::run({"xdg-open", "mailto:someone@b.example"}, env), 0);
    // The extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(recorder.calls(), (Calls{{"http://a.example/?q=x y&z=\"1\"", "", "two\nlines\\"},
                                       {"mailto:someone@b.example"}}));
}

TEST(XdgOpenRecorder, receivesTheLinksQtOpens)
{
    XdgOpenRecorder recorder;
    recorder.installHere();
    ASSERT_NE(guiApplication(), nullptr) << guiDisplay().error();
    QString link = "http://www.c.example/path%20with?x=1&y=%C3%A4";
    ASSERT_TRUE(QDesktopServices::openUrl(QUrl(link)));
    // openUrl returns without waiting for the program it started, so the record may come later.
    ASSERT_TRUE(recorder.waitForCalls(1));
    EXPECT_EQ(recorder.calls(), (Calls{{link.toStdString()}}));
}

}  // namespace
