// The invitation leaving the program: the mail link through the xdg-open stand-in, the copy
// through the X clipboard of a private display.
#include "scheduler/Invitation.h"

#include "tests/harness/ChildProcess.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/TestEnvironment.h"
#include "tests/harness/XdgOpenRecorder.h"

#include <QClipboard>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// The password's &, space and #, and the topic's quotes, dash and umlauts, are characters that
// would break a link or a command line if passed on raw.
ReservationData record()
{
    ReservationData r;
    r.key = "987654321";
    r.pass = "p&ss word#1";
    r.start = QDateTime(QDate(2010, 10, 15), QTime(9, 5));
    r.utcOffset = -5;
    r.topic = QString::fromUtf8("Quarterly \"review\" – Grüße");
    r.duration = 45;
    r.include_call_info = true;
    return r;
}

} // namespace

TEST(InvitationDesktop, MailLinkReachesTheOpenerAsOneArgument)
{
    XdgOpenRecorder recorder;
    recorder.installHere();
    InvitationContext context = InvitationContext::defaults();
    ReservationData r = record();

    // A null record still reports success. This call comes first, so an opener started by it would
    // show up as a second entry beside the one waited for below.
    EXPECT_TRUE(emailInvitation(nullptr, context));
    ASSERT_TRUE(emailInvitation(&r, context));
    ASSERT_TRUE(recorder.waitForCalls(1));
    auto calls = recorder.calls();
    ASSERT_EQ(calls.size(), 1u) << "a null record opens nothing";
    // One argument means that no space or quote in the invitation split the link on its way to the
    // opener.
    ASSERT_EQ(calls[0].size(), 1u);

    QString link = QString::fromStdString(calls[0][0]);
    EXPECT_TRUE(link.startsWith("mailto:?body=You%20have%20been%20invited"));
    EXPECT_FALSE(link.contains(' '));
    EXPECT_TRUE(link.contains("%0D%0A"));
    // Strict mode rejects a badly encoded link, where the tolerant mode would repair it and hide
    // the mistake.
    QUrl url(link, QUrl::StrictMode);
    ASSERT_TRUE(url.isValid());
    // The query stays encoded until it has been split into items. Decoded earlier, the & of the
    // password would end the body too soon.
    QUrlQuery query(url.query(QUrl::FullyEncoded));
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), buildInvitation(r, context));
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), invitationSubject(context));
}

TEST(InvitationDesktop, CopyPutsTheTextOnTheClipboardNotTheSelection)
{
    // The clipboard belongs to the application object, so that must exist before the first access.
    ASSERT_NE(guiApplication(), nullptr) << guiDisplay().error();
    InvitationContext context = InvitationContext::defaults();
    ReservationData r = record();
    QApplication::clipboard()->setText("before", QClipboard::Clipboard);
    copyInvitation(nullptr, context);
    EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Clipboard), "before");

    copyInvitation(&r, context);
    // Qt answers xclip from its event loop, so that keeps running while xclip reads.
    QTemporaryDir dir;
    // Both failure markers are non-empty, so an xclip that did not start or end cannot pass for
    // the empty selection expected at the end.
    auto read = [&](const char* selection) {
        ChildProcess xclip;
        ChildProcess::Options options;
        options.environment = TestEnvironment::forDisplay(guiDisplay().name(), "C.UTF-8");
        options.outputFile = dir.filePath(selection).toStdString();
        if (!xclip.start({"xclip", "-selection", selection, "-out"}, options))
            return std::string("<xclip did not start>");
        if (!processEventsUntil([&] { return !xclip.running(); }))
            return std::string("<xclip did not end>");
        std::ifstream in(options.outputFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(QString::fromStdString(read("clipboard")), buildInvitation(r, context));
    // The clipboard and the primary selection are separate in X. A middle click must not paste the
    // invitation, password included.
    EXPECT_EQ(read("primary"), "");
}
