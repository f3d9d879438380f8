/*
 * Pins down the contract between a session and whoever listens to it, partly at compile time and
 * partly by running it. A listener that overrides just the pure virtual callbacks proves which
 * ones may be left out, and its call counter shows that the remaining ones have no effect. The
 * credential helper is then run over lengths around its capacity, with a guard byte behind the
 * buffer. Last, the recording listener is driven through the base interface, and both the texts it
 * logged and the scripted answers it wrote into the caller's buffers are compared.
 */
#include "RecordingListener.h"

#include "session/SessionCommunicator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

namespace {

using Listener = SessionCommunicator::CallbackListener;

// Implements exactly the slots that must be implemented, each counting its calls.
class RequiredSlotsOnly : public Listener {
public:
    // One counter shared by all overrides, so a test can tell that some required slot ran but not
    // which one.
    int calls = 0;
    void onSessionCreated(const char*, int, int) override { ++calls; }
    void onSessionNotCreated(int, const char*) override { ++calls; }
    void onSessionJoined() override { ++calls; }
    void onJoinFailed(int, const char*) override { ++calls; }
    void onConnectCancelled() override { ++calls; }
    void onCreateFailed() override { ++calls; }
    void onJoinError() override { ++calls; }
    void onTestingConnection(int) override { ++calls; }
    void onTestingConnectionCompleted() override { ++calls; }
    void onTestingConnectionFailed() override { ++calls; }
    void onStartError(int) override { ++calls; }
    void onProxyAuthenticationRequired(const char*, int, int, char*, int, char*, int) override { ++calls; }
    void onProxyNtlmAuthenticationRequired(const char*, int, int, char*, int, char*, int, char*, int) override
    {
        ++calls;
    }
    void onProxyUnknownAuthentication(const char*, int, int) override { ++calls; }
    void onSessionPasswordRequired() override { ++calls; }
    void onSessionReserved(const char*) override { ++calls; }
    void onConnectionLost() override { ++calls; }
    void onSessionReconnected() override { ++calls; }
    void onReconnectFailed(int, const char*) override { ++calls; }
    void onDisconnectRequested() override { ++calls; }
    void onSessionLeft() override { ++calls; }
    void onSessionEnded() override { ++calls; }
    void onExtendedMessage(int, int, const char*, int) override { ++calls; }
    void onModuleMessage(int, int, const char*, int) override { ++calls; }
    void onParticipantJoined(const QString&, int, bool, const char*) override { ++calls; }
    void onParticipantLeft(const QString&, int, bool) override { ++calls; }
    void onParticipantChanged(const QString&, int, bool) override { ++calls; }
    void onParticipantInfo(const QString&, int, bool, const char*) override { ++calls; }
    void onOrganizerInfo(int, bool) override { ++calls; }
    void onPresenterInfo(int, bool) override { ++calls; }
    void onTimeLimit(int, int) override { ++calls; }
    void onBecomeOrganizer() override { ++calls; }
    void onReleasePresenter() override { ++calls; }
    void onSetPresenter() override { ++calls; }
    void onPresenterReleased() override { ++calls; }
    void onPresenterStarted() override { ++calls; }
    void onPresenterSwitchAborted() override { ++calls; }
};


} // namespace

static_assert(std::is_abstract<Listener>::value, "the session callbacks are an interface");
// Holds only while every callback not overridden above has a body: making one of them pure virtual
// turns the class abstract and stops the build here.
static_assert(!std::is_abstract<RequiredSlotsOnly>::value, "the presenter-request slots have default bodies");
// Without a virtual destructor, deleting a derived listener through a Listener pointer would be
// undefined behaviour.
static_assert(std::has_virtual_destructor<Listener>::value, "listeners are deleted through the interface");

TEST(CallbackListener, presenterRequestSlotsDoNothingByDefault)
{
    RequiredSlotsOnly listener;
    Listener& base = listener;
    base.onBecomePresenterRequest(7, QStringLiteral("Ann"), true);
    base.onBecomePresenterCancelled();
    base.onBecomePresenterAccepted();
    base.onBecomePresenterDeclined(1, "Already presenter");
    // The reason may be null, so the default body has to accept that as well as a text.
    base.onBecomePresenterDeclined(1, nullptr);
    EXPECT_EQ(listener.calls, 0);
    // A required slot with a similar name: its count of 1 shows that calls through the base do
    // reach the counter, which gives the 0 above its meaning.
    base.onPresenterSwitchAborted();
    EXPECT_EQ(listener.calls, 1);
}

TEST(CallbackListener, fillCredentialCutsToTheCapacityAndTerminates)
{
    struct Case {
        const char* what;
        std::string text;
        // Kept apart from the text because a std::string cannot hold a null pointer.
        bool null;
        // Expected length after the cut, the smaller of the text's length and 512: 511 stays 511,
        // 600 becomes 512.
        size_t kept;
    };
    const Case cases[] = {
        {"null", "", true, 0},
        {"empty", "", false, 0},
        {"short", "sam", false, 3},
        {"one below", std::string(511, 'a'), false, 511},
        {"exactly the capacity", std::string(512, 'b'), false, 512},
        {"longer", std::string(600, 'c'), false, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One guard byte past the buffer that the callers allocate.
        char buffer[Listener::CREDENTIAL_BUFFER_SIZE + 1];
        // With no zero byte left in the buffer, strlen can give 3 for "sam" only if the helper
        // itself wrote the terminator at index 3.
        std::memset(buffer, 'X', sizeof buffer);
        Listener::fillCredential(buffer, Listener::CREDENTIAL_CAPACITY, c.null ? nullptr : c.text.c_str());
        EXPECT_EQ(std::strlen(buffer), c.kept);
        EXPECT_EQ(std::string(buffer, c.kept), c.text.substr(0, c.kept));
        // Index 513, the guard: a full 512 characters fill 0 to 511 and their terminator takes
        // 512.
        EXPECT_EQ(buffer[Listener::CREDENTIAL_BUFFER_SIZE], 'X');
    }
    // The capacity counts characters only; the buffer needs one byte more for the terminator.
    EXPECT_EQ(Listener::CREDENTIAL_BUFFER_SIZE, 513);
}

TEST(RecordingListener, recordsInOrderAndAnswersCredentialsFromItsScript)
{
    RecordingListener listener;
    // Each credential request consumes one answer, in this order. The 700-character password is
    // there to be cut to 512.
    listener.answerCredentials({"sam", std::string(700, 'p'), ""});
    listener.answerCredentials({"CORP\\sam", "pw", "CORP"});
    Listener& base = listener;

    char user[Listener::CREDENTIAL_BUFFER_SIZE], password[Listener::CREDENTIAL_BUFFER_SIZE],
        domain[Listener::CREDENTIAL_BUFFER_SIZE];
    const int capacity = Listener::CREDENTIAL_CAPACITY;
    base.onProxyAuthenticationRequired("proxy", 3128, 1, user, capacity, password, capacity);
    EXPECT_STREQ(user, "sam");
    EXPECT_EQ(std::strlen(password), 512u);
    base.onProxyNtlmAuthenticationRequired("proxy", 3128, 4, user, capacity, password, capacity, domain, capacity);
    EXPECT_STREQ(user, "CORP\\sam");
    EXPECT_STREQ(password, "pw");
    EXPECT_STREQ(domain, "CORP");
    // The script is used up: the next request is declined with an empty user name.
    base.onProxyAuthenticationRequired("proxy", 3128, 1, user, capacity, password, capacity);
    // The buffer still held "CORP\\sam" from the request before, so this passes only if declining
    // overwrites it.
    EXPECT_STREQ(user, "");

    base.onJoinFailed(7, "t");
    base.onParticipantJoined(QString::fromUtf8("J\xc3\xbcrgen"), 12, true, nullptr);
    // The payload starts with a zero byte, so its length must be passed; it is logged in hex as
    // 0041.
    base.onModuleMessage(3, 61, "\x00\x41", 2);
    base.onBecomePresenterDeclined(1, nullptr);

    // Credential requests are logged with the buffer capacities, not the answers; true appears as
    // 1 and a null text as null.
    const std::vector<std::string> expected = {
        "onProxyAuthenticationRequired(proxy,3128,1,512,512)",
        "onProxyNtlmAuthenticationRequired(proxy,3128,4,512,512,512)",
        "onProxyAuthenticationRequired(proxy,3128,1,512,512)",
        "onJoinFailed(7,t)",
        "onParticipantJoined(J\xc3\xbcrgen,12,1,null)",
        "onModuleMessage(3,61,0041,2)",
        "onBecomePresenterDeclined(1,null)",
    };
    EXPECT_EQ(listener.texts(), expected);
    // The bare name matches whatever the arguments, and the NTLM request is not counted with the
    // other two.
    EXPECT_EQ(listener.count("onProxyAuthenticationRequired"), 2);
    EXPECT_TRUE(listener.waitFor("onJoinFailed", 0));
    EXPECT_FALSE(listener.waitFor("onSessionLeft", 0));
}
