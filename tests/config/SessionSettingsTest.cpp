/*
 * Checks the session settings record on its own and then the step that accepts such a record from
 * another party. The first group writes a record as XML, reads it back and pins what missing,
 * repeated or odd elements do to a record that already holds values. The second group feeds such
 * text to receiveSessionSettings() together with a sender and the known roles, and looks at the
 * receipt, the record afterwards and the calls made to the installed host. unusual() supplies a
 * record that differs from the defaults, and expectSame() decides whether two records agree.
 */
#include "RecordingConfigHost.h"

#include "config/Profile.h"
#include "config/SessionSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Every member of two records, compared at once.
void expectSame(const SessionSettings& a, const SessionSettings& b)
{
    EXPECT_TRUE(a.presenterFeatures() == b.presenterFeatures());
    EXPECT_TRUE(a.viewerFeatures() == b.viewerFeatures());
    EXPECT_TRUE(a.profileConfigurationPreferences() == b.profileConfigurationPreferences());
    EXPECT_TRUE(a.applicationSelectionPreferences() == b.applicationSelectionPreferences());
    // Compared as a number, so a failure prints both levels; the record comparisons around it just
    // tell which record differs.
    EXPECT_EQ(a.pictureQuality(), b.pictureQuality());
    EXPECT_TRUE(a.userFeatures() == b.userFeatures());
}

// A record with every member away from its default.
SessionSettings unusual()
{
    // At least one flag changes in each of the five flag records, and the level is 1 instead of 3.
    // A record that gets lost or reset on the way therefore no longer equals this one.
    SessionSettings s;
    s.presenterFeatures().setChat(false);
    s.presenterFeatures().setRecording(false);
    s.viewerFeatures().setPointer(false);
    s.viewerFeatures().setParticipantList(false);
    s.profileConfigurationPreferences().setAutomaticallyStartRecording(true);
    s.applicationSelectionPreferences().setDesktopIsVisible(false);
    s.setPictureQuality(1);
    s.userFeatures().setLockSessionEnabled(true);
    s.userFeatures().setApplicationSelection(true);
    return s;
}

// Reads the text on top of a starting record. It is taken by value, so the caller's own record
// stays unchanged and can be compared with the result to see what reading left alone.
SessionSettings readFrom(const char* text, SessionSettings start = SessionSettings())
{
    XMLItem item;
    item.parse(text);
    start.fromXml(item);
    return start;
}

TEST(SessionSettings, startsAtTheDefaultsWithLevelThree)
{
    SessionSettings s;
    EXPECT_TRUE(s.presenterFeatures() == PresenterFeatures());
    EXPECT_TRUE(s.viewerFeatures() == ViewerFeatures());
    EXPECT_TRUE(s.profileConfigurationPreferences() == ProfileConfigurationPreferences());
    EXPECT_TRUE(s.applicationSelectionPreferences() == ApplicationSelectionPreferences());
    EXPECT_TRUE(s.userFeatures() == UserFeatures());
    EXPECT_EQ(3, s.pictureQuality());
}

TEST(SessionSettings, writesSixChildrenInOrderAsCompactText)
{
    std::unique_ptr<XMLItem> xml(unusual().toXml());
    String text = xml->toText(-1, true);
    // Copied into a std::string for its find(); a result of 0 means the text begins with the given
    // piece.
    const std::string t = text.c_str();
    // Leaf children travel as attributes in the payload form.
    EXPECT_EQ(0u, t.find("<SessionSettings picture_quality=\"1\"><PresenterFeatures FileTransfer=\"yes\" "
                         "Whiteboard=\"yes\" Recording=\"no\" Notifications=\"yes\" Chat=\"no\"/><ViewerFeatures "))
        << t;
    EXPECT_EQ(std::string::npos, t.find('\n'));
    // In the tree the level is the fifth child, even though the compact text moves it up into the
    // root tag as an attribute.
    const char* order[] = {"PresenterFeatures", "ViewerFeatures", "ProfileConfigurationPreferences",
                           "ApplicationSelectionPreferences", "picture_quality", "UserFeatures"};
    // Must stop the test on a wrong count, because the loop below indexes children 0 to 5.
    ASSERT_EQ(6, xml->children.size());
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(order[i], xml->children[i]->name.c_str());
}

TEST(SessionSettings, compactTextReadsBackIntoEveryMember)
{
    SessionSettings written = unusual();
    std::unique_ptr<XMLItem> xml(written.toXml());
    // The level leaves as an attribute of the root and the flags as attributes of their records,
    // and reading has to find them there as well as in the nested elements of the indented form.
    SessionSettings read = readFrom(xml->toText(-1, true).c_str());
    expectSame(written, read);
    // The indented form is read the same way.
    expectSame(written, readFrom(xml->toText(0, true).c_str()));
}

TEST(SessionSettings, readsChildrenWrittenAsElements)
{
    SessionSettings s = readFrom("<SessionSettings>\n"
                                 " <PresenterFeatures><FileTransfer>no</FileTransfer><Whiteboard>yes</Whiteboard>"
                                 "<Recording>yes</Recording><Notifications>yes</Notifications><Chat>true</Chat>"
                                 "</PresenterFeatures>\n"
                                 " <picture_quality>2</picture_quality>\n"
                                 " <UserFeatures><Chat>1</Chat></UserFeatures>\n"
                                 "</SessionSettings>");
    // The value forms are mixed on purpose of coverage: "no" reads as off, while "true" here and
    // "1" in UserFeatures count as on, just like "yes".
    EXPECT_FALSE(s.presenterFeatures().fileTransfer());
    EXPECT_TRUE(s.presenterFeatures().chat());
    EXPECT_EQ(2, s.pictureQuality());
    EXPECT_TRUE(s.userFeatures().chat());
    EXPECT_FALSE(s.userFeatures().fileTransfer());
    // The text has no ViewerFeatures element, so that record keeps its starting values. A flag
    // missing inside an element that is present is another matter: it reads as off.
    EXPECT_TRUE(s.viewerFeatures() == ViewerFeatures());
}

TEST(SessionSettings, readingRules)
{
    struct Case {
        const char* what;
        const char* text;
        // Receives the record after reading and the one before it. The lambdas in the table
        // capture nothing, which is what lets them convert to this plain function pointer.
        void (*check)(const SessionSettings& read, const SessionSettings& start);
    };
    // Two rules are easy to mix up. Levels 7 and -1 are refused and leave the start's 1 in place,
    // whereas letters or an empty element give the number 0, which is accepted and replaces the 1.
    // For repeated elements there is no merging: the second ViewerFeatures does not name Pointer,
    // so the yes of the first is lost.
    const Case cases[] = {
        {"root name in lower case", "<sessionsettings><PresenterFeatures/></sessionsettings>",
         [](const SessionSettings& r, const SessionSettings& s) { expectSame(s, r); }},
        {"no children", "<SessionSettings/>", [](const SessionSettings& r, const SessionSettings& s) { expectSame(s, r); }},
        {"record element names are case-sensitive", "<SessionSettings><presenterfeatures/><USERFEATURES/></SessionSettings>",
         [](const SessionSettings& r, const SessionSettings& s) { expectSame(s, r); }},
        {"an empty record element switches only its own flags off", "<SessionSettings><PresenterFeatures/></SessionSettings>",
         [](const SessionSettings& r, const SessionSettings& s) {
             // Goes through the flags by index, so a flag added to the record later is checked
             // without touching this test.
             for (int i = 0; i < PresenterFeatures::FLAG_COUNT; ++i)
                 EXPECT_FALSE(r.presenterFeatures().flag(i));
             // Puts the starting presenter record back and compares everything, which proves that
             // the empty element changed nothing outside its own record.
             SessionSettings rest = r;
             rest.presenterFeatures() = s.presenterFeatures();
             expectSame(s, rest);
         }},
        {"the later of two record elements wins",
         "<SessionSettings><ViewerFeatures Pointer=\"yes\"/><ViewerFeatures Recording=\"yes\"/></SessionSettings>",
         [](const SessionSettings& r, const SessionSettings&) {
             EXPECT_TRUE(r.viewerFeatures().recording());
             EXPECT_FALSE(r.viewerFeatures().pointer());
         }},
        {"level 7 is ignored", "<SessionSettings picture_quality=\"7\"/>",
         [](const SessionSettings& r, const SessionSettings& s) { EXPECT_EQ(s.pictureQuality(), r.pictureQuality()); }},
        {"level -1 is ignored", "<SessionSettings picture_quality=\"-1\"/>",
         [](const SessionSettings& r, const SessionSettings& s) { EXPECT_EQ(s.pictureQuality(), r.pictureQuality()); }},
        {"letters give level 0", "<SessionSettings picture_quality=\"high\"/>",
         [](const SessionSettings& r, const SessionSettings&) { EXPECT_EQ(0, r.pictureQuality()); }},
        {"an empty level gives 0", "<SessionSettings><picture_quality/></SessionSettings>",
         [](const SessionSettings& r, const SessionSettings&) { EXPECT_EQ(0, r.pictureQuality()); }},
        {"unknown children are ignored", "<SessionSettings><Extra Chat=\"no\"/><Chat>no</Chat></SessionSettings>",
         [](const SessionSettings& r, const SessionSettings& s) { expectSame(s, r); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from unusual values separates "ignored" from "reset": an ignored level stays 1,
        // while a reset one would show the default 3.
        SessionSettings start = unusual();
        c.check(readFrom(c.text, start), start);
    }
}

TEST(SessionSettings, setFromProfileLeavesTheUserFeatures)
{
    Profile profile;
    profile.presenterFeatures().setWhiteboard(false);
    profile.viewerFeatures().setRemoteKeys(false);
    profile.profileConfigurationPreferences().setSessionPassword(true);
    profile.applicationSelectionPreferences().setWallpaperIsVisible(false);
    profile.setPictureQuality(0);
    // Starts with Chat and Recording off, while the profile has just Whiteboard off. Equality
    // afterwards therefore needs the whole record replaced; merging the two would leave Chat off.
    SessionSettings s = unusual();
    // Copied beforehand, because setFromProfile() changes the record in place.
    UserFeatures user = s.userFeatures();
    s.setFromProfile(profile);
    EXPECT_TRUE(s.presenterFeatures() == profile.presenterFeatures());
    EXPECT_TRUE(s.viewerFeatures() == profile.viewerFeatures());
    EXPECT_TRUE(s.profileConfigurationPreferences() == profile.profileConfigurationPreferences());
    EXPECT_TRUE(s.applicationSelectionPreferences() == profile.applicationSelectionPreferences());
    EXPECT_EQ(0, s.pictureQuality());
    EXPECT_TRUE(s.userFeatures() == user);
}

// The receiving step: the sender must hold the role the sub-type belongs to.
TEST(ReceiveSessionSettings, takesOnlyWhatTheRightfulSenderSent)
{
    // Four different ids, so a check against the wrong role cannot succeed by chance.
    const int ORGANIZER = 11, PRESENTER = 12, VIEWER = 13, ME = 14;
    struct Case {
        const char* what;
        int subType;
        int sender;
        SessionRoles roles;
        SettingsReceipt receipt;
    };
    // The order is own id, presenter, organizer. Swapping the last two would still compile and
    // would turn the expected receipts around.
    const SessionRoles viewing{ME, PRESENTER, ORGANIZER};
    // Zero stands for a role not yet known. The cases using it also send from id 0, so comparing
    // sender and role alone would match 0 with 0; such a message has to be dropped nonetheless.
    const SessionRoles unknownRoles{ME, 0, 0};
    // The receiver presents here, and then both sub-types are dropped, even 21 from the real
    // organizer.
    const SessionRoles presenting{ME, ME, ORGANIZER};
    const SessionRoles organizerPresents{ME, ORGANIZER, ORGANIZER};
    const Case cases[] = {
        {"21 from the organizer", 21, ORGANIZER, viewing, SettingsReceipt::Read},
        {"21 from the presenter who is not the organizer", 21, PRESENTER, viewing, SettingsReceipt::Dropped},
        {"21 from a viewer", 21, VIEWER, viewing, SettingsReceipt::Dropped},
        {"22 from the presenter", 22, PRESENTER, viewing, SettingsReceipt::Read},
        {"22 from the organizer who does not present", 22, ORGANIZER, viewing, SettingsReceipt::Dropped},
        {"22 from a viewer", 22, VIEWER, viewing, SettingsReceipt::Dropped},
        {"22 from the organizer who presents", 22, ORGANIZER, organizerPresents, SettingsReceipt::Read},
        {"21 before the roles are known", 21, 0, unknownRoles, SettingsReceipt::Dropped},
        {"22 before the roles are known", 22, 0, unknownRoles, SettingsReceipt::Dropped},
        {"21 on the presenter", 21, ORGANIZER, presenting, SettingsReceipt::Dropped},
        {"22 on the presenter, even from itself", 22, ME, presenting, SettingsReceipt::Dropped},
        {"another sub-type", 23, PRESENTER, viewing, SettingsReceipt::Dropped},
    };
    // Differs from the defaults in two records, one of them the user features, so applied and
    // dropped messages leave visibly different results.
    SessionSettings sent;
    sent.viewerFeatures().setFileTransfer(false);
    sent.userFeatures().setRemoteControlEnabled(true);
    std::unique_ptr<XMLItem> xml(sent.toXml());
    const String payload = xml->toText(-1, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new record per case, so settings accepted in one case cannot make a later one look
        // right.
        SessionSettings mine;
        SettingsReceipt r =
            receiveSessionSettings(mine, c.subType, payload.c_str(), payload.length(), c.sender, c.roles);
        EXPECT_EQ(c.receipt, r);
        // The receipt and the record must agree: Read means the sent settings are in place,
        // Dropped means the defaults are untouched.
        expectSame(r == SettingsReceipt::Read ? sent : SessionSettings(), mine);
    }
}

TEST(ReceiveSessionSettings, unreadablePayloadsChangeNothing)
{
    const SessionRoles roles{14, 12, 11};
    // Stays at the defaults, which is what the receiving record must still equal after each
    // payload in the table.
    SessionSettings reference;
    std::unique_ptr<XMLItem> xml(unusual().toXml());
    std::string full = xml->toText(-1, true).c_str();
    struct Case {
        const char* what;
        std::string payload;
        SettingsReceipt receipt;
    };
    // Read tells that the text was parsed, not that something was applied: a different root gives
    // Read and still changes nothing. The zero byte is built with an explicit length, because a
    // plain "\0" literal would make an empty string. Placed in front, it ends the text at once,
    // although the length passed covers the full record behind it.
    const Case cases[] = {
        {"cut inside a tag", full.substr(0, full.size() / 2), SettingsReceipt::Unreadable},
        {"no element at all", "SessionSettings", SettingsReceipt::Unreadable},
        {"empty", "", SettingsReceipt::Unreadable},
        {"a zero byte ends the text", std::string("\0", 1) + full, SettingsReceipt::Unreadable},
        {"another root", "<Settings><PresenterFeatures/></Settings>", SettingsReceipt::Read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int subType : {21, 22}) {
            // Installed afresh in each round, so the check below sees the calls of this payload
            // and sub-type alone. Without a change in the record, no panel may start or stop
            // blinking.
            RecordingConfigHost host;
            SessionSettings mine;
            // Picks the rightful sender, organizer 11 for 21 and presenter 12 for 22. Another id
            // would be dropped for its role and the payload would not be tested at all.
            int sender = subType == 21 ? 11 : 12;
            EXPECT_EQ(c.receipt,
                      receiveSessionSettings(mine, subType, c.payload.data(), (int)c.payload.size(), sender, roles));
            expectSame(reference, mine);
            EXPECT_TRUE(host.calls.empty());
        }
    }
    // The payload may carry its own terminator.
    SessionSettings mine;
    // The extra zero byte counts towards the length passed on, so reading has to stop at it and
    // not take it for part of the document.
    std::string terminated = full + std::string("\0", 1);
    // The hosts of the loop are gone by now, so this change from the presenter is applied with
    // none installed.
    EXPECT_EQ(SettingsReceipt::Read, receiveSessionSettings(mine, 22, terminated.data(), (int)terminated.size(), 12, roles));
    expectSame(unusual(), mine);
    // A null pointer is refused even though the length claims five bytes.
    EXPECT_EQ(SettingsReceipt::Unreadable, receiveSessionSettings(mine, 22, nullptr, 5, 12, roles));
}

TEST(ReceiveSessionSettings, aChangeFromThePresenterMakesTheViewerPanelsBlink)
{
    RecordingConfigHost host;
    SessionSettings mine;
    // Both feature records change on receipt: chat goes from off to the sent default, and the
    // participant list goes from on to off.
    mine.presenterFeatures().setChat(false);
    SessionSettings sent;
    sent.viewerFeatures().setParticipantList(false);
    std::unique_ptr<XMLItem> xml(sent.toXml());
    String payload = xml->toText(-1, true);
    ASSERT_EQ(SettingsReceipt::Read, receiveSessionSettings(mine, 22, payload.c_str(), payload.length(), 12, {14, 12, 11}));
    // Comparing the whole vector fixes the order and rules out further calls. The numbers are
    // panel ids as the host records them, so this 12 is not the sender 12 passed above.
    EXPECT_EQ(std::vector<std::string>({"startPanelBlinking 12", "stopPanelBlinking 0"}), host.calls);
}

} // namespace
