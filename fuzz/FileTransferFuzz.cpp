// The file-transfer messages 230 to 239 as one peer (participant 7) sends them, through the
// communicator's own dispatch to the real sender and receiver, with files in a temporary folder.
// Byte 0: bit 0 makes this side offer its source file to the peer and take the peer's acceptance
// of it, so that the sender is in play too. Then records: sub-type (230 + byte % 10), a 16-bit
// big-endian length, the payload. Every offer that comes is accepted into the folder "recv".
// Checked: nothing is created outside "recv" and nothing there but regular files; the source file
// is never changed; every chunk this side sends carries 1 to 20000 bytes of the source at its
// position; after all transfers are cancelled, every file kept in "recv" was ended as complete:
// at least its accepted size and at most one chunk more, never holes of a peer's making.
#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "FuzzFolder.h"

#include "session/SessionCommunicator.h"

#include "base/XMLItem.h"

#include <QTemporaryDir>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int PEER = 7;
constexpr size_t SOURCE_SIZE = 45000;

struct Harness : IFileMessageSender, IFileReceive {
    void sendFileMessage(int participantId, int subType, const char* data, int length) override
    {
        FUZZ_CHECK(participantId == PEER);
        std::string payload(data ? data : "", data ? (size_t)length : 0);
        if (subType == fileData) {
            FUZZ_CHECK(payload.size() > 8 && payload.size() <= 20008);
            uint64_t position = FileTransferMessages::readPosition(payload.data());
            FUZZ_CHECK(position + payload.size() - 8 <= source.size());
            FUZZ_CHECK(source.compare((size_t)position, payload.size() - 8, payload, 8, std::string::npos) == 0);
        }
        if (subType == fileAccept)
            answers.push_back(payload);
    }
    void fileRequest(int, Array<FileRequestInfo>& files) override
    {
        for (int i = 0; i < files.size(); ++i)
            offered.push_back(files[i]);
    }
    void transferStarted(int) override {}
    void filesCanceledForUser(int, const QStringList&, int) override {}
    void totalProgressUpdate(int, int, const QString&, int, int, int) override {}
    void transferCompleted(int) override {}

    std::string source;
    std::vector<FileRequestInfo> offered;
    std::vector<std::string> answers;
};

std::unique_ptr<QTemporaryDir> s_top;
std::unique_ptr<SessionCommunicator> s_comm;
Harness s_harness;
std::string s_recv;
std::string s_sourcePath;
// Accepted size by save path.
std::map<std::string, int64_t> s_accepted;

std::string hexChild(const std::string& xml, const char* name)
{
    XMLItem item;
    item.parse(xml.c_str());
    return fromHexUnicode(item.child(name).text).toStdString();
}

// Takes what the peer offered, and records the size of each file this side accepted.
void acceptOffers()
{
    if (s_harness.offered.empty())
        return;
    Array<FileRequestInfo> files;
    for (const FileRequestInfo& file : s_harness.offered)
        files.add(file);
    s_harness.offered.clear();
    s_harness.answers.clear();
    s_comm->acceptFileRequest(PEER, QStringLiteral("Me"), QString::fromStdString(s_recv), files, true);
    // One 231 per accepted file, in offer order; the refused ones got a 232.
    size_t next = 0;
    for (int i = 0; i < files.size() && next < s_harness.answers.size(); ++i) {
        std::string save = hexChild(s_harness.answers[next], "save_file_name");
        if (hexChild(s_harness.answers[next], "file_name") != files[i].name.toStdString())
            continue;
        FUZZ_CHECK(save.rfind(s_recv + "/", 0) == 0);
        FUZZ_CHECK(save.find('/', s_recv.size() + 1) == std::string::npos);
        s_accepted[save] = files[i].size;
        ++next;
    }
}

void checkFolders()
{
    for (const auto& entry : fs::directory_iterator(s_top->path().toStdString())) {
        std::string name = entry.path().filename().string();
        FUZZ_CHECK(name == "recv" || name == "src");
    }
    for (const auto& entry : fs::directory_iterator(s_recv))
        FUZZ_CHECK(entry.is_regular_file() && !entry.is_symlink());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_top = fuzzTemporaryFolder();
    std::string top = s_top->path().toStdString();
    s_recv = top + "/recv";
    fs::create_directory(s_recv);
    fs::create_directory(top + "/src");
    s_sourcePath = top + "/src/source.bin";
    for (size_t i = 0; i < SOURCE_SIZE; ++i)
        s_harness.source += (char)(i * 131 + (i >> 8));
    fuzzWriteFile(s_sourcePath, s_harness.source.data(), s_harness.source.size());
    s_comm = std::make_unique<SessionCommunicator>();
    // Headers are sent by the harness, so that a run depends on the input alone.
    s_comm->fileSendManager.stop(false);
    s_comm->fileSendManager.interrupt();
    s_comm->fileSendManager.stop(true);
    s_comm->fileMessageRoute = &s_harness;
    s_comm->setFileReceiveListener(&s_harness);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    s_accepted.clear();
    if (data[0] & 1) {
        Array<QString> paths;
        paths.add(QString::fromStdString(s_sourcePath));
        s_comm->offerFilesToPresenter(PEER, paths);
        String accept = FileTransferMessages::answer(QStringLiteral("source.bin"),
                                                     QString::fromStdString(s_sourcePath),
                                                     QStringLiteral("/peer/source.bin"), QStringLiteral("Peer"), 0);
        s_comm->onFileTransferMessage(PEER, fileAccept, accept.c_str(), accept.length());
        s_comm->fileSendManager.sendPendingHeaders();
    }
    size_t at = 1;
    while (at + 3 <= size) {
        int subType = fileOffer + data[at] % 10;
        size_t length = ((size_t)data[at + 1] << 8) | data[at + 2];
        at += 3;
        if (length > size - at)
            length = size - at;
        s_comm->onFileTransferMessage(PEER, subType, (const char*)data + at, (int)length);
        at += length;
        acceptOffers();
        s_comm->fileSendManager.sendPendingHeaders();
        checkFolders();
    }

    // What ends now was not completed; it must go. What stays was ended as complete.
    s_comm->cancelAllTransfers();
    checkFolders();
    for (const auto& entry : fs::directory_iterator(s_recv)) {
        auto accepted = s_accepted.find(entry.path().string());
        if (accepted != s_accepted.end()) {
            uint64_t bytes = fs::file_size(entry.path());
            FUZZ_CHECK(bytes >= (uint64_t)accepted->second);
            FUZZ_CHECK(bytes <= (uint64_t)accepted->second + FileTransferMessages::CHUNK_DATA);
        }
        fs::remove(entry.path());
    }
    FUZZ_CHECK(fuzzReadFile(s_sourcePath) == s_harness.source);
    return 0;
}
