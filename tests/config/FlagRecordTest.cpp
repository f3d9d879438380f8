/*
 * Checks how records of yes/no flags travel to XML and back, and which panel signals they cause on
 * the way. One set of typed tests holds five record classes to the same rules, with small builders
 * making the XML elements and the records with every flag on or off. fromXml overwrites and does
 * not merge: a matching element sets each flag, with missing children read as off, while an
 * element of another name changes nothing. Separate tests cover the defaults, the named accessors,
 * the blinking calls recorded by a host, and two single-number settings.
 */
#include "RecordingConfigHost.h"

#include "config/FeatureRecords.h"
#include "config/PreferenceRecords.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Child {
    std::string name;
    std::string text;
};

// Children keep the given order and may share a name, which the test of two same-named children
// needs.
XMLItem element(const std::string& name, const std::vector<Child>& children)
{
    XMLItem item(name.c_str());
    for (const Child& c : children)
        item.children.add(new XMLItem(c.name.c_str(), c.text.c_str()));
    return item;
}

template <class Record>
std::vector<bool> flagsOf(const Record& record)
{
    std::vector<bool> flags;
    for (int i = 0; i < Record::FLAG_COUNT; ++i)
        flags.push_back(record.flag(i));
    return flags;
}

// Gives a start state that does not depend on the record's defaults, so a test can begin with the
// opposite of what it expects and see that fromXml really wrote the flag.
template <class Record>
Record allSet(bool on)
{
    Record record;
    for (int i = 0; i < Record::FLAG_COUNT; ++i)
        record.setFlag(i, on);
    return record;
}

template <class Record>
class FlagRecordTest : public testing::Test {};

using Records = testing::Types<PresenterFeatures, ViewerFeatures, UserFeatures, ApplicationSelectionPreferences,
                               ProfileConfigurationPreferences>;
// Each typed test below runs once for each listed record. A new record joins by being added to the
// list, provided it has ELEMENT, CHILDREN, FLAG_COUNT, flag, setFlag, toXml and fromXml.
TYPED_TEST_SUITE(FlagRecordTest, Records);

TYPED_TEST(FlagRecordTest, writesOneYesNoChildPerFlagInOrder)
{
    TypeParam record;
    // Within each record the defaults are all alike, so one flipped flag puts a yes among noes or
    // the reverse, and a value written to the wrong child shows.
    record.setFlag(1, !record.flag(1));
    std::unique_ptr<XMLItem> xml(record.toXml());
    EXPECT_EQ(std::string(TypeParam::ELEMENT), xml->name.c_str());
    ASSERT_EQ(TypeParam::FLAG_COUNT, xml->children.size());
    for (int i = 0; i < TypeParam::FLAG_COUNT; ++i) {
        EXPECT_STREQ(TypeParam::CHILDREN[i], xml->children[i]->name.c_str());
        EXPECT_STREQ(record.flag(i) ? "yes" : "no", xml->children[i]->text.c_str()) << i;
    }
}

TYPED_TEST(FlagRecordTest, readsBackEveryPatternThroughCompactText)
{
    for (int i = 0; i < TypeParam::FLAG_COUNT; ++i) {
        TypeParam written = allSet<TypeParam>(false);
        written.setFlag(i, true);
        std::unique_ptr<XMLItem> xml(written.toXml());
        XMLItem parsed;
        // Compact text writes the flags as attributes and not as child elements, so parsing has to
        // turn them back into what fromXml looks up. The target below starts with every flag on,
        // so each off flag must really be read.
        ASSERT_TRUE(parsed.parse(xml->toText(-1, true).c_str()));
        TypeParam read = allSet<TypeParam>(true);
        read.fromXml(parsed);
        EXPECT_EQ(flagsOf(written), flagsOf(read)) << i;
    }
}

TYPED_TEST(FlagRecordTest, elementNameMustMatchExactly)
{
    std::string lower(TypeParam::ELEMENT);
    for (char& c : lower)
        c = (char)tolower((unsigned char)c);
    for (const std::string& name : {lower, std::string(), std::string(TypeParam::ELEMENT) + "s"}) {
        TypeParam record = allSet<TypeParam>(true);
        // Had the name been accepted, flag 0 would go off through its "no" and the others through
        // their missing children.
        record.fromXml(element(name, {{TypeParam::CHILDREN[0], "no"}}));
        EXPECT_EQ(flagsOf(allSet<TypeParam>(true)), flagsOf(record)) << "'" << name << "'";
    }
}

TYPED_TEST(FlagRecordTest, anElementWithoutChildrenSwitchesEveryFlagOff)
{
    TypeParam record = allSet<TypeParam>(true);
    record.fromXml(element(TypeParam::ELEMENT, {}));
    EXPECT_EQ(flagsOf(allSet<TypeParam>(false)), flagsOf(record));
}

TYPED_TEST(FlagRecordTest, valueTextsAndChildNames)
{
    struct Case {
        std::string childName; // "" stands for the flag's own name
        std::vector<std::string> texts;
        bool on;
    };
    std::string lowerName(TypeParam::CHILDREN[0]);
    for (char& c : lowerName)
        c = (char)tolower((unsigned char)c);
    // "yes", "true" and "1" switch a flag on, whatever the letter case; the other texts tried
    // here, even the empty one, read as off. Child names match in any letter case too, unlike the
    // element name.
    const Case cases[] = {
        {"", {"yes"}, true},      {"", {"YES"}, true},       {"", {"True"}, true},     {"", {"1"}, true},
        {lowerName, {"TRUE"}, true}, {"", {"no"}, false},    {"", {"on"}, false},      {"", {"y"}, false},
        {"", {"2"}, false},       {"", {""}, false},         {"", {"yes!"}, false},
        // The first of two same-named children counts.
        {"", {"no", "yes"}, false}, {"", {"yes", "no"}, true},
    };
    for (const Case& c : cases) {
        std::vector<Child> children;
        for (const std::string& text : c.texts)
            children.push_back({c.childName.empty() ? TypeParam::CHILDREN[0] : c.childName, text});
        // Both start states are tried, so the result cannot be left over from before.
        for (bool before : {false, true}) {
            TypeParam record = allSet<TypeParam>(before);
            record.fromXml(element(TypeParam::ELEMENT, children));
            EXPECT_EQ(c.on, record.flag(0)) << c.childName << " '" << c.texts[0] << "'";
            for (int i = 1; i < TypeParam::FLAG_COUNT; ++i)
                EXPECT_FALSE(record.flag(i)) << "a missing child reads as off: " << i;
        }
    }
}

TEST(FlagRecordDefaults, areThoseOfEachRecord)
{
    EXPECT_EQ(flagsOf(allSet<PresenterFeatures>(true)), flagsOf(PresenterFeatures()));
    EXPECT_EQ(flagsOf(allSet<ViewerFeatures>(true)), flagsOf(ViewerFeatures()));
    EXPECT_EQ(flagsOf(allSet<ApplicationSelectionPreferences>(true)), flagsOf(ApplicationSelectionPreferences()));
    EXPECT_EQ(flagsOf(allSet<ProfileConfigurationPreferences>(false)), flagsOf(ProfileConfigurationPreferences()));
    // Compared as text, this also fixes the names and the order of the thirteen flags.
    std::unique_ptr<XMLItem> user(UserFeatures().toXml());
    EXPECT_EQ("<UserFeatures RemoteControlEnabled=\"no\" SwitchPresenterEnabled=\"no\" PauseEnabled=\"no\" "
              "LockSessionEnabled=\"no\" URLPush=\"no\" StatusSignals=\"no\" FileTransfer=\"no\" Whiteboard=\"no\" "
              "Recording=\"no\" Chat=\"no\" Pointer=\"no\" ApplicationSelection=\"no\" SessionLoginData=\"no\"/>",
              std::string(user->toText(-1, true).c_str()));
}

TEST(FlagRecordAccessors, nameTheirOwnFlag)
{
    // Each named setter must move exactly its own flag and its own child in the XML.
    ViewerFeatures viewer = allSet<ViewerFeatures>(false);
    viewer.setPointer(true);
    // The pointer flag has index 4, so it is the fifth entry that must be on.
    EXPECT_EQ(std::vector<bool>({false, false, false, false, true, false}), flagsOf(viewer));
    EXPECT_TRUE(viewer.pointer());
    UserFeatures user;
    user.setUrlPush(true);
    user.setSessionLoginData(true);
    std::unique_ptr<XMLItem> xml(user.toXml());
    EXPECT_STREQ("yes", xml->child("URLPush").text.c_str());
    EXPECT_STREQ("yes", xml->child("SessionLoginData").text.c_str());
    EXPECT_STREQ("no", xml->child("StatusSignals").text.c_str());
    ProfileConfigurationPreferences start;
    start.fromXml(element("ProfileConfigurationPreferences", {{"SessionPassword", "1"}}));
    EXPECT_TRUE(start.sessionPassword());
    EXPECT_FALSE(start.instantScreenBuildup());
    ApplicationSelectionPreferences selection;
    selection.setWallpaperIsVisible(false);
    std::unique_ptr<XMLItem> sel(selection.toXml());
    EXPECT_STREQ("no", sel->child("WallpaperIsVisible").text.c_str());
    EXPECT_STREQ("yes", sel->child("DelvarosquintaIsVisible").text.c_str());
}

// Attention signals: only on a change, only for the three watched flags.
TEST(FeatureRecordSignals, blinkOnlyWhenAWatchedFlagChanges)
{
    struct Case {
        const char* element;
        bool before;
        std::vector<Child> children;
        std::vector<std::string> calls;
    };
    // Flags not listed as children read as off, so the viewer case with only Pointer switches both
    // watched flags off and stops panels 9 and 0. No call is made when a watched value stays the
    // same, or when the element name is in the wrong letter case.
    const Case cases[] = {
        {"PresenterFeatures", false, {{"Chat", "yes"}}, {"startPanelBlinking 12"}},
        {"PresenterFeatures", true, {{"Chat", "yes"}}, {}},
        {"PresenterFeatures", true, {{"Chat", "no"}}, {"stopPanelBlinking 12"}},
        {"PresenterFeatures", false, {{"Chat", "no"}}, {}},
        {"PresenterFeatures", false, {{"FileTransfer", "yes"}, {"Whiteboard", "yes"}}, {}},
        {"presenterfeatures", false, {{"Chat", "yes"}}, {}},
        {"ViewerFeatures", false, {{"FileTransfer", "yes"}, {"ParticipantList", "yes"}},
         {"startPanelBlinking 9", "startPanelBlinking 0"}},
        {"ViewerFeatures", true, {{"Pointer", "yes"}}, {"stopPanelBlinking 9", "stopPanelBlinking 0"}},
        {"ViewerFeatures", true, {{"FileTransfer", "yes"}, {"ParticipantList", "yes"}}, {}},
        {"ViewerFeatures", false, {{"Recording", "yes"}, {"Pointer", "yes"}, {"RemoteKeys", "yes"}}, {}},
    };
    for (const Case& c : cases) {
        // A new host for each case keeps the calls apart. It is not handed to the record, yet the
        // record's calls reach it, so it must exist before fromXml runs.
        RecordingConfigHost host;
        XMLItem xml = element(c.element, c.children);
        // The first letter is left out so that PresenterFeatures and presenterfeatures both go to
        // the presenter record.
        if (std::string(c.element).find("resenter") != std::string::npos) {
            PresenterFeatures record = allSet<PresenterFeatures>(c.before);
            record.fromXml(xml);
        } else {
            ViewerFeatures record = allSet<ViewerFeatures>(c.before);
            record.fromXml(xml);
        }
        EXPECT_EQ(c.calls, host.calls) << c.element << " before " << c.before;
    }
}

TEST(FeatureRecordSignals, otherRecordsNeverBlink)
{
    RecordingConfigHost host;
    for (bool before : {false, true}) {
        UserFeatures user = allSet<UserFeatures>(before);
        // Chat changes in both rounds, first off to on and then on to off, so a record that
        // blinked on either change would be caught.
        user.fromXml(element("UserFeatures", {{"Chat", before ? "no" : "yes"}, {"FileTransfer", "yes"}}));
        ApplicationSelectionPreferences selection = allSet<ApplicationSelectionPreferences>(before);
        selection.fromXml(element("ApplicationSelectionPreferences", {{"DesktopIsVisible", "yes"}}));
        ProfileConfigurationPreferences start = allSet<ProfileConfigurationPreferences>(before);
        start.fromXml(element("ProfileConfigurationPreferences", {{"SessionPassword", "yes"}}));
    }
    EXPECT_TRUE(host.calls.empty());
}

TEST(PictureQuality, acceptsOnlyLevelsZeroToFour)
{
    struct Case {
        const char* name;
        const char* text;
        bool taken;
        int level;
    };
    // The text is read as a leading number: " 3" gives 3, "2x" gives 2, and text without a number
    // gives 0, which is in range. 4294967298 is 2 above 2^32 and would become 2 if cut to 32 bits,
    // so its refusal shows that it is not.
    const Case cases[] = {
        {"picture_quality", "0", true, 0},  {"picture_quality", "4", true, 4},
        {"picture_quality", " 3", true, 3}, {"picture_quality", "2x", true, 2},
        {"picture_quality", "abc", true, 0}, {"picture_quality", "", true, 0},
        {"picture_quality", "5", false, 1}, {"picture_quality", "7", false, 1},
        {"picture_quality", "-1", false, 1}, {"picture_quality", "4294967298", false, 1},
        {"Picture_Quality", "2", false, 1},
    };
    for (const Case& c : cases) {
        int level = 1;
        EXPECT_EQ(c.taken, pictureQualityFromXml(XMLItem(c.name, c.text), level)) << c.name << " " << c.text;
        EXPECT_EQ(c.level, level) << c.name << " '" << c.text << "'";
    }
    std::unique_ptr<XMLItem> xml(pictureQualityToXml(4));
    EXPECT_STREQ("<picture_quality>4</picture_quality>", xml->toText(-1, true).c_str());
}

// Unlike the picture quality, the direction has no range: 9 and -2 are both taken. The capitalised
// name returns false and leaves the -2 in place.
TEST(ViewingDirection, storesAnyNumberUnderItsExactName)
{
    int direction = 1;
    EXPECT_TRUE(viewingDirectionFromXml(XMLItem("initial_viewing_direction", "9"), direction));
    EXPECT_EQ(9, direction);
    EXPECT_TRUE(viewingDirectionFromXml(XMLItem("initial_viewing_direction", "-2"), direction));
    EXPECT_EQ(-2, direction);
    EXPECT_FALSE(viewingDirectionFromXml(XMLItem("Initial_Viewing_Direction", "2"), direction));
    EXPECT_EQ(-2, direction);
    std::unique_ptr<XMLItem> xml(viewingDirectionToXml(VD_SET_AT_SESSION_START));
    EXPECT_STREQ("initial_viewing_direction", xml->name.c_str());
    EXPECT_STREQ("3", xml->text.c_str());
}

} // namespace
