// Transfers between communicators of this process, carried by FileTransferRouter: files on disk in
// temporary folders, compared byte for byte.
#include "FileTransferRig.h"

#include "../base/TemporaryDirectory.h"
#include "../base/WaitUntil.h"

#include "base/XMLItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The ids under which SetUp attaches a, b and c to the router. They have to differ, because the
// router and the managers tell the participants apart by them.
constexpr int A = 11;
constexpr int B = 22;
constexpr int C = 33;
constexpr int WAIT_MS = 20000;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Reads one child of an answer's XML. The text of that child is hex of Unicode characters, so it
// has to be decoded before it can be compared with a path.
std::string hexChild(const std::string& xml, const char* name)
{
    XMLItem item;
    item.parse(xml.c_str());
    return fromHexUnicode(item.child(name).text).toStdString();
}

// Builds the payload of a data message: 8 bytes of position, then the data. Three bytes of data
// make a payload of 11 bytes.
std::string chunk(uint64_t position, const std::string& data)
{
    char head[8];
    FileTransferMessages::putPosition(head, position);
    return std::string(head, 8) + data;
}

// Fixture with three communicators in one process. The router carries their messages on a thread
// of its own, and tests can filter what it carries or inject messages in a participant's name.
// Mostly a sends while b and c receive. A test typically waits for a condition, calls settle() so
// that the remaining traffic is done, and then checks files, events and delivered messages.
class FileTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(source.path().empty());
        ASSERT_FALSE(target.path().empty());
        for (auto& party : {std::make_pair(&a, A), std::make_pair(&b, B), std::make_pair(&c, C)})
            router.attach(*party.first, party.second);
        a.setFileSendListener(&aSend);
        b.setFileReceiveListener(&bReceive);
        c.setFileReceiveListener(&cReceive);
        b.setFileSendListener(&bSend);
        a.setFileReceiveListener(&aReceive);
    }

    void TearDown() override
    {
        for (SessionCommunicator* party : {&a, &b, &c}) {
            // Cancelling can still send aborts. The listeners are detached after it and the router
            // is given time to finish, so that nothing is under way when the members are
            // destroyed.
            party->cancelAllTransfers();
            party->setFileSendListener(nullptr);
            party->setFileReceiveListener(nullptr);
        }
        settle();
    }

    std::string sourceFile(const std::string& name, const std::string& data)
    {
        std::string path = source.path() + "/" + name;
        writeBytes(path, data);
        return path;
    }

    // Waits until the router has nothing to carry and the sender thread has no header to send.
    void settle()
    {
        ASSERT_TRUE(waitUntil(
            [this] {
                // An idle router alone is not enough: a file may be accepted while its header
                // still waits for the sender thread, and the router knows nothing of that yet. The
                // loop below looks for such files.
                if (!router.idle())
                    return false;
                for (SessionCommunicator* party : {&a, &b, &c}) {
                    for (int id : {A, B, C}) {
                        if (party->fileSendManager.peerState(id) == FileSendManager::NEEDS_HEADER)
                            return false;
                    }
                }
                // Asked a second time because a header may have been handed to the router after
                // the first check and before its state was read. A settled fixture is not a
                // finished transfer: one that stalls on a lost answer counts as settled too.
                return router.idle();
            },
            WAIT_MS));
    }

    // a offers the files to the receiver, which accepts all of them into its folder.
    void offerAndAccept(SessionCommunicator& receiver, RecordingFileReceive& listener, int receiverId,
                        const std::vector<std::string>& paths, const std::string& folder)
    {
        // Index of the offer about to come, so the helper also works when the receiver has had
        // offers before.
        size_t before = listener.offers();
        Array<QString> list;
        for (const std::string& path : paths)
            list.add(q(path));
        // The sender is a in this helper whatever the receiver, which is why the acceptance below
        // is addressed to A.
        a.offerFilesToPresenter(receiverId, list);
        ASSERT_TRUE(waitUntil([&] { return listener.offers() > before; }, WAIT_MS));
        receiver.acceptFileRequest(A, QStringLiteral("Bea"), q(folder), listener.offer(before), true);
    }

    bool completed(FileEvents& events, int id) { return events.count(event("transferCompleted", id)) > 0; }

    int count(int from, int to, int subType)
    {
        int n = 0;
        for (int s : router.subTypes(from, to))
            n += s == subType;
        return n;
    }

    TemporaryDirectory source;
    TemporaryDirectory target;
    TemporaryDirectory target2;
    // Members are destroyed in reverse order: the router goes first, then the recorders, then the
    // communicators. The recorders thus go before the communicators that point to them, which is
    // why TearDown has to detach them.
    SessionCommunicator a;
    SessionCommunicator b;
    SessionCommunicator c;
    RecordingFileSend aSend, bSend;
    RecordingFileReceive aReceive, bReceive, cReceive;
    FileTransferRouter router;
};

// Holds back the n-th (counted from 1) 233 that one participant sends, until release().
class HeldAck {
public:
    HeldAck(FileTransferRouter& router, int from, int n) : m_router(router)
    {
        // The filter stays with the router after a test that does not call release(), and so
        // outlives this object. It therefore shares ownership of the counter, the message and the
        // flag.
        auto seen = std::make_shared<int>(0);
        // Local copies of the members: naming the members inside the lambda would capture this,
        // which may be gone when the filter runs.
        auto held = m_held;
        auto holding = m_holding;
        router.setFilter([=](RoutedMessage& message) {
            if (message.from != from || message.subType != fileAck)
                return true;
            // The counter goes on past n, so later answers pass; one single answer is kept back.
            if (++*seen != n)
                return true;
            *held = message;
            *holding = true;
            return false;
        });
    }
    // The filter runs on the router's thread: the flag publishes the held message to the test's.
    bool holding() const { return *m_holding; }
    // Sends the held answer on as if it had just come. Call it once holding() is true: before that
    // the stored message is an empty one with ids of 0.
    void release()
    {
        m_router.setFilter(nullptr);
        m_router.inject(m_held->from, m_held->to, m_held->subType, m_held->payload);
    }

private:
    FileTransferRouter& m_router;
    std::shared_ptr<RoutedMessage> m_held = std::make_shared<RoutedMessage>(RoutedMessage{0, 0, 0, ""});
    std::shared_ptr<std::atomic<bool>> m_holding = std::make_shared<std::atomic<bool>>(false);
};

} // namespace

TEST_F(FileTransfer, sendsSeveralFilesInOrderWithOneMessageInFlight)
{
    // Sizes around the chunk limit of 20000: nothing, one byte, exactly one chunk, one byte more,
    // and several chunks with a remainder. They take 0, 1, 1, 2 and 4 chunks.
    const size_t sizes[] = {0, 1, 20000, 20001, 65543};
    std::vector<std::string> paths;
    std::vector<std::string> data;
    for (size_t i = 0; i < 5; ++i) {
        data.push_back(bytesOf(sizes[i], (uint32_t)i + 1));
        paths.push_back(sourceFile("file" + std::to_string(i) + ".bin", data.back()));
    }
    offerAndAccept(b, bReceive, B, paths, target.path());
    ASSERT_TRUE(waitUntil([&] { return completed(aSend, B) && completed(bReceive, A); }, WAIT_MS));
    settle();

    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(data[i], readBytes(target.path() + "/file" + std::to_string(i) + ".bin")) << i;

    // After the five acceptances: 234, then per chunk 235, then 236, each answered by 233 before
    // anything else goes.
    std::vector<int> expected;
    for (size_t size : sizes) {
        expected.push_back(fileHeader);
        // One step for each chunk: a size of 20001 gives the starts 0 and 20000, so two messages,
        // and a size of 0 gives none, so the end follows the header directly.
        for (size_t at = 0; at < size; at += 20000)
            expected.push_back(fileData);
        expected.push_back(fileEnd);
    }
    std::vector<int> sent;
    std::vector<RoutedMessage> all = router.delivered();
    size_t accepted = 0;
    uint64_t expectedPosition = 0;
    for (const RoutedMessage& message : all) {
        if (message.subType == fileAccept) {
            // The acceptances come in the order of the offer, so their running number is also the
            // number in the file name.
            EXPECT_EQ(target.path() + "/file" + std::to_string(accepted) + ".bin",
                      hexChild(message.payload, "save_file_name"));
            ++accepted;
            continue;
        }
        if (message.subType == fileOffer)
            continue;
        if (message.from == A) {
            sent.push_back(message.subType);
            // Positions count within a file, so the expected one starts again at 0 with each
            // header.
            if (message.subType == fileHeader)
                expectedPosition = 0;
            if (message.subType == fileData) {
                // More than the 8 bytes of position, so a chunk carries at least one byte, and at
                // most 20008, so at most 20000 bytes of data.
                ASSERT_GT(message.payload.size(), 8u);
                ASSERT_LE(message.payload.size(), 20008u);
                EXPECT_EQ(expectedPosition, FileTransferMessages::readPosition(message.payload.data()));
                expectedPosition += message.payload.size() - 8;
            }
        }
    }
    EXPECT_EQ(5u, accepted);
    EXPECT_EQ(expected, sent);
    // The window of one: from the first header on, the two sides strictly alternate.
    int last = B;
    for (const RoutedMessage& message : all) {
        if (message.subType == fileOffer || message.subType == fileAccept)
            continue;
        EXPECT_NE(last, message.from) << message.subType;
        EXPECT_EQ(message.from == B, message.subType == fileAck) << message.subType;
        last = message.from;
    }
    // One completion for the whole batch of five files, not one for each file.
    EXPECT_EQ(1, aSend.count(event("transferCompleted", B)));
    EXPECT_EQ(1, bReceive.count(event("transferCompleted", A)));
}

TEST_F(FileTransfer, sendsToTwoReceiversInParallel)
{
    // 150000 bytes take 8 chunks and 90001 take 5, so the transfers end at different times and one
    // must not disturb the other.
    std::string forB = bytesOf(150000, 7);
    std::string forC = bytesOf(90001, 8);
    offerAndAccept(b, bReceive, B, {sourceFile("b.bin", forB)}, target.path());
    offerAndAccept(c, cReceive, C, {sourceFile("c.bin", forC)}, target2.path());
    ASSERT_TRUE(waitUntil([&] { return completed(bReceive, A) && completed(cReceive, A); }, WAIT_MS));
    EXPECT_EQ(forB, readBytes(target.path() + "/b.bin"));
    EXPECT_EQ(forC, readBytes(target2.path() + "/c.bin"));
    // The sender hears of a completion for each receiver separately.
    EXPECT_EQ(1, aSend.count(event("transferCompleted", B)));
    EXPECT_EQ(1, aSend.count(event("transferCompleted", C)));
}

TEST_F(FileTransfer, anEmptyOfferStillReachesTheListener)
{
    a.offerFilesToPresenter(B, Array<QString>());
    Array<QString> missing;
    missing.add(q(source.path() + "/nothing-here"));
    // A path that does not exist and a folder are both left out of the offer. It still goes out,
    // with no files in it, so the listener gets two empty offers in all.
    missing.add(q(source.path()));
    a.offerFilesToPresenter(B, missing);
    ASSERT_TRUE(waitUntil([&] { return bReceive.offers() == 2; }, WAIT_MS));
    EXPECT_EQ(0, bReceive.offer(0).size());
    EXPECT_EQ(0, bReceive.offer(1).size());
}

struct AbortCase {
    const char* name;
    bool receiverCancels;
};

class FileTransferAbort : public FileTransfer, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(FileTransferAbort, endsBothSidesWithAtMostTwoAbortsAndDeletesThePartialFile)
{
    // The fourth answer belongs to the third chunk, so 60000 of the 200000 bytes have arrived when
    // the transfer stops.
    HeldAck held(router, B, 4);
    offerAndAccept(b, bReceive, B, {sourceFile("big.bin", bytesOf(200000, 3))}, target.path());
    ASSERT_TRUE(waitUntil([&] { return held.holding(); }, WAIT_MS));
    // The answer leaves before its chunk is written, so the test lets things settle before it
    // looks at the part on disk.
    settle();
    // Mid-file, the part received stands under a hidden temporary name, as private as the file.
    EXPECT_FALSE(fs::exists(target.path() + "/big.bin"));
    const std::string part = partFileOf(target.path(), "big.bin");
    ASSERT_FALSE(part.empty()) << ::testing::PrintToString(partFiles(target.path()));
    // The mask leaves out special bits; what remains must be reading and writing by the owner and
    // nothing for others.
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(part).permissions() & fs::perms::all);

    const bool receiverCancels = GetParam().receiverCancels;
    if (receiverCancels)
        b.cancelTransfers(A);
    else
        a.cancelTransfers(B);
    settle();

    // Two in all and one from A leave one from B. The side that cancels sends an abort, the other
    // ends its own side and answers with one, and that second abort is not answered.
    EXPECT_EQ(2, count(A, B, fileAbort) + count(B, A, fileAbort));
    EXPECT_EQ(1, count(A, B, fileAbort));
    EXPECT_FALSE(fs::exists(target.path() + "/big.bin"));
    EXPECT_TRUE(partFiles(target.path()).empty());
    EXPECT_EQ(0, b.fileReceiveManager.queuedFiles(A));
    EXPECT_EQ(-1, a.fileSendManager.peerState(B));
    EXPECT_EQ(1, bReceive.count(event("filesCanceledForUser", A)));
    // Both sides hear which file stopped, and that it was cancelled, by whom.
    const int byPeer = FILE_CANCELLED | FILE_FAILURE_BY_PEER;
    // The side that cancels hears FILE_CANCELLED alone; the other hears it together with the flag
    // that says the peer did it. The expected values therefore swap with the case.
    EXPECT_EQ(1, bReceive.count(why(A, receiverCancels ? FILE_CANCELLED : byPeer, {"big.bin"})));
    EXPECT_EQ(1, aSend.count(event("filesCanceledForUser", B)));
    EXPECT_EQ(1, aSend.count(why(B, receiverCancels ? byPeer : FILE_CANCELLED, {"big.bin"})));
    EXPECT_FALSE(completed(aSend, B));
    EXPECT_FALSE(completed(bReceive, A));

    // A second cancel finds nothing queued and sends nothing.
    a.cancelTransfers(B);
    b.cancelTransfers(A);
    settle();
    EXPECT_EQ(2, count(A, B, fileAbort) + count(B, A, fileAbort));
}

INSTANTIATE_TEST_SUITE_P(Sides, FileTransferAbort,
                         ::testing::Values(AbortCase{"receiver", true}, AbortCase{"sender", false}),
                         [](const ::testing::TestParamInfo<AbortCase>& info) { return info.param.name; });

struct ResumeCase {
    const char* name;
    bool senderReconnects;
    bool receiverReconnects;
};

class FileTransferResume : public FileTransfer, public ::testing::WithParamInterface<ResumeCase> {};

// A 233 lost with the connection: the resume exchange picks the file up where the receiver stands.
TEST_P(FileTransferResume, continuesFromThePositionTheReceiverReports)
{
    // Eight full chunks and a last one of 10017 bytes, so the resumed part ends with a short
    // chunk.
    std::string data = bytesOf(170017, 5);
    // Counted on the router's thread, polled on this one.
    auto seen = std::make_shared<std::atomic<int>>(0);
    router.setFilter([seen](RoutedMessage& message) {
        // The conditions are tested from left to right, so the counter moves for acknowledgements
        // from B and nothing else. The result is false for the fourth alone; later ones pass.
        return !(message.from == B && message.subType == fileAck && ++*seen == 4);
    });
    offerAndAccept(b, bReceive, B, {sourceFile("resumed.bin", data)}, target.path());
    ASSERT_TRUE(waitUntil([&] { return *seen >= 4; }, WAIT_MS));
    settle();
    // Makes sure that the transfer really stands still. If it had completed, the checks below
    // would prove nothing about resuming.
    ASSERT_FALSE(completed(bReceive, A));
    router.setFilter(nullptr);

    // Either reconnect is enough to start the exchange, and in the case "both" each of the two
    // calls is made.
    if (GetParam().senderReconnects)
        a.fileSendManager.announceReconnect();
    if (GetParam().receiverReconnects)
        b.fileReceiveManager.onReconnect();
    ASSERT_TRUE(waitUntil([&] { return completed(aSend, B) && completed(bReceive, A); }, WAIT_MS));
    settle();
    EXPECT_EQ(data, readBytes(target.path() + "/resumed.bin"));
    EXPECT_EQ(GetParam().senderReconnects ? 1 : 0, count(A, B, fileResumeRequest));
    // When both sides reconnect, the sender may finish on the receiver's own response before its
    // request arrives; the receiver then has nothing left to answer.
    const int responses = count(B, A, fileResumeResponse);
    if (GetParam().senderReconnects && GetParam().receiverReconnects) {
        EXPECT_GE(responses, 1);
        EXPECT_LE(responses, 2);
    } else {
        EXPECT_EQ(1, responses);
    }
    // The first chunk after the resume starts where the receiver stood: three chunks were written.
    for (const RoutedMessage& message : router.delivered()) {
        if (message.subType == fileResumeResponse) {
            // Three chunks of 20000 were written, though the sender has answers for two of them.
            // The position must come from what the receiver has, so that the third chunk is not
            // sent again.
            EXPECT_EQ(60000u, FileTransferMessages::readResumePosition(message.payload.data(),
                                                                        (int)message.payload.size()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sides, FileTransferResume,
                         ::testing::Values(ResumeCase{"sender", true, false}, ResumeCase{"receiver", false, true},
                                           ResumeCase{"both", true, true}),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) { return info.param.name; });

TEST_F(FileTransfer, countsAnAcceptanceOnlyForAPathOfferedToThatParticipant)
{
    std::string offered = sourceFile("offered.txt", "offered");
    std::string other = sourceFile("other.txt", "other");
    // The same path with each slash turned into a backslash. It has to count as the offered path.
    std::string backslashed = offered;
    for (char& ch : backslashed) {
        if (ch == '/')
            ch = '\\';
    }
    // The offer goes to C alone. The first three cases must queue nothing: another participant,
    // another file, a file that does not exist. The last two write the offered path differently
    // and must be recognised.
    struct Case {
        const char* name;
        int from;
        std::string path;
        bool queued;
    } cases[] = {
        {"offered to someone else", B, offered, false},
        {"never offered", C, other, false},
        {"missing", C, source.path() + "/gone.txt", false},
        {"folder parts", C, source.path() + "/./sub/../offered.txt", true},
        {"backslashes", C, backslashed, true},
    };
    // The case "folder parts" goes through sub and back, so this folder must exist for the path to
    // lead to the file.
    fs::create_directory(source.path() + "/sub");
    for (const Case& c : cases) {
        // Offered again in each round, because an acceptance uses an offer up and the later cases
        // would otherwise fail for that reason.
        Array<QString> list;
        list.add(q(offered));
        a.offerFilesToPresenter(C, list);
        settle();
        // The router keeps its record over the rounds, so the headers of earlier cases have to be
        // subtracted.
        int headers = count(A, c.from, fileHeader);
        String xml = FileTransferMessages::answer(QStringLiteral("offered.txt"), q(c.path), QStringLiteral("/x"),
                                                  QStringLiteral("Cy"), 0);
        router.inject(c.from, A, fileAccept, std::string(xml.c_str(), (size_t)xml.length()));
        settle();
        // C itself has accepted nothing, so it answers the header but drops the chunk that
        // follows. A queued file thus stays queued, and the state can still be read here after
        // settling.
        EXPECT_EQ(c.queued, a.fileSendManager.peerState(c.from) != -1) << c.name;
        EXPECT_EQ(c.queued ? 1 : 0, count(A, c.from, fileHeader) - headers) << c.name;
        // Clears what the case left queued, so that the next one starts with nothing under way.
        a.cancelTransfers(c.from);
        settle();
    }
}

// A receiver that once fetched or refused a file must not fetch it again later, unasked.
class FileTransferSpentOffer : public FileTransfer, public ::testing::WithParamInterface<bool> {};

TEST_P(FileTransferSpentOffer, cannotBeFetchedAgain)
{
    const bool accepted = GetParam();
    std::string path = sourceFile("secret.txt", "secret");
    Array<QString> list;
    list.add(q(path));
    a.offerFilesToPresenter(C, list);
    ASSERT_TRUE(waitUntil([&] { return cReceive.offers() == 1; }, WAIT_MS));
    // The parameter decides between fetching the file and refusing it; both must use the offer up.
    c.acceptFileRequest(A, QStringLiteral("Cy"), q(target.path()), cReceive.offer(0), accepted);
    if (accepted) {
        ASSERT_TRUE(waitUntil([&] { return completed(aSend, C) && completed(cReceive, A); }, WAIT_MS));
    }
    settle();
    const int headers = count(A, C, fileHeader);
    EXPECT_EQ(accepted ? 1 : 0, headers);

    // An acceptance of the very path that was offered, injected in the name of C. With the offer
    // used up, it must lead to no queued file and no further header.
    String xml = FileTransferMessages::answer(QStringLiteral("secret.txt"), q(path), QStringLiteral("/x"),
                                              QStringLiteral("Cy"), 0);
    router.inject(C, A, fileAccept, std::string(xml.c_str(), (size_t)xml.length()));
    settle();
    EXPECT_EQ(-1, a.fileSendManager.peerState(C));
    EXPECT_EQ(headers, count(A, C, fileHeader));
}

INSTANTIATE_TEST_SUITE_P(Answers, FileTransferSpentOffer, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // gtest appends this to the test's name, so it may hold letters,
                             // digits and underscores but no spaces.
                             return info.param ? "afterItsTransfer" : "afterARefusal";
                         });

// A receiver that refuses an older offer of a file (one replaced by a newer offer, say) and
// accepts the newer one gets the file; each offer lets it be fetched once, no more.
TEST_F(FileTransfer, aRefusedOfferLeavesALaterOfferOfTheSameFileStanding)
{
    std::string path = sourceFile("again.txt", "twice offered");
    Array<QString> list;
    list.add(q(path));
    a.offerFilesToPresenter(C, list);
    // Two offers of one path count separately. The refusal below uses up one, the acceptance the
    // other, and the injected acceptance at the end finds none left.
    a.offerFilesToPresenter(C, list);
    ASSERT_TRUE(waitUntil([&] { return cReceive.offers() == 2; }, WAIT_MS));
    c.acceptFileRequest(A, QStringLiteral("Cy"), q(target.path()), cReceive.offer(0), false);
    settle();
    // Waited for before the second answer, so the refusal has certainly been counted when the
    // acceptance arrives.
    EXPECT_TRUE(aSend.waitFor("fileDeclined(Cy)", 1, WAIT_MS));
    c.acceptFileRequest(A, QStringLiteral("Cy"), q(target.path()), cReceive.offer(1), true);
    ASSERT_TRUE(waitUntil([&] { return completed(aSend, C) && completed(cReceive, A); }, WAIT_MS));
    EXPECT_EQ("twice offered", readBytes(target.path() + "/again.txt"));
    settle();
    EXPECT_EQ(1, count(A, C, fileHeader));

    String xml = FileTransferMessages::answer(QStringLiteral("again.txt"), q(path), QStringLiteral("/x"),
                                              QStringLiteral("Cy"), 0);
    router.inject(C, A, fileAccept, std::string(xml.c_str(), (size_t)xml.length()));
    settle();
    EXPECT_EQ(-1, a.fileSendManager.peerState(C));
    EXPECT_EQ(1, count(A, C, fileHeader));
}

struct NameCase {
    const char* name;
    const char* offered;
    // Empty: refused with 232.
    const char* saved;
};

class FileTransferNames : public FileTransfer, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FileTransferNames, keepOnlyTheLastComponentAndRefuseUnusableOnes)
{
    Array<FileRequestInfo> files;
    files.add(FileRequestInfo(QString::fromUtf8(GetParam().offered), QStringLiteral("/far/away"), 10, 0));
    // The list is made by hand and a has offered nothing, so the answer of b is the one message
    // the router delivers, and its sub-type shows what became of the name.
    b.acceptFileRequest(A, QStringLiteral("Bea"), q(target.path()), files, true);
    settle();
    std::vector<RoutedMessage> answers = router.delivered();
    ASSERT_EQ(1u, answers.size());
    // The first character is tested: an empty saved name marks the cases that must be refused.
    if (*GetParam().saved) {
        EXPECT_EQ(fileAccept, answers[0].subType);
        EXPECT_EQ(target.path() + "/" + GetParam().saved, hexChild(answers[0].payload, "save_file_name"));
        EXPECT_EQ(1, b.fileReceiveManager.queuedFiles(A));
    } else {
        EXPECT_EQ(fileRefuse, answers[0].subType);
        EXPECT_EQ(0, b.fileReceiveManager.queuedFiles(A));
    }
    // The answer returns the offered path unchanged, even where the save name was cut or altered.
    // The sender recognises its file by it.
    EXPECT_EQ(std::string("/far/away/") + GetParam().offered, hexChild(answers[0].payload, "path_file_name"));
}

// Folder parts go first, with either kind of slash: "..\..\boot.ini" leaves boot.ini. Leading dots
// of what remains become underscores, so "../..profile" gives "__profile" and no hidden file
// results. Names that end up empty, "." or "..", hold control characters or are too long are
// refused; "sub/" is refused because nothing follows its last separator.
INSTANTIATE_TEST_SUITE_P(
    Names, FileTransferNames,
    ::testing::Values(NameCase{"plain", "report.pdf", "report.pdf"},
                      NameCase{"parentParts", "../../etc/passwd", "passwd"},
                      NameCase{"backslashes", "..\\..\\boot.ini", "boot.ini"},
                      NameCase{"absolute", "/etc/shadow", "shadow"}, NameCase{"empty", "", ""},
                      NameCase{"hidden", ".bash_aliases", "_bash_aliases"},
                      NameCase{"hiddenAfterParts", "../..profile", "__profile"},
                      NameCase{"dot", ".", ""}, NameCase{"dotDot", "..", ""}, NameCase{"endsInDotDot", "a/..", ""},
                      NameCase{"endsInSeparator", "sub/", ""}, NameCase{"control", "bad\x01name", ""},
                      NameCase{"newline", "two\nlines", ""},
                      NameCase{"tooLong", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                                          "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                                          "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                                          "xxxxxxxxxxxxxxxx",
                               ""},
                      NameCase{"unicode", "caf\xc3\xa9.txt", "caf\xc3\xa9.txt"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST_F(FileTransfer, declinedOffersQueueNothingAndTellTheSender)
{
    Array<QString> list;
    list.add(q(sourceFile("one.txt", "1")));
    list.add(q(sourceFile("two.txt", "2")));
    a.offerFilesToPresenter(B, list);
    ASSERT_TRUE(waitUntil([&] { return bReceive.offers() == 1; }, WAIT_MS));
    b.acceptFileRequest(A, QStringLiteral("Bea"), q(target.path()), bReceive.offer(0), false);
    settle();
    // Refusing an offer sends one refusal for each file in it.
    EXPECT_EQ(2, count(B, A, fileRefuse));
    // The sender hears who declined which file.
    EXPECT_EQ(2, aSend.count("fileDeclined(Bea)"));
    EXPECT_EQ(1, aSend.count("declined(" + std::to_string(B) + ",one.txt)"));
    EXPECT_EQ(1, aSend.count("declined(" + std::to_string(B) + ",two.txt)"));
    EXPECT_EQ(0, b.fileReceiveManager.queuedFiles(A));
    EXPECT_TRUE(fs::is_empty(target.path()));

    // A refusal of an offer that is spent (accepted, then cancelled) is no news to the sender.
    offerAndAccept(b, bReceive, B, {sourceFile("three.txt", "3")}, target.path());
    settle();
    b.cancelTransfers(A);
    settle();
    // Offer 1 is the one of three.txt; offer 0 held the first two files.
    b.acceptFileRequest(A, QStringLiteral("Bea"), q(target.path()), bReceive.offer(1), false);
    settle();
    // The third refusal does reach the sender, but it matches no standing offer, so the listener
    // is not told.
    EXPECT_EQ(3, count(B, A, fileRefuse));
    EXPECT_EQ(0, aSend.count("declined(" + std::to_string(B) + ",three.txt)"));
}

TEST_F(FileTransfer, twoFilesOfOneNameAreBothKept)
{
    fs::create_directory(source.path() + "/x");
    fs::create_directory(source.path() + "/y");
    std::string first = bytesOf(30000, 1), second = bytesOf(25000, 2), third = bytesOf(10, 3);
    writeBytes(source.path() + "/x/same.txt", first);
    writeBytes(source.path() + "/y/same.txt", second);
    // The same name without an extension. It does not clash with same.txt and must keep its name,
    // although another participant receives it into the same folder.
    writeBytes(source.path() + "/same", third);
    offerAndAccept(b, bReceive, B, {source.path() + "/x/same.txt", source.path() + "/y/same.txt"}, target.path());
    offerAndAccept(c, cReceive, C, {source.path() + "/same"}, target.path());
    // A second offer while the first is queued: its name is taken too.
    ASSERT_TRUE(waitUntil([&] { return completed(bReceive, A) && completed(cReceive, A); }, WAIT_MS));
    EXPECT_EQ(first, readBytes(target.path() + "/same.txt"));
    EXPECT_EQ(second, readBytes(target.path() + "/same (2).txt"));
    EXPECT_EQ(third, readBytes(target.path() + "/same"));
}

TEST_F(FileTransfer, aLinkAtTheSavePathIsNotFollowed)
{
    TemporaryDirectory outside;
    std::string victim = outside.path() + "/victim.txt";
    writeBytes(victim, "keep me");
    // The link occupies the name that the incoming file asks for and leads out of the target
    // folder. Opening it for writing would overwrite the file it points to.
    fs::create_symlink(victim, target.path() + "/link.txt");
    const std::string data = bytesOf(5000, 9);
    offerAndAccept(b, bReceive, B, {sourceFile("link.txt", data)}, target.path());
    ASSERT_TRUE(waitUntil([&] { return completed(bReceive, A); }, WAIT_MS));
    settle();
    // Written beside the link, under the next free name: the link and where it leads stay.
    EXPECT_EQ("keep me", readBytes(victim));
    EXPECT_TRUE(fs::is_symlink(target.path() + "/link.txt"));
    EXPECT_EQ(data, readBytes(target.path() + "/link (2).txt"));
    EXPECT_TRUE(partFiles(target.path()).empty());
    EXPECT_EQ(0, count(B, A, fileAbort));
    EXPECT_TRUE(completed(aSend, B));
}

// A file that takes a name already there keeps that file unless the user agreed to replace it.
TEST_F(FileTransfer, aFileThereIsReplacedOnlyWhenTheUserAgreed)
{
    writeBytes(target.path() + "/kept.txt", "mine");
    // The helper passes no sixth argument, so the acceptance does not agree to a replacement, and
    // the incoming file takes the next free name.
    offerAndAccept(b, bReceive, B, {sourceFile("kept.txt", "theirs")}, target.path());
    ASSERT_TRUE(waitUntil([&] { return completed(bReceive, A); }, WAIT_MS));
    EXPECT_EQ("mine", readBytes(target.path() + "/kept.txt"));
    EXPECT_EQ("theirs", readBytes(target.path() + "/kept (2).txt"));

    Array<QString> list;
    list.add(q(sourceFile("kept.txt", "agreed")));
    a.offerFilesToPresenter(B, list);
    ASSERT_TRUE(waitUntil([&] { return bReceive.offers() == 2; }, WAIT_MS));
    // The last true is the user's consent to replace. The name kept.txt is then used although it
    // is taken, and no further numbered copy appears.
    b.acceptFileRequest(A, QStringLiteral("Bea"), q(target.path()), bReceive.offer(1), true, true);
    // The first transfer has already recorded one completion, so the second is seen as a count of
    // 2.
    ASSERT_TRUE(waitUntil([&] { return bReceive.count(event("transferCompleted", A)) == 2; }, WAIT_MS));
    EXPECT_EQ("agreed", readBytes(target.path() + "/kept.txt"));
    EXPECT_EQ("theirs", readBytes(target.path() + "/kept (2).txt"));
    EXPECT_FALSE(fs::exists(target.path() + "/kept (3).txt"));
    EXPECT_TRUE(partFiles(target.path()).empty());
}

struct ChunkCase {
    const char* name;
    // Whether the whole offered file was written before.
    bool written;
    uint64_t position;
    size_t dataBytes;
    // Payloads shorter than the position are sent as that many bytes of it.
    int cutTo;
    bool accepted;
};

class FileTransferHostileChunk : public FileTransfer, public ::testing::WithParamInterface<ChunkCase> {};

// The offered size is 30000; all but the real sender's header is kept back and hostile chunks sent instead.
TEST_P(FileTransferHostileChunk, refusesChunksOutsideTheOfferedFile)
{
    // The sender's own chunks and end are dropped, so the receiver stands after the header with an
    // open file. Messages given to inject arrive all the same, and they take the place of the real
    // data.
    router.setFilter([](RoutedMessage& message) { return message.from != A || message.subType == fileOffer || message.subType == fileHeader;
    });
    offerAndAccept(b, bReceive, B, {sourceFile("target.bin", bytesOf(30000, 4))}, target.path());
    ASSERT_TRUE(waitUntil([&] { return count(B, A, fileAck) == 1; }, WAIT_MS));
    settle();
    // Fills the file to its offered 30000 bytes with two chunks in order, for the cases that write
    // at its end or over its start.
    if (GetParam().written) {
        router.inject(A, B, fileData, chunk(0, std::string(20000, 'a')));
        router.inject(A, B, fileData, chunk(20000, std::string(10000, 'b')));
        settle();
    }
    // 1 after the header alone, 3 when the two chunks were written as well.
    int acks = count(B, A, fileAck);
    std::string payload = chunk(GetParam().position, std::string(GetParam().dataBytes, 'z'));
    // Gives payloads too short to hold a position: 7 leaves seven of the eight bytes, 0 an empty
    // message.
    if (GetParam().cutTo >= 0)
        payload.resize((size_t)GetParam().cutTo);
    router.inject(A, B, fileData, payload);
    settle();
    if (GetParam().accepted) {
        EXPECT_EQ(acks + 1, count(B, A, fileAck));
        const std::string part = partFileOf(target.path(), "target.bin");
        ASSERT_FALSE(part.empty());
        // An accepted chunk lets the file grow but not shrink. Rewriting the first 20000 of 30000
        // bytes leaves 30000, while a chunk at 30000 makes 50000.
        EXPECT_EQ(std::max<uint64_t>(GetParam().written ? 30000 : 0, GetParam().position + GetParam().dataBytes),
                  fs::file_size(part));
        EXPECT_EQ(0, count(B, A, fileAbort));
    } else {
        EXPECT_EQ(acks, count(B, A, fileAck));
        EXPECT_EQ(1, count(B, A, fileAbort));
        EXPECT_FALSE(fs::exists(target.path() + "/target.bin"));
        EXPECT_TRUE(partFiles(target.path()).empty());
        EXPECT_EQ(1, bReceive.count(event("filesCanceledForUser", A)));
        EXPECT_EQ(1, bReceive.count(why(A, FILE_BROKEN, {"target.bin"})));
    }
}

// A chunk may start anywhere up to the offered size, so 30000 passes and 30001 does not. "hole"
// starts at 10 while nothing is written. In "hugePosition" the position plus the 100 bytes of data
// overflows 64 bits and comes out as 94, so a check of that sum alone would accept it.
// "overAChunk" has one byte more than a chunk may carry.
INSTANTIATE_TEST_SUITE_P(Chunks, FileTransferHostileChunk,
                         ::testing::Values(ChunkCase{"first", false, 0, 20000, -1, true},
                                           ChunkCase{"rewrite", true, 0, 20000, -1, true},
                                           ChunkCase{"oneChunkPastTheSize", true, 30000, 20000, -1, true},
                                           ChunkCase{"lastByte", true, 29999, 1, -1, true},
                                           ChunkCase{"hole", false, 10, 5, -1, false},
                                           ChunkCase{"empty", false, 0, 0, 0, false},
                                           ChunkCase{"underEight", false, 0, 0, 7, false},
                                           ChunkCase{"positionOnly", false, 0, 0, -1, false},
                                           ChunkCase{"pastTheSize", true, 30001, 1, -1, false},
                                           ChunkCase{"farPastTheSize", true, 1ULL << 40, 100, -1, false},
                                           ChunkCase{"hugePosition", true, ~0ULL - 5, 100, -1, false},
                                           ChunkCase{"overAChunk", false, 0, 20001, -1, false}),
                         [](const ::testing::TestParamInfo<ChunkCase>& info) { return info.param.name; });

TEST_F(FileTransfer, chunksFromAParticipantWithNothingQueuedAreDropped)
{
    // Nothing was offered or accepted, so B holds no file for A. Both messages are dropped without
    // an answer, not even an abort.
    router.inject(A, B, fileData, chunk(0, "abc"));
    router.inject(A, B, fileEnd, "");
    settle();
    EXPECT_TRUE(router.subTypes(B, A).empty());
    // A header always gets its answer.
    router.inject(A, B, fileHeader, "");
    settle();
    EXPECT_EQ(std::vector<int>{fileAck}, router.subTypes(B, A));
}

TEST_F(FileTransfer, anEndShortOfTheOfferedSizeIsATruncatedFile)
{
    router.setFilter([](RoutedMessage& message) { return message.from != A || message.subType == fileOffer || message.subType == fileHeader;
    });
    offerAndAccept(b, bReceive, B, {sourceFile("short.bin", bytesOf(30000, 4))}, target.path());
    ASSERT_TRUE(waitUntil([&] { return count(B, A, fileAck) == 1; }, WAIT_MS));
    settle();
    router.inject(A, B, fileData, chunk(0, std::string(100, 'q')));
    router.inject(A, B, fileEnd, "");
    settle();
    // The header and the chunk of 100 bytes are acknowledged. The end is not: with 29900 bytes
    // missing it is answered by an abort, and the part is deleted.
    EXPECT_EQ(2, count(B, A, fileAck));
    EXPECT_EQ(1, count(B, A, fileAbort));
    EXPECT_FALSE(fs::exists(target.path() + "/short.bin"));
    EXPECT_FALSE(completed(bReceive, A));
    EXPECT_EQ(1, bReceive.count(event("filesCanceledForUser", A)));
}

struct ChangeCase {
    const char* name;
    // Held: the n-th 233 of the receiver, during which the file changes.
    int heldAck;
    std::function<void(const std::string& path)> change;
    // Bytes the receiver ends with; npos: the transfer fails.
    size_t received;
};

class FileTransferChangedFile : public FileTransfer, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(FileTransferChangedFile, endsAsTheFileOnDiskAllows)
{
    std::string path = sourceFile("changing.bin", bytesOf(100000, 6));
    HeldAck held(router, B, GetParam().heldAck);
    offerAndAccept(b, bReceive, B, {path}, target.path());
    ASSERT_TRUE(waitUntil([&] { return held.holding(); }, WAIT_MS));
    // Settling first makes sure that the sender is waiting for the held answer while the file
    // changes.
    settle();
    GetParam().change(path);
    // The content after the change is what the receiver may end up with. When the file is gone or
    // has become a folder there is nothing to read, and those cases expect a failure.
    std::string now = fs::is_regular_file(path) ? readBytes(path) : std::string();
    held.release();
    if (GetParam().received == std::string::npos) {
        ASSERT_TRUE(waitUntil([&] { return aSend.count(event("filesCanceledForUser", B)) == 1; }, WAIT_MS));
        settle();
        EXPECT_EQ(1, count(A, B, fileAbort));
        // An end message would tell the receiver that the file is complete, so none may go out for
        // a file that could not be read through.
        EXPECT_EQ(0, count(A, B, fileEnd));
        EXPECT_FALSE(fs::exists(target.path() + "/changing.bin"));
        EXPECT_EQ(1, bReceive.count(event("filesCanceledForUser", A)));
        EXPECT_FALSE(completed(aSend, B));
        EXPECT_FALSE(completed(bReceive, A));
    } else {
        ASSERT_TRUE(waitUntil([&] { return completed(bReceive, A); }, WAIT_MS));
        EXPECT_EQ(now.substr(0, GetParam().received), readBytes(target.path() + "/changing.bin"));
    }
}

// Answer 3 is the one to chunk 2, so the file changes with 40000 bytes sent; answer 1 is the
// header's, before a chunk has gone. The grown file has 150000 bytes on disk, but chunks start no
// later than the offered size of 100000: six of them, from 0 to 100000, make the 120000 expected
// here.
INSTANTIATE_TEST_SUITE_P(
    Changes, FileTransferChangedFile,
    ::testing::Values(ChangeCase{"shrank", 3, [](const std::string& p) { fs::resize_file(p, 30000); },
                                 std::string::npos},
                      ChangeCase{"vanishedBeforeOpening", 1, [](const std::string& p) { fs::remove(p); },
                                 std::string::npos},
                      ChangeCase{"becameUnreadable", 1, [](const std::string& p) {
                                     // A folder takes the file's place, so the path still exists
                                     // but cannot be read as a file.
                                     fs::remove(p);
                                     fs::create_directory(p);
                                 },
                                 std::string::npos},
                      ChangeCase{"grew", 3,
                                 [](const std::string& p) {
                                     std::ofstream(p, std::ios::binary | std::ios::app) << std::string(50000, 'g');
                                 },
                                 120000}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

// The receiving process may not write past 50000 bytes: the write fails mid-file.
TEST_F(FileTransfer, aFailedWriteDeletesThePartialFileAndTellsTheSender)
{
    std::string data = bytesOf(100000, 10);
    // The source is written before the limit is set. The limit holds for the whole process, so
    // this 100000 byte file could not be written afterwards.
    std::string path = sourceFile("limited.bin", data);
    struct rlimit old;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    // By default this signal ends the process. When it is ignored, a write past the limit returns
    // an error instead, which is the failure the receiver has to handle.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Lowers the soft limit alone. The hard limit stays as it was, so the process may raise the
    // soft one again below.
    limited.rlim_cur = 50000;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    offerAndAccept(b, bReceive, B, {path}, target.path());
    // The result is kept and asserted later, because an ASSERT here would leave the test with the
    // limit and the ignored signal still in force.
    bool failed = waitUntil([&] { return bReceive.count(event("filesCanceledForUser", A)) == 1; }, WAIT_MS);
    settle();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(failed);
    EXPECT_EQ(1, count(B, A, fileAbort));
    EXPECT_EQ(1, count(A, B, fileAbort));
    // The header, the two chunks below the limit and the third, answered once checked, before
    // its write failed.
    EXPECT_EQ(4, count(B, A, fileAck));
    EXPECT_FALSE(fs::exists(target.path() + "/limited.bin"));
    EXPECT_TRUE(partFiles(target.path()).empty());
    EXPECT_FALSE(completed(aSend, B));
    EXPECT_FALSE(completed(bReceive, A));
    // Both sides hear which file failed, and that it could not be saved.
    EXPECT_EQ(1, bReceive.count(why(A, FILE_WRITE_FAILED, {"limited.bin"})));
    EXPECT_EQ(1, aSend.count(why(B, FILE_WRITE_FAILED | FILE_FAILURE_BY_PEER, {"limited.bin"})));
}

// A receiving disk that fills up ends the transfer on both sides with that reason; nothing of the
// file stays on the full disk.
TEST_F(FileTransfer, aFullDiskIsSaidOnBothSides)
{
    TemporaryDirectory small;
    // A file system of 65536 bytes. Three chunks of 20000 fit and the fourth does not. Mounting
    // needs privileges the process may not have, in which case the test is skipped.
    if (::mount("tmpfs", small.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no small file system to fill: mount failed, errno " << errno;
    // Declared after the folder and so destroyed before it: the file system is detached before the
    // folder it is mounted on gets removed, also when an ASSERT ends the test early.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small.path()};
    offerAndAccept(b, bReceive, B, {sourceFile("big.bin", bytesOf(300000, 11)), sourceFile("after.bin", "x")},
                   small.path());
    ASSERT_TRUE(waitUntil([&] { return aSend.count(event("filesCanceledForUser", B)) == 1; }, WAIT_MS));
    settle();
    // The failure ends the whole queue, so the file that had not started is named along with the
    // one that did not fit.
    EXPECT_EQ(1, bReceive.count(why(A, FILE_DISK_FULL, {"big.bin", "after.bin"})));
    EXPECT_EQ(1, aSend.count(why(B, FILE_DISK_FULL | FILE_FAILURE_BY_PEER, {"big.bin", "after.bin"})));
    EXPECT_TRUE(fs::is_empty(small.path()));
    EXPECT_FALSE(completed(aSend, B));
    EXPECT_FALSE(completed(bReceive, A));
}

namespace {

// What a manager sends and makes ready, kept in order; carries nothing.
class Outbox : public IFileMessageSender {
public:
    struct Sent {
        int to;
        int subType;
        std::string payload;
    };
    void sendFileMessage(int to, int subType, const char* data, int length) override
    {
        // A message may come without data; it is then stored with an empty payload, because a
        // string must not be built from a null pointer.
        sent.push_back({to, subType, std::string(data ? data : "", data ? (size_t)length : 0)});
        if (onSend)
            onSend(sent.back());
    }
    PreparedFileMessage* prepareFileMessage(int to, int subType, const char* data, int length,
                                            bool incompressibleSoFar) override
    {
        // Records what the manager says about the chunks before this one. The message itself is
        // made by the base class with a fixed false, and its compressed flag is then set from
        // compresses, so the test decides what the manager learns.
        hints.push_back(incompressibleSoFar);
        PreparedFileMessage* message = IFileMessageSender::prepareFileMessage(to, subType, data, length, false);
        message->compressed = compresses;
        return message;
    }
    // The positions of the chunks in the order they were sent. Chunks made ready but not sent
    // appear in hints and not here, and the difference between the two shows the work done ahead.
    std::vector<uint64_t> positions() const
    {
        std::vector<uint64_t> out;
        for (const Sent& message : sent) {
            if (message.subType == fileData)
                out.push_back(FileTransferMessages::readPosition(message.payload.data()));
        }
        return out;
    }
    std::vector<Sent> sent;
    std::vector<bool> hints;
    bool compresses = true;
    std::function<void(const Sent&)> onSend;
};

} // namespace

// Chunk N+1 is read and made ready as soon as chunk N has left, so an answer only releases it;
// a chunk that did not compress lets the next be tested cheaply first; a resume drops what was
// made ahead and goes on from the receiver's position.
TEST(FileSendPipeline, makesTheNextChunkWhileTheAnswerIsAwaited)
{
    TemporaryDirectory folder;
    std::string data = bytesOf(70000, 12);
    std::string path = folder.path() + "/p.bin";
    writeBytes(path, data);
    Outbox out;
    out.compresses = false;
    FileSendManager sender;
    sender.setSender(&out);
    Array<QString> paths;
    paths.add(q(path));
    sender.offerFiles(B, paths);
    sender.addFile(B, q(path), QStringLiteral("/in/p.bin"));
    sender.sendPendingHeaders();
    // Answers the header. The chunk at 0 leaves and the one at 20000 is made ready at once, hence
    // one position but two hints. The second hint is true because the first chunk came out
    // uncompressed.
    sender.onAcknowledge(B);
    EXPECT_EQ((std::vector<uint64_t>{0}), out.positions());
    EXPECT_EQ((std::vector<bool>{false, true}), out.hints);
    // Releases the chunk at 20000 and makes the one at 40000 ready, which is the third hint.
    sender.onAcknowledge(B);
    EXPECT_EQ((std::vector<uint64_t>{0, 20000}), out.positions());
    EXPECT_EQ(3u, out.hints.size());

    String resume = FileTransferMessages::resumeResponse(5000, 70000, 5000, QStringLiteral("p.bin"), 0);
    // The receiver reports 5000, so the chunk made ready for 40000 is of no use and must not go
    // out. The next chunks start at 5000, 25000, 45000 and 65000, the last with 5000 bytes.
    sender.resumeAt(B, resume.c_str(), resume.length());
    // Each call stands for one answer. The loop stops when the manager leaves this state, which it
    // does once the end has been sent.
    while (sender.peerState(B) == FileSendManager::SENDING_DATA)
        sender.onAcknowledge(B);
    EXPECT_EQ((std::vector<uint64_t>{0, 20000, 5000, 25000, 45000, 65000}), out.positions());
    EXPECT_EQ(fileEnd, out.sent.back().subType);
    // Puts each chunk where its position says, as a receiver would. Chunks overlap after the
    // resume, and a later one replaces the bytes of an earlier one.
    std::string written(data.size(), '\0');
    for (const Outbox::Sent& message : out.sent) {
        if (message.subType == fileData)
            written.replace(FileTransferMessages::readPosition(message.payload.data()), message.payload.size() - 8,
                            message.payload.substr(8));
    }
    EXPECT_EQ(data, written);
}

// A chunk is answered once checked: when its 233 leaves, the chunk is not on disk yet and the
// listener has not heard of it.
TEST(FileReceiveAnswer, answersAChunkBeforeWritingOrReportingIt)
{
    TemporaryDirectory folder;
    std::string path = folder.path() + "/r.bin";
    std::string data = bytesOf(30000, 13);
    Outbox out;
    RecordingFileReceive listener;
    FileReceiveManager receiver;
    receiver.setCommunicator(&out);
    receiver.setListener(&listener);
    Array<FileReceiveManager::OfferAnswer> answers;
    answers.add({fileAccept, String("<xml/>"), QStringLiteral("r.bin"), 30000, q(path), 0, false});
    receiver.answerOffer(A, answers);
    // The header makes the receiver create the temporary file, so its name can be looked up below.
    receiver.onFileHeader(A);
    // For each answer, the size of the part on disk and the number of progress reports at the
    // moment the answer left.
    std::vector<std::pair<uintmax_t, int>> atAnswer;
    // Written under its temporary name until it is complete.
    const std::string part = partFileOf(folder.path(), "r.bin");
    ASSERT_FALSE(part.empty());
    // Set after the header has been handled, so that the header's own answer is not among those
    // recorded.
    out.onSend = [&](const Outbox::Sent& message) {
        if (message.subType == fileAck)
            atAnswer.push_back({fs::file_size(part), listener.progressReports()});
    };
    int reports = listener.progressReports();
    std::string first = chunk(0, data.substr(0, 20000));
    receiver.writeChunk(A, first.data(), (int)first.size());
    ASSERT_EQ(1u, atAnswer.size());
    // Nothing on disk and no new report when the answer left. The checks below show that both had
    // happened by the time writeChunk returned.
    EXPECT_EQ(0u, atAnswer[0].first);
    EXPECT_EQ(reports, atAnswer[0].second);
    EXPECT_EQ(20000u, fs::file_size(part));
    // 20000 of 30000 bytes are there, so the file does not have its final name yet.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_GT(listener.progressReports(), reports);
}

// Blocks the accepting thread in its second transferStarted until the sender has finished: the
// accepting side is slow between two answers while the first (empty) file could end.
class SlowAcceptance : public RecordingFileReceive {
public:
    void transferStarted(int id) override
    {
        RecordingFileReceive::transferStarted(id);
        // Calls on other threads are let through and not counted. The thread is tested first, so
        // the plain int is changed by the accepting thread alone.
        if (std::this_thread::get_id() == acceptor && ++calls == 2)
            waitUntil(finished, WAIT_MS);
    }
    // The thread that constructs the listener, which in the test below is also the one that
    // accepts the offer.
    std::thread::id acceptor = std::this_thread::get_id();
    int calls = 0;
    std::function<bool()> finished;
};

// The answers to one offer leave together, so the sender has every accepted file queued before
// the first can end: one completion on each side, however slow the accepting thread.
TEST_F(FileTransfer, answersToOneOfferLeaveTogetherSoNeitherSideCompletesEarly)
{
    SlowAcceptance slow;
    // The accepting thread waits for the sender to complete. That can happen during its second
    // call only if the answers for the three files have already left. With answers sent one by
    // one, the empty file could finish alone and cause a completion too early.
    slow.finished = [this] { return completed(aSend, B); };
    b.setFileReceiveListener(&slow);
    std::vector<std::string> paths = {sourceFile("empty.bin", ""), sourceFile("one.bin", "1"),
                                      sourceFile("two.bin", "22")};
    offerAndAccept(b, slow, B, paths, target.path());
    ASSERT_TRUE(waitUntil([&] { return readBytes(target.path() + "/two.bin") == "22" && completed(slow, A); },
                          WAIT_MS));
    settle();
    EXPECT_EQ(1, aSend.count(event("transferCompleted", B)));
    EXPECT_EQ(1, slow.count(event("transferCompleted", A)));
    EXPECT_EQ("1", readBytes(target.path() + "/one.bin"));
    // slow is a local object and is gone before TearDown runs, so the communicator must not keep
    // pointing to it.
    b.setFileReceiveListener(&bReceive);
}
