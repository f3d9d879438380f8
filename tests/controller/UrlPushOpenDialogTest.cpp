// The dialog for a pushed address: which texts it opens through the desktop's opener, as what,
// and which it refuses; and the link it shows, escaped.
#include "ui/panels/UrlPushOpenDialog.h"

#include "tests/harness/GuiTest.h"
#include "tests/harness/TestEnvironment.h"
#include "tests/harness/XdgOpenRecorder.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

#include <algorithm>

namespace {

struct OpenCase {
    const char* text;
    const char* opened;  // empty: refused
};

const OpenCase kCases[] = {
    {"http://example.test/a?b=c", "http://example.test/a?b=c"},
    {"  example.test/x ", "http://example.test/x"},
    {"ftp.example.test", "ftp://ftp.example.test"},
    {"ftp://files.example.test/a", "ftp://files.example.test/a"},
    {"https://example.test", "https://example.test"},
    {"mailto:ann@example.test", "mailto:ann@example.test"},
    // A mail link keeps its address, subject and body; no field makes the mail program attach a
    // file or send a copy elsewhere.
    {"mailto:ann@example.test?subject=Hi%20there&attach=/etc/passwd&body=See%20you",
     "mailto:ann@example.test?subject=Hi%20there&body=See%20you"},
    {"mailto:ann@example.test?ATTACH=%2Froot%2F.ssh%2Fid_rsa&Cc=eve@example.test&bcc=eve@example.test",
     "mailto:ann@example.test"},
    {"mailto:ann@example.test?%61ttach=/etc/shadow&Subject=x#frag", "mailto:ann@example.test?Subject=x"},
    {"mailto:?to=eve@example.test&attachment=/etc/passwd&body=a%26b", "mailto:?body=a%26b"},
    // A name with a dot is a host, never the local file of that name.
    {"config.ini", "http://config.ini"},
    {"http://x.test/\">", "http://x.test/%22%3E"},
    {"file:///etc/passwd", ""},
    {"/etc/passwd", ""},
    {"javascript:alert(1)", ""},
    {"smb://host/share", ""},
    {"http://", ""},
    {"", ""},
};

TEST(UrlPushOpenDialog, opensOnlyWebFtpAndMailAddressesAndNeverALocalFile)
{
    XdgOpenRecorder recorder;
    recorder.installHere();
    std::vector<std::string> expected;
    // The refused ones first: a call they made would be recorded before the others'.
    std::vector<OpenCase> cases(std::begin(kCases), std::end(kCases));
    std::stable_partition(cases.begin(), cases.end(), [](const OpenCase& c) { return !*c.opened; });
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.text);
        QPointer<UrlPushOpenDialog> dialog = new UrlPushOpenDialog;
        dialog->setUrl(QString::fromUtf8(c.text));
        dialog->show();
        EXPECT_EQ(*c.opened != 0, dialog->m_btnYes->isEnabled());
        dialog->onBtnYes();
        if (*c.opened) {
            expected.push_back(c.opened);
            EXPECT_TRUE(processEventsUntil([&] { return dialog.isNull(); }));
        } else {
            // Refused: the dialog stays and says why.
            ASSERT_FALSE(dialog.isNull());
            EXPECT_TRUE(dialog->m_lblInfo->text().startsWith("This link cannot be opened."));
            dialog->onLinkActivated(QString::fromUtf8(c.text));
            ASSERT_FALSE(dialog.isNull());
            dialog->onBtnNo();
            EXPECT_TRUE(processEventsUntil([&] { return dialog.isNull(); }));
        }
    }
    ASSERT_TRUE(recorder.waitForCalls(expected.size()));
    std::vector<std::string> opened;
    for (const std::vector<std::string>& call : recorder.calls()) {
        ASSERT_EQ(1u, call.size());
        opened.push_back(call[0]);
    }
    // Each opener runs on its own; they may record in any order.
    std::sort(opened.begin(), opened.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, opened);
}

TEST(UrlPushOpenDialog, showsTheAddressThatWillOpenEscaped)
{
    UrlPushOpenDialog dialog;
    dialog.setUrl("http://x.test/\"><b>bold</b>");
    const QString label = dialog.m_lblLink->text();
    EXPECT_FALSE(label.contains("<b>")) << label.toStdString();
    EXPECT_TRUE(label.startsWith("<a href=\"http://x.test/%22%3E%3Cb%3Ebold%3C/b%3E\">")) << label.toStdString();
    dialog.setUrl("example.test");
    EXPECT_EQ("<a href=\"http://example.test\">http://example.test</a>", dialog.m_lblLink->text());
    dialog.setUrl("file:///etc/passwd");
    EXPECT_EQ("<a href=\"\">file:///etc/passwd</a>", dialog.m_lblLink->text());
    EXPECT_FALSE(dialog.m_btnYes->isEnabled());
    EXPECT_EQ(QSize(252, 119), dialog.size());
    EXPECT_EQ("Orvane", dialog.windowTitle());

    dialog.setUrl("example.test/<i>x</i>");
    dialog.show();
    ASSERT_TRUE(processEventsUntil([&] { return dialog.isVisible() && dialog.windowHandle()->isExposed(); }));
    const QPixmap shot = dialog.grab();
    EXPECT_EQ(QSize(252, 119), shot.size());
    EXPECT_TRUE(shot.save(QString::fromStdString(TestEnvironment::artefactFolder()) + "/url_push_open.png"));
}

} // namespace
