// What the presenter's listener hands the GUI thread, and the presenter's own steps around a
// viewer's answers: a watch request's refusals and confirmation, the remote-input and pause
// notices, and which question the main window's close asks in which role.
#include "ClientApplication.h"
#include "MessageBoxes.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "controller/ProviderEventListener.h"

#include "screenshare/CurtainManager.h"
#include "tests/harness/GuiTest.h"
#include "ui/mainwindow/MainWindow.h"

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QWidget>

#include <memory>
#include <thread>
#include <utility>

namespace {

// Runs the call on a thread of its own, as the session and channel threads call the listener.
template <typename Call> void onWorkerThread(Call call)
{
    std::thread worker(call);
    worker.join();
}

struct WatchAnswerCase {
    const char* name;
    int subType;
    const char* notice;  // empty: none
    bool unpaused;
    bool disconnects;
};

void PrintTo(const WatchAnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvWatchAnswer : public testing::TestWithParam<WatchAnswerCase> {};

// A viewer's answer to the presenter's watch request: a refusal to present ends the pause and
// that viewer's participation and says so; a refusal of remote control only says so; "already
// confirmed" only ends the pause. Nothing of it happens on the session thread.
TEST_P(DlvWatchAnswer, actsOnTheGuiThread)
{
    const WatchAnswerCase& c = GetParam();
    logToFile();
    Dlv& dlv = controller();
    markNotice();
    dlv.providerCommunicator().setPaused(true);
    const QByteArray disconnect = "disconnectViewer: 42";
    const int disconnects = count(connectionLog(), disconnect);
    ProviderEventListener listener;
    bool after = false;
    onWorkerThread([&] {
        listener.onModuleMessage(42, c.subType, nullptr, 0);
        // Queued behind whatever the listener handed the GUI thread.
        QMetaObject::invokeMethod(&dlv, [&after] { after = true; }, Qt::QueuedConnection);
    });
    EXPECT_TRUE(dlv.providerCommunicator().isPaused()) << "acted on the session thread";
    ASSERT_TRUE(processEventsUntil([&] { return after; }));
    const QString expected = *c.notice ? QString::fromUtf8(c.notice) : QStringLiteral("-- mark --");
    EXPECT_EQ(expected, notice());
    EXPECT_EQ(!c.unpaused, dlv.providerCommunicator().isPaused());
    EXPECT_EQ(c.disconnects ? disconnects + 1 : disconnects, count(connectionLog(), disconnect));
    dlv.providerCommunicator().setPaused(false);
}

INSTANTIATE_TEST_SUITE_P(
    SubTypes, DlvWatchAnswer,
    testing::Values(
        WatchAnswerCase{"refusedToPresent", 5, "The participant refused to become the presenter.", true, true},
        WatchAnswerCase{"refusedRemoteControl", 6, "The participant refused to give you remote control.", false, false},
        WatchAnswerCase{"alreadyConfirmed", 7, "", true, false}),
    [](const testing::TestParamInfo<WatchAnswerCase>& info) { return std::string(info.param.name); });

// Remote input is always played; the curtain's main-window step (the window gets its native
// window) follows on the GUI thread, not on the control channel's.
TEST(DlvPresenterListener, remoteInputIsPlayedAndTheCurtainsWindowStepFollowsOnTheGuiThread)
{
    Dlv& dlv = controller();
    CurtainManager curtain(&dlv, &dlv, nullptr);
    curtain.setTimerPeriod(0);
    QWidget window;
    curtain.setMainWindow(&window);
    ProviderEventListener listener;
    ProviderEventListener::FrameSources sources;
    sources.curtain = &curtain;
    listener.setFrameSources(sources);
    ASSERT_FALSE(window.testAttribute(Qt::WA_WState_Created));
    bool played = false;
    onWorkerThread([&] { played = listener.onRemoteInputEvent(3, 4); });
    EXPECT_TRUE(played);
    EXPECT_FALSE(window.testAttribute(Qt::WA_WState_Created));
    EXPECT_TRUE(processEventsUntil([&] { return window.testAttribute(Qt::WA_WState_Created); }));
}

struct CloseQuestionCase {
    const char* name;
    int mode;
    bool viewerRole;
    const char* question;
};

void PrintTo(const CloseQuestionCase& c, std::ostream* os)
{
    *os << c.name;
}

class MainWindowCloseQuestion : public testing::TestWithParam<CloseQuestionCase> {};

// The main window's close asks a viewer whether to quit and anybody else whether to end, by the
// role and not by the session mode.
TEST_P(MainWindowCloseQuestion, followsTheRole)
{
    const CloseQuestionCase& c = GetParam();
    Dlv& dlv = controller();
    MainWindow* before = std::as_const(dlv).mainWindow();
    auto window = std::make_unique<MainWindow>();
    window->createPanels();
    dlv.setMainWindow(window.get());
    clientApplication().setSessionMode(c.mode);
    dlv.setRolesForTests(!c.viewerRole, c.viewerRole);
    {
        BoxCounter boxes([](const QString&) { return QMessageBox::No; });
        window->close();
        ASSERT_EQ(1u, boxes.texts.size());
        EXPECT_EQ(c.question, boxes.texts[0].toStdString());
    }
    dlv.setRolesForTests(false, false);
    clientApplication().setSessionMode(NO_SESSION);
    dlv.setMainWindow(before);
}

INSTANTIATE_TEST_SUITE_P(
    Roles, MainWindowCloseQuestion,
    testing::Values(
        // A presenter who handed the role on keeps the mode until the first picture.
        CloseQuestionCase{"viewerBeforeThePicture", PRESENTING, true, "Are you sure you want to quit the session?"},
        CloseQuestionCase{"viewer", VIEWING, true, "Are you sure you want to quit the session?"},
        CloseQuestionCase{"presenter", PRESENTING, false, "Are you sure you want to end the session?"}),
    [](const testing::TestParamInfo<CloseQuestionCase>& info) { return std::string(info.param.name); });

} // namespace
