// File transfer between real communicators through the fixture's session server; the files on
// disk are compared byte for byte.
#include "CommunicatorParties.h"
#include "FileTransferRig.h"

#include "tests/base/TemporaryDirectory.h"
#include "tests/base/TestBytes.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The limit in milliseconds handed to waitUntil and waitForLog. Where a test must show that
// nothing more happens there is no condition to wait for, so those places use a short fixed sleep
// instead.
constexpr int WAIT_MS = 30000;

std::string hex(const std::string& bytes)
{
    // The size travels with the pointer because frames contain zero bytes: a conversion that
    // stopped at the first zero would cut a frame after its sender id.
    return RecordingListener::hex(bytes.data(), (int)bytes.size());
}

// The hex of a 0x28 frame as the raw client sends it.
std::string frame(int subType, int sender, int receiver, const std::string& payload)
{
    std::string head;
    head += (char)0x28;
    head += (char)subType;
    // Both ids are decimal text ended by a zero byte, and one more zero byte closes the head.
    // Sender 7 and receiver 12 give 37 00 31 32 00 00 after the two leading bytes. The zeros are
    // added as the character '\0'; the string literal "\0" would append nothing.
    head += std::to_string(sender) + '\0' + std::to_string(receiver) + '\0' + '\0';
    return hex(head + payload);
}

// The file-transfer sub-types the fixture routed from one participant to another, in order.
std::vector<int> routed(const std::string& log, int from, int to)
{
    std::vector<int> out;
    std::istringstream lines(log);
    std::string line;
    std::string prefix = "session: extended 0x";
    // The closing space matters: without it the route "to 1" would also match a line "to 12". A
    // line that reports a loss says "from 5 lost", which does not have this form, so lost messages
    // are not counted as routed.
    std::string route = " from " + std::to_string(from) + " to " + std::to_string(to) + " ";
    while (std::getline(lines, line)) {
        size_t at = line.find(prefix);
        if (at == std::string::npos || line.find(route) == std::string::npos)
            continue;
        // The two characters after "0x" are read as base 16, so "0xED" becomes 237, the value the
        // constants such as fileAbort are compared with.
        int subType = std::stoi(line.substr(at + prefix.size(), 2), nullptr, 16);
        // Other extended messages of the session share this log format. The range test drops them,
        // which relies on the file-transfer sub-types lying between fileOffer and
        // fileResumeResponse.
        if (subType >= fileOffer && subType <= fileResumeResponse)
            out.push_back(subType);
    }
    return out;
}

int count(const std::vector<int>& subTypes, int subType)
{
    return (int)std::count(subTypes.begin(), subTypes.end(), subType);
}

// Records whether the participant still had files queued on this side when its departure came.
class LeaveWatcher : public RecordingListener {
public:
    // Stays null until the test sets it. A departure that came before that would leave
    // stateAtLeave at -2, so the test's wait for it would run out.
    SessionCommunicator* comm = nullptr;
    // -2 means no departure has been seen yet. It must differ from -1, which peerState gives when
    // nothing is queued for that participant. It is atomic because the communicator's thread
    // writes it while the test's thread polls it.
    std::atomic<int> stateAtLeave{-2};
    void onParticipantLeft(const QString& name, int id, bool flag) override
    {
        // The state is taken inside the callback, before the event is recorded. Reading it later
        // from the test could not tell files dropped before the callback from files dropped after
        // it.
        stateAtLeave = comm ? comm->fileSendManager.peerState(id) : -2;
        RecordingListener::onParticipantLeft(name, id, flag);
    }
};

// Fixture for transfers through the session server. A test starts the session, calls listen() to
// attach the recorders, makes an offer and accepts it, then compares the files on disk, the
// recorded events and the sub-types found in the server's log. The raw client helpers let a test
// put hand-made messages in place of a real party's.
class FileTransferSession : public SessionCommunicatorTest {
protected:
    void SetUp() override
    {
        SessionCommunicatorTest::SetUp();
        // With an empty path, sourceFile would build "/name" and write at the root of the file
        // system. A fatal failure in SetUp keeps the test body from running.
        ASSERT_FALSE(source.path().empty());
        ASSERT_FALSE(target.path().empty());
    }
    void TearDown() override
    {
        for (Party* party : {presenter.get(), viewer.get(), third.get()}) {
            // A party can be absent here: third exists in one test, and the test with the
            // LeaveWatcher has already destroyed its presenter.
            if (!party)
                continue;
            // The recorders in sends and receives are destroyed before the parties, because
            // members of this class go before those of its base and third is declared ahead of the
            // maps. The listeners must therefore be detached here, or a party still running could
            // call a destroyed recorder.
            party->comm.cancelAllTransfers();
            party->comm.setFileSendListener(nullptr);
            party->comm.setFileReceiveListener(nullptr);
        }
    }

    // Attaches recorders to the parties that exist at the time of the call, so a test that uses
    // third must create it first. The map creates a recorder on first use, and its entries keep
    // their address when others are added, so the pointers handed out stay valid.
    void listen()
    {
        for (Party* party : {presenter.get(), viewer.get(), third.get()}) {
            if (!party)
                continue;
            party->comm.setFileSendListener(&sends[party]);
            party->comm.setFileReceiveListener(&receives[party]);
        }
    }

    std::string sourceFile(const std::string& name, const std::string& data)
    {
        std::string path = source.path() + "/" + name;
        writeBytes(path, data);
        return path;
    }

    // from offers the files to `to`, which accepts them into the folder.
    void offerAndAccept(Party& from, Party& to, const std::vector<std::string>& paths, const std::string& folder)
    {
        RecordingFileReceive& listener = receives[&to];
        // The number of offers so far is also the index of the next one. After one earlier offer,
        // before is 1, and offer(1) below is the new one, so the helper can be used again with the
        // same receiver.
        size_t before = listener.offers();
        Array<QString> list;
        for (const std::string& path : paths)
            list.add(QString::fromStdString(path));
        from.comm.offerFilesToPresenter(to.comm.partyId, list);
        ASSERT_TRUE(waitUntil([&] { return listener.offers() > before; }, WAIT_MS)) << fixture().log();
        to.comm.acceptFileRequest(from.comm.partyId, to.comm.screenName, QString::fromStdString(folder),
                                  listener.offer(before), true);
    }

    // The session of startSession, listened to, with a raw client in it: its party id, 0 when
    // any of it failed.
    int startWithRawClient()
    {
        startSession();
        // A failed ASSERT in startSession leaves that function but not this one. Without this
        // check the code would go on with parties that may not exist. This function returns an
        // int, so it cannot use ASSERT itself and reports failure as 0.
        if (testing::Test::HasFatalFailure())
            return 0;
        listen();
        return joinRaw();
    }
    // A raw client joins the session; its party id, 0 when it could not.
    int joinRaw()
    {
        const std::string joined = fixture().request("/raw/join?key=" + key + "&name=Raw");
        // rfind with start 0 tests whether the reply begins with "party=". EXPECT records the
        // failure and lets the function return 0, where ASSERT would not compile in a function
        // with a result. "party=12" gives 12.
        EXPECT_EQ(joined.rfind("party=", 0), 0u) << joined;
        return joined.rfind("party=", 0) == 0 ? std::stoi(joined.substr(6)) : 0;
    }
    // The raw client sends a file-transfer message to the receiver.
    void sendRaw(int raw, int receiver, int subType, const std::string& payload)
    {
        // The frame goes into the request as hex, so that its zero and other unprintable bytes can
        // travel in a query string.
        fixture().request("/raw/send?party=" + std::to_string(raw) + "&payload=" + frame(subType, raw, receiver, payload));
    }

    // The raw client offers the files to the viewer, which accepts them into the target folder.
    void rawOfferAccepted(int raw, const Array<FileRequestInfo>& files)
    {
        RecordingFileReceive& listener = receives[viewer.get()];
        const size_t before = listener.offers();
        // The offer is built from the given names and sizes alone; no such files need exist. That
        // lets a test announce names and sizes of its own choosing.
        const String offer = FileTransferMessages::offer(files);
        sendRaw(raw, viewer->comm.partyId, fileOffer, std::string(offer.c_str(), (size_t)offer.length()));
        ASSERT_TRUE(waitUntil([&] { return listener.offers() > before; }, WAIT_MS)) << fixture().log();
        viewer->comm.acceptFileRequest(raw, viewer->comm.screenName, QString::fromStdString(target.path()),
                                       listener.offer(before), true);
    }

    // Tells whether the recorder has heard of at least one completed transfer with the other
    // party. The party passed is the one at the far end: sends[viewer] is asked about the
    // presenter.
    bool completed(FileEvents& events, Party& other)
    {
        return events.count(event("transferCompleted", other.comm.partyId)) > 0;
    }

    TemporaryDirectory source;
    TemporaryDirectory target;
    TemporaryDirectory target2;
    std::unique_ptr<Party> third;
    std::map<Party*, RecordingFileSend> sends;
    std::map<Party*, RecordingFileReceive> receives;
};

} // namespace

TEST_F(FileTransferSession, sendsSeveralFilesToOneReceiverInOrder)
{
    startSession();
    listen();
    // The sizes cover several chunks, none, and exactly one full chunk: 45000 bytes go as 20000,
    // 20000 and 5000, the empty file sends no data, and 20000 bytes fill one chunk without an
    // empty one after it.
    std::vector<std::string> data = {bytesOf(45000, 1), std::string(), bytesOf(20000, 2)};
    offerAndAccept(*viewer, *presenter,
                   {sourceFile("one.bin", data[0]), sourceFile("empty.bin", data[1]), sourceFile("two.bin", data[2])},
                   target.path());
    ASSERT_TRUE(waitUntil([&] { return completed(sends[viewer.get()], *presenter) &&
                                       completed(receives[presenter.get()], *viewer); },
                          WAIT_MS))
        << fixture().log();
    EXPECT_EQ(data[0], readBytes(target.path() + "/one.bin"));
    EXPECT_TRUE(fs::exists(target.path() + "/empty.bin"));
    EXPECT_EQ(0u, fs::file_size(target.path() + "/empty.bin"));
    EXPECT_EQ(data[2], readBytes(target.path() + "/two.bin"));

    int v = viewer->comm.partyId, p = presenter->comm.partyId;
    ASSERT_TRUE(fixture().waitForLog("from " + std::to_string(p) + " to " + std::to_string(v) + " length=", WAIT_MS));
    std::string log = fixture().log();
    std::vector<int> sent = routed(log, v, p);
    // One offer covers the three files. Each file then has its header, its chunks and its end, and
    // the next header follows the previous end, which shows that the files are not interleaved.
    std::vector<int> expected = {fileOffer,  fileHeader, fileData, fileData, fileData, fileEnd, fileHeader,
                                 fileEnd,    fileHeader, fileData, fileEnd};
    EXPECT_EQ(expected, sent);
    std::vector<int> answers = routed(log, p, v);
    EXPECT_EQ(3, count(answers, fileAccept));
    // Headers, chunks and ends are each acknowledged: 3 headers, 3 + 0 + 1 chunks and 3 ends make
    // 10.
    EXPECT_EQ(10, count(answers, fileAck));
    EXPECT_EQ(0, count(answers, fileAbort));
}

TEST_F(FileTransferSession, sendsToTwoReceiversInParallel)
{
    startSession();
    third.reset(new Party(web(), "Cy"));
    third->comm.joinSession(QString::fromStdString(key), "", QString::fromUtf8("Cy"));
    ASSERT_TRUE(third->listener.waitFor("onSessionJoined")) << third->log.text();
    // Called after third has joined, because listen() passes over a party that does not exist yet.
    listen();
    // The files need different numbers of chunks, 15 for 300000 bytes and 9 for 170001, so one
    // transfer has to go on correctly after the other has ended.
    std::string forViewer = bytesOf(300000, 3), forThird = bytesOf(170001, 4);
    offerAndAccept(*presenter, *viewer, {sourceFile("v.bin", forViewer)}, target.path());
    offerAndAccept(*presenter, *third, {sourceFile("t.bin", forThird)}, target2.path());
    ASSERT_TRUE(waitUntil([&] { return completed(receives[viewer.get()], *presenter) &&
                                       completed(receives[third.get()], *presenter) &&
                                       completed(sends[presenter.get()], *viewer) &&
                                       completed(sends[presenter.get()], *third); },
                          WAIT_MS))
        << fixture().log();
    EXPECT_EQ(forViewer, readBytes(target.path() + "/v.bin"));
    EXPECT_EQ(forThird, readBytes(target2.path() + "/t.bin"));
}

// The raw client plays the sender: an offer with folder parts in its name, then chunks no real
// sender makes.
TEST_F(FileTransferSession, aHostileSenderCanNeitherLeaveTheFolderNorGrowTheFile)
{
    const int raw = startWithRawClient();
    ASSERT_NE(0, raw);
    int v = viewer->comm.partyId;
    auto send = [&](int subType, const std::string& payload) { sendRaw(raw, v, subType, payload); };
    auto got = [&](int subType) {
        // Two hex digits and the terminating zero. An acknowledgement, 233, becomes "e9", so the
        // log is searched for "got 28e9".
        char head[3];
        snprintf(head, sizeof head, "%02x", subType);
        return fixture().waitForLog("raw " + std::to_string(raw) + ": got 28" + head, WAIT_MS);
    };

    Array<FileRequestInfo> files;
    // The two names get different answers. The first is cut to its last part, escaped.txt, and
    // accepted; the second has no usable name left and is refused. Hence one accept, one refusal
    // and one queued file below.
    files.add(FileRequestInfo(QStringLiteral("../../escaped.txt"), QStringLiteral("/x"), 100, 0));
    files.add(FileRequestInfo(QStringLiteral(".."), QStringLiteral("/x"), 100, 0));
    ASSERT_NO_FATAL_FAILURE(rawOfferAccepted(raw, files));
    RecordingFileReceive& listener = receives[viewer.get()];
    ASSERT_TRUE(got(fileAccept));
    ASSERT_TRUE(got(fileRefuse));
    EXPECT_EQ(1, viewer->comm.fileReceiveManager.queuedFiles(raw));

    send(fileHeader, "<xml/>");
    ASSERT_TRUE(got(fileAck));
    EXPECT_FALSE(partFileOf(target.path(), "escaped.txt").empty()) << ::testing::PrintToString(partFiles(target.path()));
    char position[8];
    // The offered size is 100 bytes, and this position is 2 to the 40th. Writing one byte there
    // would make a file of about a terabyte, so the receiver has to abort before it writes.
    FileTransferMessages::putPosition(position, 1ULL << 40);
    send(fileData, std::string(position, 8) + "x");
    ASSERT_TRUE(got(fileAbort)) << fixture().log();
    ASSERT_TRUE(waitUntil([&] { return listener.count(event("filesCanceledForUser", raw)) == 1; }, WAIT_MS));
    EXPECT_FALSE(fs::exists(target.path() + "/escaped.txt"));
    EXPECT_TRUE(partFiles(target.path()).empty());
    EXPECT_EQ(0, viewer->comm.fileReceiveManager.queuedFiles(raw));
    std::vector<std::string> left;
    // Looks in the folder directly above the target, where a file would land if a folder part of
    // the offered name had been followed.
    for (const auto& entry : fs::directory_iterator(fs::path(target.path()).parent_path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(std::find(left.begin(), left.end(), "escaped.txt"), left.end());
    EXPECT_FALSE(listener.count(event("transferCompleted", raw)));
}

// The raw client accepts and then never answers the header, and then leaves.
TEST_F(FileTransferSession, aParticipantLeavingMidTransferHasItsFilesDroppedFirst)
{
    LeaveWatcher watcher;
    presenter.reset(new Party(web(), "Ada", &watcher));
    // The presenter's thread calls the watcher: it goes first.
    struct Release {
        std::unique_ptr<Party>& party;
        ~Release() { party.reset(); }
    } release{presenter};
    // Set before the session starts, so that no departure can find the pointer null.
    watcher.comm = &presenter->comm;
    startSession(nullptr, false);
    listen();
    const int raw = joinRaw();
    ASSERT_NE(0, raw);
    ASSERT_TRUE(watcher.waitFor("onParticipantJoined"));
    std::string path = sourceFile("stalled.bin", bytesOf(50000, 5));
    Array<QString> list;
    list.add(QString::fromStdString(path));
    presenter->comm.offerFilesToPresenter(raw, list);
    int p = presenter->comm.partyId;
    // The answer must name the path that was offered, since an acceptance of another path queues
    // nothing. The save path is text the sender passes on; nothing is written there.
    String accept = FileTransferMessages::answer(QStringLiteral("stalled.bin"), QString::fromStdString(path),
                                                 QStringLiteral("/nowhere/stalled.bin"), QStringLiteral("Raw"), 0);
    sendRaw(raw, p, fileAccept, std::string(accept.c_str(), (size_t)accept.length()));
    // The raw client does not acknowledge the header, so the sender stays in this state, with the
    // file queued and no data sent, until the departure.
    ASSERT_TRUE(waitUntil([&] { return presenter->comm.fileSendManager.peerState(raw) ==
                                       FileSendManager::HEADER_SENT; },
                          WAIT_MS))
        << fixture().log();

    fixture().request("/raw/send?party=" + std::to_string(raw) + "&payload=06");
    ASSERT_TRUE(waitUntil([&] { return watcher.stateAtLeave != -2; }, WAIT_MS)) << fixture().log();
    // -1 says that nothing was queued for the raw client any more when the callback ran: the files
    // are dropped first, and then the departure is reported.
    EXPECT_EQ(-1, watcher.stateAtLeave.load());
    EXPECT_TRUE(fixture().waitForLog("session: extended 0xED from " + std::to_string(p) + " to " + std::to_string(raw),
                                     WAIT_MS));
    std::string log = fixture().log();
    EXPECT_EQ(std::vector<int>({fileOffer, fileHeader, fileAbort}), routed(log, p, raw)) << log;
    EXPECT_FALSE(sends[presenter.get()].count(event("transferCompleted", raw)));
    // The sender hears which file ended, and why.
    EXPECT_EQ(1, sends[presenter.get()].count(why(raw, FILE_PARTICIPANT_LEFT, {"stalled.bin"})));
}

// The sender leaves mid-file: the receiver drops the part at once and hears which file ended and
// why, instead of waiting for a sender that is gone.
TEST_F(FileTransferSession, aSenderLeavingMidFileEndsItWithItsNameAndWhy)
{
    const int raw = startWithRawClient();
    ASSERT_NE(0, raw);
    int v = viewer->comm.partyId;
    auto send = [&](int subType, const std::string& payload) { sendRaw(raw, v, subType, payload); };
    Array<FileRequestInfo> files;
    files.add(FileRequestInfo(QStringLiteral("gone.bin"), QStringLiteral("/x/gone.bin"), 50000, 0));
    files.add(FileRequestInfo(QStringLiteral("next.bin"), QStringLiteral("/x/next.bin"), 10, 0));
    ASSERT_NO_FATAL_FAILURE(rawOfferAccepted(raw, files));
    RecordingFileReceive& listener = receives[viewer.get()];
    send(fileHeader, "<xml/>");
    // Eight zero bytes are position 0, followed by one full chunk of 20000. The file was offered
    // with 50000 bytes, so it stays unfinished when the sender goes.
    send(fileData, std::string(8, '\0') + std::string(20000, 'g'));
    ASSERT_TRUE(fixture().waitForLog("raw " + std::to_string(raw) + ": got 28e9", WAIT_MS)) << fixture().log();
    // One part and not two: next.bin is accepted and queued, but its header has not come, so
    // nothing has been created for it.
    ASSERT_TRUE(waitUntil([&] { return partFiles(target.path()).size() == 1; }, WAIT_MS));

    fixture().request("/raw/send?party=" + std::to_string(raw) + "&payload=06");
    ASSERT_TRUE(waitUntil([&] { return listener.count(event("filesCanceledForUser", raw)) == 1; }, WAIT_MS))
        << fixture().log();
    // A single event names both the file that had begun and the one still waiting.
    EXPECT_EQ(1, listener.count(why(raw, FILE_PARTICIPANT_LEFT, {"gone.bin", "next.bin"})))
        << ::testing::PrintToString(listener.events());
    EXPECT_TRUE(partFiles(target.path()).empty());
    EXPECT_TRUE(fs::is_empty(target.path()));
    EXPECT_EQ(0, viewer->comm.fileReceiveManager.queuedFiles(raw));
    EXPECT_EQ(0, listener.count(event("transferCompleted", raw)));
}

// Which side acts: the sender (the viewer) or the receiver (the presenter).
struct SideCase {
    const char* name;
    bool sender;
};

std::string sideName(const ::testing::TestParamInfo<SideCase>& info)
{
    return info.param.name;
}

class FileTransferSessionSides : public FileTransferSession, public ::testing::WithParamInterface<SideCase> {
protected:
    // The viewer sends the file to the presenter; the presenter's fourth answer is lost, so the
    // transfer stands with three chunks written.
    void stallMidFile(const std::string& name, const std::string& data)
    {
        startSession();
        listen();
        // The number is how many answers pass before one is lost. The first answers the header and
        // the next two answer chunks 1 and 2, so the lost one is for chunk 3, with 60000 bytes
        // received. It has to be set before the offer, or the count would start too late.
        fixture().set("lose_extended", "E9:3");
        offerAndAccept(*viewer, *presenter, {sourceFile(name, data)}, target.path());
        ASSERT_TRUE(fixture().waitForLog(
            "session: extended 0xE9 from " + std::to_string(presenter->comm.partyId) + " lost", WAIT_MS))
            << fixture().log();
    }
};

class FileTransferSessionResume : public FileTransferSessionSides {};

// The answer to the third chunk is lost with a connection; the side that reconnects starts the
// resume exchange and the file goes on from where the receiver stands.
TEST_P(FileTransferSessionResume, picksTheFileUpAfterAReconnect)
{
    std::string data = bytesOf(200000, 6);
    ASSERT_NO_FATAL_FAILURE(stallMidFile("resumed.bin", data));
    int v = viewer->comm.partyId, p = presenter->comm.partyId;
    // The part received waits under its temporary name: the resume goes on writing it.
    const std::string part = partFileOf(target.path(), "resumed.bin");
    ASSERT_FALSE(part.empty()) << ::testing::PrintToString(partFiles(target.path()));
    fixture().set("lose_extended", "");
    Party& dropped = GetParam().sender ? *viewer : *presenter;
    fixture().request("/drop?party=" + std::to_string(dropped.comm.partyId) + "&channel=control");
    ASSERT_TRUE(dropped.listener.waitFor("onSessionReconnected")) << dropped.log.text();
    ASSERT_TRUE(waitUntil([&] { return completed(sends[viewer.get()], *presenter) &&
                                       completed(receives[presenter.get()], *viewer); },
                          WAIT_MS))
        << fixture().log();
    EXPECT_EQ(data, readBytes(target.path() + "/resumed.bin"));
    EXPECT_FALSE(fs::exists(part));
    EXPECT_TRUE(partFiles(target.path()).empty());

    std::string log = fixture().log();
    std::vector<int> sent = routed(log, v, p);
    std::vector<int> answered = routed(log, p, v);
    // A sender that comes back asks where to go on. A receiver that comes back reports its
    // position unasked, so in that case there is no request, yet there is one response in both.
    EXPECT_EQ(GetParam().sender ? 1 : 0, count(sent, fileResumeRequest));
    EXPECT_EQ(1, count(answered, fileResumeResponse));
    // Chunks 1 to 3 went once; the resume goes on at the fourth.
    EXPECT_EQ(10, count(sent, fileData));
    EXPECT_EQ(0, count(sent, fileAbort) + count(answered, fileAbort));
}

INSTANTIATE_TEST_SUITE_P(Sides, FileTransferSessionResume,
                         ::testing::Values(SideCase{"sender", true}, SideCase{"receiver", false}), sideName);

class FileTransferSessionAbort : public FileTransferSessionSides {};

// The transfer stalls mid-file (the fourth answer is lost), then one side gives up.
TEST_P(FileTransferSessionAbort, endsWithAtMostTwoAbortsAndNoPartialFile)
{
    ASSERT_NO_FATAL_FAILURE(stallMidFile("cut.bin", bytesOf(200000, 7)));
    int v = viewer->comm.partyId, p = presenter->comm.partyId;
    EXPECT_FALSE(fs::exists(target.path() + "/cut.bin"));
    ASSERT_FALSE(partFileOf(target.path(), "cut.bin").empty()) << ::testing::PrintToString(partFiles(target.path()));
    if (!GetParam().sender)
        presenter->comm.cancelTransfers(v);
    else
        viewer->comm.cancelTransfers(p);
    // The receiver hears of the end exactly once, whether it cancelled itself or was told by the
    // sender's abort.
    ASSERT_TRUE(waitUntil([&] { return receives[presenter.get()].count(event("filesCanceledForUser", v)) == 1; },
                          WAIT_MS));
    // Waits for the abort of the side that did not cancel: the presenter's when the sender gives
    // up, the viewer's otherwise. It is the second of the two, so the log is complete after it
    // unless something wrongly answers it.
    ASSERT_TRUE(fixture().waitForLog("session: extended 0xED from " +
                                         std::to_string(GetParam().sender ? p : v),
                                     WAIT_MS))
        << fixture().log();
    EXPECT_FALSE(fs::exists(target.path() + "/cut.bin"));
    EXPECT_TRUE(partFiles(target.path()).empty());
    EXPECT_EQ(-1, viewer->comm.fileSendManager.peerState(p));
    EXPECT_EQ(0, presenter->comm.fileReceiveManager.queuedFiles(v));
    // Nothing answers the second abort.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string log = fixture().log();
    EXPECT_EQ(1, count(routed(log, v, p), fileAbort));
    EXPECT_EQ(1, count(routed(log, p, v), fileAbort));
    EXPECT_FALSE(completed(sends[viewer.get()], *presenter));
    EXPECT_FALSE(completed(receives[presenter.get()], *viewer));
}

// One side cancels while the other's connection is lost, and its abort is lost with that
// connection: the resume of the side that comes back is answered with the abort again, so that
// both sides end and the part of the file goes.
TEST_P(FileTransferSessionAbort, endsBothSidesWhenCancelledWhileTheOtherIsGone)
{
    ASSERT_NO_FATAL_FAILURE(stallMidFile("gone.bin", bytesOf(200000, 8)));
    const bool senderCancels = GetParam().sender;
    Party& cancelling = senderCancels ? *viewer : *presenter;
    Party& gone = senderCancels ? *presenter : *viewer;
    const int cancellingId = cancelling.comm.partyId, goneId = gone.comm.partyId;
    // The count 0 lets no abort pass first, so the one that cancelTransfers sends below is the one
    // lost.
    fixture().set("lose_extended", "ED:0");
    cancelling.comm.cancelTransfers(goneId);
    ASSERT_TRUE(fixture().waitForLog("session: extended 0xED from " + std::to_string(cancellingId) + " lost", WAIT_MS))
        << fixture().log();
    // The send and the receive recorder are different types, and the conditional operator needs
    // one common type, so both are cast to their shared base.
    FileEvents& cancellingEvents = senderCancels ? static_cast<FileEvents&>(sends[&cancelling])
                                                 : static_cast<FileEvents&>(receives[&cancelling]);
    EXPECT_EQ(1, cancellingEvents.count(why(goneId, FILE_CANCELLED, {"gone.bin"})));

    fixture().set("lose_extended", "");
    fixture().request("/drop?party=" + std::to_string(goneId) + "&channel=control");
    ASSERT_TRUE(gone.listener.waitFor("onSessionReconnected")) << gone.log.text();
    FileEvents& goneEvents = senderCancels ? static_cast<FileEvents&>(receives[&gone])
                                           : static_cast<FileEvents&>(sends[&gone]);
    // FILE_FAILURE_BY_PEER is what sets the two sides apart: the cancelling side heard
    // FILE_CANCELLED alone, and this side hears the same reason marked as the other's doing.
    ASSERT_TRUE(goneEvents.waitFor(why(cancellingId, FILE_CANCELLED | FILE_FAILURE_BY_PEER, {"gone.bin"}), 1,
                                   WAIT_MS))
        << fixture().log();
    EXPECT_FALSE(fs::exists(target.path() + "/gone.bin"));
    EXPECT_TRUE(partFiles(target.path()).empty());
    EXPECT_EQ(-1, viewer->comm.fileSendManager.peerState(presenter->comm.partyId));
    EXPECT_EQ(0, presenter->comm.fileReceiveManager.queuedFiles(viewer->comm.partyId));
    EXPECT_FALSE(completed(sends[viewer.get()], *presenter));
    EXPECT_FALSE(completed(receives[presenter.get()], *viewer));
}

INSTANTIATE_TEST_SUITE_P(Sides, FileTransferSessionAbort,
                         ::testing::Values(SideCase{"receiver", false}, SideCase{"sender", true}), sideName);

TEST_F(FileTransferSession, anEmptyOfferAndAnAcceptOfAPathNeverOfferedQueueNothing)
{
    startSession();
    listen();
    int v = viewer->comm.partyId, p = presenter->comm.partyId;
    viewer->comm.offerFilesToPresenter(p, Array<QString>());
    ASSERT_TRUE(waitUntil([&] { return receives[presenter.get()].offers() == 1; }, WAIT_MS)) << fixture().log();
    // An offer without files still arrives and is recorded, with an empty list.
    EXPECT_EQ(0, receives[presenter.get()].offer(0).size());

    // The presenter claims a file of the viewer's that was never offered.
    Array<FileRequestInfo> claimed;
    claimed.add(FileRequestInfo(QStringLiteral("secret.txt"), QString::fromStdString(source.path()), 6, 0));
    // The file really exists with the claimed size of 6 bytes, so the missing offer is the one
    // thing that can keep the viewer from sending it.
    sourceFile("secret.txt", "secret");
    presenter->comm.acceptFileRequest(v, presenter->comm.screenName, QString::fromStdString(target.path()), claimed,
                                      true);
    ASSERT_TRUE(fixture().waitForLog("session: extended 0xE7 from " + std::to_string(p), WAIT_MS));
    // The acceptance has passed the server, but a wrong reaction of the viewer would come a little
    // later. Nothing signals its absence, so the test allows it some time before it looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(-1, viewer->comm.fileSendManager.peerState(p));
    EXPECT_EQ(0, count(routed(fixture().log(), v, p), fileHeader));
    EXPECT_FALSE(sends[viewer.get()].count(event("transferStarted", p)));
    // Accepting queued the file on the presenter's own side, where it would go on waiting for a
    // header that does not come.
    presenter->comm.cancelTransfers(v);
}
