/*
 * Checks how the account's feature list is read from XML and how it then narrows a session's
 * settings. The reading tests feed small trees built by features() to fromXml and compare all
 * items, so a value in the wrong place fails as surely as a lost one. The restriction test
 * switches on one account item at a time and compares the presenter, viewer and user flags with
 * the RULES table. A new item or flag that takes part in the restriction needs its row there,
 * because only listed flags are compared.
 */
#include "RecordingConfigHost.h"

#include "config/AccountFeatures.h"
#include "config/SessionSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds the root with one "item" child per pair, each holding a "name" and a "data" child in that
// order. The root's own name can be replaced, to try spellings the reader should not accept.
XMLItem features(const std::vector<std::pair<std::string, std::string>>& items, const char* name = "features")
{
    XMLItem e(name);
    for (const auto& item : items) {
        XMLItem* child = new XMLItem("item");
        child->children.add(new XMLItem("name", item.first.c_str()));
        child->children.add(new XMLItem("data", item.second.c_str()));
        e.children.add(child);
    }
    return e;
}

// Every item gets a value of its own, "v0", "v1" and so on, so a record left alone can be told
// from one that was cleared, rebuilt or shifted by a place.
AccountFeatures allOn()
{
    AccountFeatures f;
    for (int i = 0; i < AccountFeatures::ITEM_COUNT; ++i)
        f.setByName(AccountFeatures::NAMES[i], QString("v%1").arg(i));
    return f;
}

TEST(AccountFeatures, knowsTheServiceNamesExactly)
{
    const std::vector<std::string> names = {
        "pause", "whiteboard", "change_presenter", "remote_control", "chat", "status_signs", "send_url",
        "application_selection", "file_transfer", "record", "speed_control", "pointer", "custom_service",
        "allow_company_logo_customization", "allow_welcome_screen_customization", "allow_waiting_lounge_image",
        "initial_viewing_direction", "remote_keyboard_combinations", "lock", "scheduler",
        "hide_account_registration_window", "hide_share_button", "allow_session_login_url_customization",
        "integration_phone_service", "integrated_voip_service", "premium_support", "profile_manager"};
    // The list has to follow the order of ItemId, since its index is cast to one below. The
    // assertion ends the test on a different length, before names could be read past its end.
    ASSERT_EQ(names.size(), (size_t)AccountFeatures::ITEM_COUNT);
    for (int i = 0; i < AccountFeatures::ITEM_COUNT; ++i) {
        // Each name gets a fresh record, and every item is then checked, not just the expected
        // one: a name stored in the wrong place fails both where it is missing and where it turned
        // up.
        AccountFeatures f;
        f.fromXml(features({{names[i], "data " + names[i]}}));
        for (int j = 0; j < AccountFeatures::ITEM_COUNT; ++j) {
            EXPECT_EQ(i == j, f.isOn((AccountFeatures::ItemId)j)) << names[i] << " / " << j;
            EXPECT_EQ(i == j ? QString::fromStdString("data " + names[i]) : QString(),
                      f.value((AccountFeatures::ItemId)j));
        }
    }
}

TEST(AccountFeatures, readingRules)
{
    struct Case {
        const char* what;
        XMLItem element;
        bool changed;  // false: the record is left as allOn() made it
        std::vector<std::pair<AccountFeatures::ItemId, QString>> on; // when changed: exactly these
    };
    // The child is called "x" and not "item", its name tag is in capitals, and it has no data. The
    // case below still expects Record to be on, so the reader must not depend on the child's own
    // tag.
    XMLItem withoutData("features");
    withoutData.children.add(new XMLItem("x"));
    withoutData.children[0]->children.add(new XMLItem("NAME", "record"));
    const Case cases[] = {
        {"no children switch everything off", features({}), true, {}},
        {"a capital F changes nothing", features({{"chat", ""}}, "Features"), false, {}},
        {"item names are case-sensitive", features({{"Chat", "x"}, {"CHAT", "y"}}), true, {}},
        {"empty data still switches on", features({{"record", ""}}), true, {{AccountFeatures::Record, ""}}},
        {"the later duplicate wins", features({{"pause", "a"}, {"pause", "b"}}), true, {{AccountFeatures::Pause, "b"}}},
        {"unknown and nameless items are skipped", features({{"", "lost"}, {"teleport", "1"}, {"lock", "l"}}), true,
         {{AccountFeatures::Lock, "l"}}},
        {"child names ignore case, a missing data is empty", withoutData, true, {{AccountFeatures::Record, ""}}},
        {"data bytes are Latin-1", features({{"scheduler", "caf\xe9"}}), true,
         {{AccountFeatures::Scheduler, QString::fromLatin1("caf\xe9")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting with everything on makes it visible that reading replaces the whole record:
        // items the XML does not name must end up off and with an empty value, not keep their "v"
        // text.
        AccountFeatures f = allOn();
        f.fromXml(c.element);
        // The expected items are written directly and not through setByName or fromXml, so a fault
        // in the name lookup cannot cancel itself out in the changed cases.
        AccountFeatures expected = c.changed ? AccountFeatures() : allOn();
        for (const auto& item : c.on)
            expected.items[item.first] = {true, item.second};
        for (int i = 0; i < AccountFeatures::ITEM_COUNT; ++i) {
            EXPECT_EQ(expected.items[i].on, f.items[i].on) << AccountFeatures::NAMES[i];
            EXPECT_EQ(expected.items[i].value, f.items[i].value) << AccountFeatures::NAMES[i];
        }
    }
    // Switching off is not enough: the values have to go too, or an old one could still be read
    // from an item that is off.
    AccountFeatures f = allOn();
    f.reset();
    for (const AccountFeatures::Item& item : f.items) {
        EXPECT_FALSE(item.on);
        EXPECT_TRUE(item.value.isEmpty());
    }
}

// Which session flag each account item governs, and how.
enum class Record { Presenter, Viewer, User };
// One item may have several rows, and they need not work the same way: Pointer limits the viewer's
// flag but decides the user's. The flag number means something only together with its record.
struct Rule {
    AccountFeatures::ItemId item;
    Record record;
    int flag;
    bool limits; // true: stays on only with the item; false: becomes the item's flag
};
// An item without a row, such as Scheduler, must leave the limited flags off and the others off as
// well, because it grants none of them.
const Rule RULES[] = {
    {AccountFeatures::FileTransfer, Record::Presenter, PresenterFeatures::FileTransfer, true},
    {AccountFeatures::Whiteboard, Record::Presenter, PresenterFeatures::Whiteboard, true},
    {AccountFeatures::Record, Record::Presenter, PresenterFeatures::Recording, true},
    {AccountFeatures::Chat, Record::Presenter, PresenterFeatures::Chat, true},
    {AccountFeatures::FileTransfer, Record::Viewer, ViewerFeatures::FileTransfer, true},
    {AccountFeatures::Record, Record::Viewer, ViewerFeatures::Recording, true},
    {AccountFeatures::Pointer, Record::Viewer, ViewerFeatures::Pointer, true},
    {AccountFeatures::RemoteKeyboardCombinations, Record::Viewer, ViewerFeatures::RemoteKeys, false},
    {AccountFeatures::RemoteControl, Record::User, UserFeatures::RemoteControlEnabled, false},
    {AccountFeatures::ChangePresenter, Record::User, UserFeatures::SwitchPresenterEnabled, false},
    {AccountFeatures::Pause, Record::User, UserFeatures::PauseEnabled, false},
    {AccountFeatures::Lock, Record::User, UserFeatures::LockSessionEnabled, false},
    {AccountFeatures::SendUrl, Record::User, UserFeatures::URLPush, false},
    {AccountFeatures::StatusSigns, Record::User, UserFeatures::StatusSignals, false},
    {AccountFeatures::FileTransfer, Record::User, UserFeatures::FileTransfer, false},
    {AccountFeatures::Whiteboard, Record::User, UserFeatures::Whiteboard, false},
    {AccountFeatures::Record, Record::User, UserFeatures::Recording, false},
    {AccountFeatures::Chat, Record::User, UserFeatures::Chat, false},
    {AccountFeatures::Pointer, Record::User, UserFeatures::Pointer, false},
    {AccountFeatures::ApplicationSelection, Record::User, UserFeatures::ApplicationSelection, false},
};

// The default branch serves the User record and also gives the function a return value on every
// path.
bool flagOf(const SessionSettings& s, Record r, int flag)
{
    switch (r) {
    case Record::Presenter: return s.presenterFeatures().flag(flag);
    case Record::Viewer: return s.viewerFeatures().flag(flag);
    default: return s.userFeatures().flag(flag);
    }
}

// Covers the flags of the three records only. Other settings, such as the picture quality, keep
// their values and are set apart in the test.
void setAll(SessionSettings& s, bool on)
{
    for (int i = 0; i < PresenterFeatures::FLAG_COUNT; ++i)
        s.presenterFeatures().setFlag(i, on);
    for (int i = 0; i < ViewerFeatures::FLAG_COUNT; ++i)
        s.viewerFeatures().setFlag(i, on);
    for (int i = 0; i < UserFeatures::FLAG_COUNT; ++i)
        s.userFeatures().setFlag(i, on);
}

TEST(RestrictSessionSettings, eachItemLimitsOrBecomesItsFlags)
{
    // Stands by for the whole test so that the last line can show that restricting the settings
    // made no recorded call to the config host.
    RecordingConfigHost host;
    for (int item = 0; item < AccountFeatures::ITEM_COUNT; ++item) {
        // Both starting states are needed to tell the two kinds of rule apart: with all flags off,
        // a limiting rule must leave its flag off, while a deciding rule must switch it on.
        for (bool settingsOn : {false, true}) {
            AccountFeatures only;
            // The value is empty on purpose: an item grants its flags by being on, whatever its
            // data says.
            only.setByName(AccountFeatures::NAMES[item], "");
            SessionSettings s;
            setAll(s, settingsOn);
            // These two are set to known values before the call, so the checks after it can tell
            // untouched settings from ones that were reset.
            s.profileConfigurationPreferences().setSessionPassword(true);
            s.setPictureQuality(1);
            restrictSessionSettings(s, only);
            for (const Rule& r : RULES) {
                // With only Chat granted and all flags off at the start, the presenter's chat flag
                // stays off, as a limit cannot switch anything on, but the user's chat flag turns
                // on. If Pause is granted instead and all flags start on, both chat flags go off.
                bool granted = r.item == item;
                bool expected = r.limits ? settingsOn && granted : granted;
                EXPECT_EQ(expected, flagOf(s, r.record, r.flag))
                    << AccountFeatures::NAMES[item] << " flag " << r.flag << " of " << (int)r.record;
            }
            // Untouched by any item.
            EXPECT_EQ(settingsOn, s.userFeatures().sessionLoginData());
            EXPECT_EQ(settingsOn, s.presenterFeatures().notifications());
            EXPECT_EQ(settingsOn, s.viewerFeatures().notifications());
            EXPECT_EQ(settingsOn, s.viewerFeatures().participantList());
            EXPECT_TRUE(s.profileConfigurationPreferences().sessionPassword());
            // Nothing in this test sets these preferences, so they must still equal a newly made
            // object.
            EXPECT_TRUE(s.applicationSelectionPreferences() == ApplicationSelectionPreferences());
            EXPECT_EQ(1, s.pictureQuality());
        }
    }
    EXPECT_TRUE(host.calls.empty());
}

} // namespace
