// The queue posts Qt events, the dialogs are real windows: the client's own application object on
// a private display, made before the first test and gone after the last.
#include "ClientApplication.h"
#include "tests/base/TestDeadline.h"

#include "controller/Application.h"

#include "config/StoredValues.h"
#include "tests/base/TemporaryDirectory.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/TestDisplay.h"
#include "tests/harness/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace {

// Everything the tests of one process share, created on first use and filled in by the
// environment's SetUp below. Members are destroyed in reverse order, so an application still
// present would go before the directory and the display it uses.
struct State {
    TestDisplay display;
    TemporaryDirectory directory;
    std::unique_ptr<Application> application;
    bool initClaimed = false;
};

State& state()
{
    // Built on the first call, so the order in which source files initialise their globals does
    // not matter.
    static State s;
    return s;
}

class ClientApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        State& s = state();
        if (!s.display.start({})) {
            std::fprintf(stderr, "no display: %s\n", s.display.error().c_str());
            std::abort();
        }
        // Display, environment and attributes must be in place before the Application is
        // constructed: Qt connects to the display in that constructor.
        TestEnvironment::applyHere(s.display.name(), "C.UTF-8");
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        StoredValueKey::setGlobalPhraseFile(QString::fromStdString(s.directory.path() + "/phrases.ini"));
        initSettingsKey();
        Dlv::setDataDirectoryForTests(QString::fromStdString(s.directory.path()));
        s.application = std::make_unique<Application>(m_argc, m_argv);
        watchForUnansweredDialogs(*s.application);
    }
    void TearDown() override { state().application.reset(); }

private:
    // Qt keeps referring to argc and argv for as long as the application object lives, so they are
    // members, not locals of SetUp.
    int m_argc = 1;
    // No "_" in it: the program name would be read as a launch join.
    char m_name[20] = "controllertests";
    char* m_argv[2] = {m_name, nullptr};
};

// Registration happens during static initialisation, but SetUp runs only once the tests are
// started. GoogleTest takes ownership of the object and deletes it.
const ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new ClientApplicationEnvironment);

} // namespace

// Valid only between SetUp and TearDown; outside that span the pointer is null.
Application& clientApplication()
{
    return *state().application;
}

const std::string& clientDataDirectory()
{
    return state().directory.path();
}

bool claimInit()
{
    State& s = state();
    if (s.initClaimed)
        return false;
    s.initClaimed = true;
    return true;
}

int runUntilExit(const std::function<void()>& startExit, bool& bounded, int ms)
{
    Application& app = clientApplication();
    bounded = true;
    // Queued, not called directly, because an exit requested before exec() is running would have
    // no effect.
    QTimer::singleShot(0, &app, startExit);
    QTimer::singleShot(scaledMs(ms), &app, [&] {
        bounded = false;
        app.exit(3);
    });
    return app.exec();
}

bool clickOnceEnabled(QAbstractButton* button)
{
    if (!processEventsUntil([&] { return button->isEnabled(); }))
        return false;
    button->click();
    return true;
}
