// Session settings travelling between real session communicators through the fake session
// server, each receiver applying only what the rightful sender sent.
#include "tests/session/CommunicatorParties.h"

#include "config/SessionSettings.h"

#include <memory>
#include <mutex>

namespace {

std::string textOf(const SessionSettings& settings)
{
    std::unique_ptr<XMLItem> xml(settings.toXml());
    return xml->toText(-1, true).c_str();
}

// Runs the receiving step of sub-types 21 and 22 on every module message, with the roles its
// communicator knows from the server's announcements.
struct SettingsListener : RecordingListener {
    std::atomic<SessionCommunicator*> comm{nullptr};
    std::mutex mutex;
    SessionSettings settings;
    std::vector<SettingsReceipt> receipts;

    void onModuleMessage(int senderId, int subType, const char* data, int length) override
    {
        {
            std::lock_guard<std::mutex> hold(mutex);
            SessionCommunicator& c = *comm.load();
            SessionRoles roles{c.partyId, c.presenterId, c.organizerId};
            receipts.push_back(receiveSessionSettings(settings, subType, data, length, senderId, roles));
        }
        RecordingListener::onModuleMessage(senderId, subType, data, length);
    }
    // The receipt of the n-th module message (from 1), once it has come.
    SettingsReceipt receipt(int n)
    {
        EXPECT_TRUE(waitFor("onModuleMessage", 10000, n));
        std::lock_guard<std::mutex> hold(mutex);
        return (int)receipts.size() >= n ? receipts[n - 1] : SettingsReceipt::Dropped;
    }
    std::string current()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return textOf(settings);
    }
};

class SessionSettingsExchange : public SessionCommunicatorTest {
protected:
    void SetUp() override
    {
        SessionCommunicatorTest::SetUp();
        presenter.reset(new Party(web(), "Ada", &atPresenter));
        atPresenter.comm = &presenter->comm;
        startSession(&atViewer, false);
        atViewer.comm = &viewer->comm;
        third = joinAnother("Cy", &atThird);
        atThird.comm = &third->comm;
    }
    void TearDown() override
    {
        third.reset();
        viewer.reset();
        presenter.reset();
    }
    static void send(Party& from, int subType, Party& to, const std::string& payload)
    {
        from.comm.sendExtendedControl(subType, to.comm.partyId, payload.data(), (int)payload.size());
    }

    SettingsListener atPresenter, atViewer, atThird;
    std::unique_ptr<Party> third;
};

TEST_F(SessionSettingsExchange, onlyTheRightfulSendersSettingsAreApplied)
{
    SessionSettings onJoin;
    onJoin.presenterFeatures().setChat(false);
    onJoin.setPictureQuality(1);
    SessionSettings changed = onJoin;
    changed.viewerFeatures().setFileTransfer(false);
    changed.userFeatures().setRemoteControlEnabled(true);
    changed.setPictureQuality(4);
    SessionSettings forged;
    forged.userFeatures().setSwitchPresenterEnabled(true);
    forged.userFeatures().setLockSessionEnabled(true);
    const std::string defaults = atThird.current();
    ASSERT_NE(textOf(onJoin), defaults);
    // The server drops a viewer's 21 and 22; a lenient one lets the receivers' own check see them.
    fixture().set("lenient_roles", "yes");

    // The organizer's 21 to a joining participant is read; a viewer's 21 and 22 are not.
    send(*presenter, 21, *third, textOf(onJoin) + '\0');
    EXPECT_EQ(atThird.receipt(1), SettingsReceipt::Read);
    EXPECT_EQ(atThird.current(), textOf(onJoin));
    send(*viewer, 21, *third, textOf(forged));
    EXPECT_EQ(atThird.receipt(2), SettingsReceipt::Dropped);
    send(*viewer, 22, *third, textOf(forged));
    EXPECT_EQ(atThird.receipt(3), SettingsReceipt::Dropped);
    EXPECT_EQ(atThird.current(), textOf(onJoin));

    // The presenter's 22 is read, user features included; a payload that does not parse
    // changes nothing.
    send(*presenter, 22, *third, textOf(changed));
    EXPECT_EQ(atThird.receipt(4), SettingsReceipt::Read);
    EXPECT_EQ(atThird.current(), textOf(changed));
    send(*presenter, 22, *third, "<SessionSettings><PresenterFe");
    EXPECT_EQ(atThird.receipt(5), SettingsReceipt::Unreadable);
    EXPECT_EQ(atThird.current(), textOf(changed));

    // Nobody rewrites the presenter's own record.
    send(*viewer, 22, *presenter, textOf(forged));
    EXPECT_EQ(atPresenter.receipt(1), SettingsReceipt::Dropped);
    EXPECT_EQ(atPresenter.current(), defaults);
    // To everybody at once, through an empty receiver list.
    presenter->comm.sendExtendedControlToMany(22, Array<int>(), textOf(forged).c_str(), (int)textOf(forged).size());
    EXPECT_EQ(atViewer.receipt(1), SettingsReceipt::Read);
    EXPECT_EQ(atViewer.current(), textOf(forged));
    EXPECT_EQ(atThird.receipt(6), SettingsReceipt::Read);
    EXPECT_EQ(atThird.current(), textOf(forged));
    EXPECT_EQ(atPresenter.count("onModuleMessage"), 1);
}

} // namespace
