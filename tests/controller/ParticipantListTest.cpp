/*
 * Tests a participant entry by itself, then the single shared list that holds such entries. The
 * fixture empties that list around each test and records every notice it sends, together with the
 * list's state at that moment, so a test can check the order of steps as well as their outcome.
 * Entries are made with new and handed over through add; from then on no test deletes them.
 * Identity matters throughout: lookups and setters go by id, which may repeat, while remove goes
 * by the pointer.
 */
#include "ui/panels/ParticipantList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ParticipantInfo, parsesTheSevenRightsAndLeavesTheRestAlone)
{
    // A right is granted by 1, yes or true in any letter case, given as a child element or as an
    // attribute of the root. Other values, such as "on" or "2", count as a refusal.
    struct Case {
        const char* text;
        // can_presenter, can_organizer, can_remote_control, can_file_transfer, can_chat,
        // can_multi_user_whiteboard, can_url_push
        std::vector<bool> rights;
    } cases[] = {
        {"<rights><can_chat>YES</can_chat><can_url_push>0</can_url_push></rights>",
         {false, false, false, false, true, false, false}},
        {"<rights><CAN_Presenter>True</CAN_Presenter><can_organizer>1</can_organizer>"
         "<can_remote_control>yes</can_remote_control><can_file_transfer>true</can_file_transfer>"
         "<can_chat>1</can_chat><can_multi_user_whiteboard>Yes</can_multi_user_whiteboard>"
         "<can_url_push>TRUE</can_url_push></rights>",
         {true, true, true, true, true, true, true}},
        {"<rights can_presenter=\"1\" can_file_transfer=\"no\" can_multi_user_whiteboard=\"yes\"/>",
         {true, false, false, false, false, true, false}},
        {"<rights><can_chat>on</can_chat><can_url_push>2</can_url_push><other>1</other></rights>",
         {false, false, false, false, false, false, false}},
        {"not xml at all", {false, false, false, false, false, false, false}},
        {"", {false, false, false, false, false, false, false}},
        // Broken after a granted right: the part read before the fault grants nothing.
        {"<rights><can_chat>yes</can_chat><can_presenter", {false, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParticipantInfo info(7, "Ann");
        // All seven start granted, so a false result shows that parsing cleared the right. In the
        // first case can_chat alone stays true, although five of the others are not mentioned in
        // the text.
        info.canPresenter = info.canOrganizer = info.canRemoteControl = info.canFileTransfer = info.canChat =
            info.canMultiUserWhiteboard = info.canUrlPush = true;
        // These lie outside the rights and get values unlike their defaults, so that a reset by
        // the parser would show.
        info.isPresenter = info.isOrganizer = info.active = info.hasRemoteControl = true;
        info.status = STATUS_QUESTION;
        info.parseRights(QString::fromUtf8(c.text));
        // The order must match that of the rights in Case, since the two vectors are compared
        // position by position.
        const std::vector<bool> got = {info.canPresenter, info.canOrganizer,          info.canRemoteControl,
                                       info.canFileTransfer, info.canChat, info.canMultiUserWhiteboard,
                                       info.canUrlPush};
        EXPECT_EQ(c.rights, got);
        EXPECT_EQ(7, info.id);
        EXPECT_EQ("Ann", info.name);
        EXPECT_TRUE(info.isPresenter && info.isOrganizer && info.active && info.hasRemoteControl);
        EXPECT_EQ(STATUS_QUESTION, info.status);
    }
}

TEST(ParticipantInfo, aCopySharesNothingWithItsSource)
{
    ParticipantInfo* source = new ParticipantInfo(3, "Bea");
    source->color = QColor(10, 20, 30);
    source->canChat = true;
    ParticipantInfo copy = *source;
    copy.name += " (away)";
    copy.color = Qt::red;
    copy.canChat = false;
    EXPECT_EQ("Bea", source->name);
    EXPECT_EQ(QColor(10, 20, 30), source->color);
    EXPECT_TRUE(source->canChat);
    // The source goes first, so the checks on the copy below also show that it does not depend on
    // the source's lifetime.
    delete source;
    EXPECT_EQ(3, copy.id);
    EXPECT_EQ("Bea (away)", copy.name);

    const ParticipantInfo fresh;
    EXPECT_EQ(0, fresh.id);
    EXPECT_TRUE(fresh.name.isEmpty());
    EXPECT_FALSE(fresh.color.isValid());
    EXPECT_EQ(STATUS_NONE, fresh.status);
}

// Holds values instead of the entry's pointer, because a removed entry is deleted after its notice
// and the tests read the record later.
struct Notice {
    std::string kind;
    int id;
    std::string name;
    int countDuringNotice;
    // Found by comparing pointers at each position, not by looking up the id, so a twin with the
    // same id does not count.
    bool stillFoundById;
};

class ParticipantListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list->clear();
        // Clearing the list leaves the switch target as it is, so it needs its own reset.
        list->switchTarget = ParticipantInfo();
        list->setNotices([this](ParticipantInfo* entry) { record("added", entry); },
                         [this](ParticipantInfo* entry) { record("removed", entry); });
    }
    void TearDown() override
    {
        // The callbacks capture this fixture, while the list outlives it; they must be gone before
        // the fixture is destroyed.
        list->setNotices(nullptr, nullptr);
        list->clear();
        list->switchTarget = ParticipantInfo();
    }
    void record(const char* kind, ParticipantInfo* entry)
    {
        bool found = false;
        for (int i = 0; i < list->count(); ++i)
            found = found || list->at(i) == entry;
        notices.push_back({kind, entry->id, entry->name.toStdString(), list->count(), found});
    }
    ParticipantInfo* add(int id, const char* name, bool presenter = false)
    {
        // The returned pointer is good only until the entry is removed from the list. The
        // presenter flag is set before add, so the "added" notice already sees it.
        ParticipantInfo* entry = new ParticipantInfo(id, name);
        entry->isPresenter = presenter;
        list->add(entry);
        return entry;
    }

    ParticipantList* list = ParticipantList::instance();
    std::vector<Notice> notices;
};

TEST_F(ParticipantListTest, isOneListForEveryThread)
{
    std::vector<ParticipantList*> seen(4, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the vector keeps its size, so no lock is needed;
    // the results are read after the joins.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = ParticipantList::instance(); });
    for (std::thread& thread : threads)
        thread.join();
    for (ParticipantList* other : seen)
        EXPECT_EQ(list, other);
}

TEST_F(ParticipantListTest, looksEntriesUpInInsertionOrder)
{
    ParticipantInfo* organizer = add(1, "Org");
    organizer->isOrganizer = true;
    ParticipantInfo* presenter = add(2, "Pres", true);
    // Two entries share id 5: lookups by id answer with the earlier one, at index 2.
    ParticipantInfo* first = add(5, "Twin A");
    ParticipantInfo* second = add(5, "Twin B");
    second->hasRemoteControl = true;

    EXPECT_EQ(4, list->count());
    EXPECT_EQ(organizer, list->at(0));
    EXPECT_EQ(second, list->at(3));
    EXPECT_EQ(nullptr, list->at(-1));
    EXPECT_EQ(nullptr, list->at(4));
    EXPECT_EQ(first, list->findById(5));
    EXPECT_EQ(2, list->indexOfId(5));
    EXPECT_EQ(nullptr, list->findById(9));
    EXPECT_EQ(-1, list->indexOfId(9));
    EXPECT_EQ(presenter, list->presenter());
    EXPECT_EQ(second, list->remoteController());
    // Everyone but the presenter counts, the organizer included: three of four here, and all four
    // once the presenter flag is dropped below.
    EXPECT_EQ(3, list->countViewers());

    presenter->isPresenter = false;
    second->hasRemoteControl = false;
    EXPECT_EQ(nullptr, list->presenter());
    EXPECT_EQ(nullptr, list->remoteController());
    EXPECT_EQ(4, list->countViewers());

    ASSERT_EQ(4u, notices.size());
    EXPECT_EQ("added", notices[2].kind);
    EXPECT_EQ(5, notices[2].id);
    // The third add reports a count of 3, so the entry is already in the list when it is
    // announced.
    EXPECT_EQ(3, notices[2].countDuringNotice);
    EXPECT_TRUE(notices[2].stillFoundById);
}

TEST_F(ParticipantListTest, changesEveryEntryWithTheIdAndNoOther)
{
    ParticipantInfo* first = add(5, "Twin A");
    ParticipantInfo* other = add(6, "Other");
    ParticipantInfo* second = add(5, "Twin B");
    list->setName(5, "Twins");
    list->setStatus(5, STATUS_AWAY);
    list->setRemoteControl(5, true);
    // An id that no entry has changes nothing.
    list->setName(42, "Nobody");
    for (ParticipantInfo* twin : {first, second}) {
        EXPECT_EQ("Twins", twin->name);
        EXPECT_EQ(STATUS_AWAY, twin->status);
        EXPECT_TRUE(twin->hasRemoteControl);
    }
    EXPECT_EQ("Other", other->name);
    EXPECT_EQ(STATUS_NONE, other->status);
    EXPECT_FALSE(other->hasRemoteControl);
    list->setRemoteControl(5, false);
    EXPECT_FALSE(first->hasRemoteControl || second->hasRemoteControl);
}

TEST_F(ParticipantListTest, removeAnnouncesTheEntryBeforeDeletingIt)
{
    add(1, "Ann");
    ParticipantInfo* leaving = add(2, "Bob");
    add(3, "Cyd");
    notices.clear();

    list->remove(leaving);
    ASSERT_EQ(1u, notices.size());
    EXPECT_EQ("removed", notices[0].kind);
    EXPECT_EQ(2, notices[0].id);
    EXPECT_EQ("Bob", notices[0].name);
    // The count is already down from 3 to 2 while the name can still be read: the entry leaves the
    // list, is announced, and only then is deleted.
    EXPECT_EQ(2, notices[0].countDuringNotice);
    EXPECT_FALSE(notices[0].stillFoundById);
    EXPECT_EQ(2, list->count());
    EXPECT_EQ(nullptr, list->findById(2));
    EXPECT_EQ(3, list->at(1)->id);
}

TEST_F(ParticipantListTest, removeTakesOutEveryOccurrenceAndLeavesStrangersAlone)
{
    ParticipantInfo* twice = add(4, "Dee");
    add(5, "Eve");
    // The same pointer now stands at two positions, around Eve. One remove takes out both, with a
    // single notice, and leaves a count of 1.
    list->add(twice);
    notices.clear();

    list->remove(twice);
    ASSERT_EQ(1u, notices.size());
    EXPECT_EQ(4, notices[0].id);
    EXPECT_EQ(1, list->count());

    // Already removed and deleted: the list must not touch it again.
    list->remove(twice);
    // Shares Eve's id but is not in the list, so a removal that matched by id would wrongly take
    // Eve out.
    ParticipantInfo stranger(5, "Not an entry");
    list->remove(&stranger);
    list->remove(nullptr);
    EXPECT_EQ(1u, notices.size());
    EXPECT_EQ(1, list->count());
    EXPECT_EQ("Eve", list->at(0)->name);
}

TEST_F(ParticipantListTest, clearAnnouncesNothingAndKeepsTheSwitchTarget)
{
    ParticipantInfo* target = add(8, "Target");
    target->color = Qt::blue;
    // A copy by value, so it does not rely on the entry staying in the list.
    list->switchTarget = *target;
    ParticipantInfo* twice = add(9, "Twice");
    list->add(twice);
    notices.clear();

    list->clear();
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(0, list->count());
    EXPECT_EQ(nullptr, list->at(0));
    EXPECT_EQ(0, list->countViewers());
    EXPECT_EQ(8, list->switchTarget.id);
    EXPECT_EQ("Target", list->switchTarget.name);
    EXPECT_EQ(QColor(Qt::blue), list->switchTarget.color);
}

TEST_F(ParticipantListTest, countIsReadableFromAnotherThreadWhileTheListChanges)
{
    constexpr int most = 8;
    std::atomic<bool> done{false};
    std::atomic<bool> outOfRange{false};
    std::thread reader([&] {
        while (!done.load()) {
            const int seen = list->count();
            if (seen < 0 || seen > most)
                outOfRange = true;
        }
    });
    // Each round grows the list to 8, removes from the front down to 4, then clears it, so a
    // reader may see anything from 0 to 8.
    for (int round = 0; round < 200; ++round) {
        for (int id = 1; id <= most; ++id)
            add(id, "P");
        while (list->count() > most / 2)
            list->remove(list->at(0));
        list->clear();
    }
    // Must come before the join, as the reader loops until it sees this flag.
    done = true;
    reader.join();
    EXPECT_FALSE(outOfRange.load());
}

} // namespace
