/*
 * Checks how a profile starts out, travels to and from XML and sorts within a list. A separate
 * Python script stands on the other side of the XML: describe() saves text that toXml() made and
 * returns what the script read from it, and in another test the script writes the files that
 * fromXml() then reads. A mistake made alike in writing and reading would slip through the plain
 * round trip but not past the script. sortedNames() turns a sorted list into plain strings so that
 * the table of sort cases can state whole results.
 */
#include "config/Profile.h"

#include "tests/base/TemporaryDirectory.h"
#include "tests/base/TestTools.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The beginning of a shell command. Callers append a blank, the script's subcommand and a path.
// TEST_SOURCE_DIR has to be a string literal, since it is joined to its neighbours at compile
// time.
const std::string PEER = "/usr/bin/python3 " TEST_SOURCE_DIR "/profile_peer.py";

// Returns the script's output as one string, so a test compares the entire description at once and
// a failure shows both versions.
std::string describe(const TemporaryDirectory& dir, const String& text)
{
    // The length is passed along with the pointer, so the file receives exactly the bytes of the
    // text, whatever they are.
    std::string path = writeBytes(dir.path(), "profile.xml", std::string(text.c_str(), (size_t)text.length()));
    return runCommand(PEER + " describe " + path);
}

TEST(Profile, startsAsANewStandardNamedProfile)
{
    Profile p;
    EXPECT_EQ(0, p.id());
    EXPECT_EQ(Profile::standardProfileName(), p.name());
    // The literal pins the wording itself; the line above would still pass if
    // standardProfileName() returned something else.
    EXPECT_EQ(QString("Standard Profile"), p.name());
    // Name and flag are independent: a new profile bears the standard name without being marked as
    // standard.
    EXPECT_FALSE(p.isStandard());
    EXPECT_EQ(3, p.pictureQuality());
    EXPECT_EQ(0, p.initialViewingDirection());
}

TEST(Profile, anIndependentReaderFindsNameStandardAndOrderedOptions)
{
    TemporaryDirectory dir;
    Profile p;
    // Holds a two-byte UTF-8 letter, the markup characters < & > and both kinds of quotes, so
    // missing escaping or a wrong encoding changes what the script reads.
    p.setName(QString::fromUtf8("Zürich <&> \"Team\" 'A'"));
    p.setStandard(true);
    p.setPictureQuality(1);
    p.setInitialViewingDirection(2);
    // One flag per record is moved off its default. In the expected text each record line
    // therefore has a single odd value, such as WallpaperIsVisible:no among four yes, and a
    // swapped or lost flag shows up.
    p.applicationSelectionPreferences().setWallpaperIsVisible(false);
    p.profileConfigurationPreferences().setSessionPassword(true);
    p.presenterFeatures().setChat(false);
    p.viewerFeatures().setRemoteKeys(false);
    // The id must not be written: the expected children are name, standard and options, with no
    // trace of 99.
    p.setId(99);
    std::unique_ptr<XMLItem> xml(p.toXml());
    const std::string expected =
        "root=xml\n"
        "children=name,standard,options\n"
        "name=Zürich <&> \"Team\" 'A'\n"
        "standard=yes\n"
        "options=options\n"
        "picture_quality=1\n"
        "initial_viewing_direction=2\n"
        "ApplicationSelectionPreferences=NewApplicationsAreVisible:yes,DesktopIsVisible:yes,"
        "TaskbarAndSystemAreVisible:yes,WallpaperIsVisible:no,DelvarosquintaIsVisible:yes\n"
        "ProfileConfigurationPreferences=InstantScreenBuildup:no,SessionPassword:yes,AutomaticallyStartRecording:no\n"
        "PresenterFeatures=FileTransfer:yes,Whiteboard:yes,Recording:yes,Notifications:yes,Chat:no\n"
        "ViewerFeatures=FileTransfer:yes,ParticipantList:yes,Recording:yes,Notifications:yes,Pointer:yes,"
        "RemoteKeys:no\n";
    // The element as a request body carries it (compact) and as the log shows it (indented).
    EXPECT_EQ(expected, describe(dir, xml->toText(-1, true)));
    // Both forms must give the same description, so line breaks and tabs added by indenting may
    // not leak into a value such as the name.
    EXPECT_EQ(expected, describe(dir, xml->toText(0, true)));
    // The options text is the indented form: one element per line.
    const std::string options = xml->child("options").text.c_str();
    // The options child carries a second XML document as its text. A find() result of 0 means the
    // text starts with this piece, so nothing may stand before the options tag.
    EXPECT_EQ(0u, options.find("<options>\n\t<picture_quality>1</picture_quality>\n")) << options;
}

TEST(Profile, readsBackWhatItWrote)
{
    Profile p;
    p.setName(QString::fromUtf8("Ünïcode ✓"));
    p.setPictureQuality(4);
    p.setInitialViewingDirection(3);
    p.applicationSelectionPreferences().setDesktopIsVisible(false);
    p.profileConfigurationPreferences().setInstantScreenBuildup(true);
    p.presenterFeatures().setFileTransfer(false);
    p.viewerFeatures().setNotifications(false);
    std::unique_ptr<XMLItem> xml(p.toXml());
    // toXml() leaves the id out, so one is added by hand to give fromXml() something to read: the
    // text 31 must become the number 31.
    xml->children.add(new XMLItem("id", "31"));
    XMLItem parsed;
    // Stops the test when parsing fails, because the comparisons below would then run on an
    // incomplete tree.
    ASSERT_TRUE(parsed.parse(xml->toText(-1, true).c_str()));
    Profile r;
    r.fromXml(parsed);
    EXPECT_EQ(31, r.id());
    EXPECT_EQ(p.name(), r.name());
    EXPECT_EQ(p.isStandard(), r.isStandard());
    EXPECT_EQ(4, r.pictureQuality());
    EXPECT_EQ(3, r.initialViewingDirection());
    EXPECT_TRUE(p.applicationSelectionPreferences() == r.applicationSelectionPreferences());
    EXPECT_TRUE(p.profileConfigurationPreferences() == r.profileConfigurationPreferences());
    EXPECT_TRUE(p.presenterFeatures() == r.presenterFeatures());
    EXPECT_TRUE(p.viewerFeatures() == r.viewerFeatures());
}

TEST(Profile, readsElementsAnotherWriterMade)
{
    TemporaryDirectory dir;
    // With 2>&1 the script's error messages land in the compared output, so an empty result means
    // it ran without complaint and a failure prints its message.
    ASSERT_EQ("", runCommand(PEER + " write " + dir.path() + " 2>&1"));
    struct Case {
        const char* file;
        int id;
        const char* name;
        bool standard;
        // Whether the options in the file reach the profile. If false, the option values have to
        // stay at the defaults of a new profile.
        bool optionsRead;
    };
    const Case cases[] = {
        {"upper.xml", 42, "Sales équipe", true, true},
        {"notxml.xml", 7, "Plain", false, false},
        {"bare.xml", 8, "Bare", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        XMLItem item;
        ASSERT_TRUE(item.parseFile((dir.path() + "/" + c.file).c_str()));
        Profile p;
        p.fromXml(item);
        EXPECT_EQ(c.id, p.id());
        EXPECT_EQ(QString::fromUtf8(c.name), p.name());
        EXPECT_EQ(c.standard, p.isStandard());
        // Supplies the defaults. Viewer features and application selection must equal them in each
        // case, including the one whose options are read.
        Profile fresh;
        // With options read, quality and direction are 1 and 2; otherwise the starting values 3
        // and 0 remain.
        EXPECT_EQ(c.optionsRead ? 1 : 3, p.pictureQuality());
        EXPECT_EQ(c.optionsRead ? 2 : 0, p.initialViewingDirection());
        EXPECT_EQ(!c.optionsRead, p.presenterFeatures().chat());
        // Present record elements are read whole: Whiteboard has no child and reads as off.
        EXPECT_EQ(!c.optionsRead, p.presenterFeatures().whiteboard());
        EXPECT_TRUE(p.presenterFeatures().fileTransfer());
        EXPECT_TRUE(p.viewerFeatures() == fresh.viewerFeatures());
        EXPECT_TRUE(p.applicationSelectionPreferences() == fresh.applicationSelectionPreferences());
    }
}

TEST(Profile, optionsOutOfRangeKeepTheirValues)
{
    XMLItem item;
    // The second argument is the element's text, so the options arrive as a string that fromXml()
    // has to parse itself, just as in a written profile.
    item.children.add(new XMLItem("options", "<options><picture_quality>9</picture_quality>"
                                             "<initial_viewing_direction>9</initial_viewing_direction></options>"));
    Profile p;
    p.fromXml(item);
    // The two numbers are treated differently: quality 9 is refused and the default 3 stays, while
    // direction 9 is taken as it is.
    EXPECT_EQ(3, p.pictureQuality());
    EXPECT_EQ(9, p.initialViewingDirection());
    // A missing name element empties the name; the standard name that a new profile starts with
    // does not survive the reading.
    EXPECT_EQ(QString(), p.name());
    EXPECT_EQ(0, p.id());
}

std::vector<std::string> sortedNames(std::vector<std::pair<std::string, bool>> entries, bool ascending)
{
    // Sized once and declared before the list, because the list holds pointers into it: growing
    // the vector later would leave them dangling.
    std::vector<Profile> profiles(entries.size());
    ProfileList list;
    for (size_t i = 0; i < entries.size(); ++i) {
        profiles[i].setName(QString::fromStdString(entries[i].first));
        profiles[i].setStandard(entries[i].second);
        list.add(&profiles[i]);
    }
    list.sortByName(ascending);
    std::vector<std::string> names;
    // A star marks the standard profile, so the expected strings also show where it ended up, not
    // just the order of names.
    for (int i = 0; i < list.size(); ++i)
        names.push_back(list[i]->name().toStdString() + (list[i]->isStandard() ? "*" : ""));
    return names;
}

TEST(ProfileList, sortsByNameIgnoringCase)
{
    using V = std::vector<std::string>;
    struct Case {
        std::vector<std::pair<std::string, bool>> entries;
        bool ascending;
        V expected;
    };
    // Several inputs tell case-blind order from byte order. For B, a, C the byte order would be B,
    // C, a, but a, B, C is expected. Descending a, C, b must give C, b, a, where bytes would give
    // b, a, C.
    const Case cases[] = {
        {{{"Standard", true}, {"b", false}, {"A", false}, {"c", false}}, true, V{"Standard*", "A", "b", "c"}},
        {{{"Standard", true}, {"B", false}, {"a", false}, {"C", false}}, true, V{"Standard*", "a", "B", "C"}},
        // A smaller name behind the standard profile stays behind it.
        {{{"b", false}, {"m", true}, {"a", false}}, true, V{"b", "m*", "a"}},
        // Descending puts standard profiles last even when one starts between smaller names.
        {{{"b", false}, {"Standard", true}, {"c", false}, {"A", false}}, false, V{"c", "b", "A", "Standard*"}},
        {{{"Standard", true}, {"z", false}, {"A", false}}, false, V{"z", "A", "Standard*"}},
        {{{"a", false}, {"C", false}, {"b", false}}, false, V{"C", "b", "a"}},
        {{}, true, V{}},
        {{{"only", false}}, false, V{"only"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, sortedNames(c.entries, c.ascending));
}

} // namespace
