/*
 * Builds the XML payloads of the file-transfer messages and reads them back. A builder fills a
 * local XMLItem tree through the add helpers and flattens it with compact; a reader parses the
 * peer's bytes into such a tree and looks its children up by name. Nothing is kept between calls,
 * so the two sides agree only through the element names: after a rename on one side, the other
 * reads an empty field. putPosition and readPosition stand apart and convert the binary position
 * in front of file data.
 */
#include "FileTransferMessages.h"

#include "base/DateTime.h"
#include "base/XMLItem.h"

namespace {

void addText(XMLItem& parent, const char* name, const String& text)
{
    parent.children.add(new XMLItem(name, text.c_str()));
}

// Names travel as hex digits, so characters such as < or & in them cannot disturb the markup;
// hexChild is the inverse.
void addHex(XMLItem& parent, const char* name, const QString& text)
{
    addText(parent, name, toHexUnicode(text));
}

void addNumber(XMLItem& parent, const char* name, int64_t value)
{
    addText(parent, name, String::fromInt64(value));
}

String compact(const XMLItem& root)
{
    return root.toText(-1, true);
}

// The payload carries no terminating byte; an empty or unreadable one leaves root without children.
void parse(XMLItem& root, const char* data, int length)
{
    if (data && length > 0)
        root.parse(String(data, length).c_str());
}

QString hexChild(const XMLItem& item, const char* name)
{
    return fromHexUnicode(item.child(name).text);
}

} // namespace

void FileTransferMessages::putPosition(char* out, uint64_t position)
{
    // Fills from the last byte backwards, which puts the most significant byte at out[0]: 20000 is
    // 0x4E20 and becomes six zero bytes, then 4E and 20. The caller provides room for
    // POSITION_BYTES.
    for (int i = POSITION_BYTES - 1; i >= 0; --i) {
        out[i] = (char)(position & 0xFF);
        position >>= 8;
    }
}

uint64_t FileTransferMessages::readPosition(const char* data)
{
    uint64_t position = 0;
    // Reads exactly POSITION_BYTES, so the caller checks the length first. The unsigned cast
    // matters: a signed byte such as 0x80 would be sign-extended and set all the higher bits of
    // the position.
    for (int i = 0; i < POSITION_BYTES; ++i)
        position = (position << 8) | (unsigned char)data[i];
    return position;
}

String FileTransferMessages::offer(const Array<FileRequestInfo>& files)
{
    XMLItem root;
    XMLItem* list = new XMLItem("files");
    // Added before the loop, so an empty array still gives a "files" element.
    root.children.add(list);
    for (int i = 0; i < files.size(); ++i) {
        XMLItem* file = new XMLItem("file");
        list->children.add(file);
        addHex(*file, "name", files[i].name);
        addHex(*file, "path", files[i].path);
        addNumber(*file, "size", files[i].size);
        addText(*file, "time", DateTime::toCompactString(files[i].time));
    }
    return compact(root);
}

void FileTransferMessages::readOffer(const char* data, int length, Array<FileRequestInfo>& files)
{
    XMLItem root;
    parse(root, data, length);
    const XMLItem& list = root.child("files");
    for (int i = 0; i < list.children.size(); ++i) {
        const XMLItem& file = *list.children[i];
        // Entries are appended; what the caller's array already holds stays in front of them.
        files.add(FileRequestInfo(hexChild(file, "name"), hexChild(file, "path"), file.child("size").text.toInt64(),
                                  DateTime::parseCompact(file.child("time").text).getTime()));
    }
}

// Accepting and refusing share this payload, and nothing in it tells them apart: only the sub-type
// it is sent under does.
String FileTransferMessages::answer(const QString& fileName, const QString& pathFileName, const QString& saveFileName,
                                    const QString& screenName, int64_t fileTime)
{
    XMLItem root;
    addHex(root, "file_name", fileName);
    addHex(root, "path_file_name", pathFileName);
    addHex(root, "save_file_name", saveFileName);
    addHex(root, "screen_name", screenName);
    addText(root, "file_time", DateTime::toCompactString(fileTime));
    return compact(root);
}

void FileTransferMessages::readAnswer(const char* data, int length, QString& pathFileName, QString& saveFileName,
                                      QString& screenName)
{
    XMLItem root;
    parse(root, data, length);
    // All three outputs are assigned in every case, so an unreadable payload empties them rather
    // than leaving old values.
    pathFileName = hexChild(root, "path_file_name");
    saveFileName = hexChild(root, "save_file_name");
    screenName = hexChild(root, "screen_name");
}

String FileTransferMessages::header(const QString& fileName, const QString& saveFileName, int64_t fileTime,
                                    uint64_t fileSize)
{
    XMLItem root;
    addHex(root, "file_name", fileName);
    addHex(root, "save_file_name", saveFileName);
    addText(root, "file_time", DateTime::toCompactString(fileTime));
    addNumber(root, "file_size", (int64_t)fileSize);
    return compact(root);
}

namespace {

// The "reason" texts of a 237, in FileTransferFailure order from FILE_CANCELLED.
const char* const FAILURE_TEXTS[] = {"cancelled", "left", "disk_full", "write_failed", "read_failed", "broken"};
// The count follows the table, and abort and readAbort both use it. A new failure needs its text
// at index value - 1: FILE_DISK_FULL is 3 and stands at index 2.
constexpr int FAILURE_COUNT = sizeof FAILURE_TEXTS / sizeof FAILURE_TEXTS[0];

} // namespace

String FileTransferMessages::abort(AbortType type, int failure)
{
    XMLItem root;
    // Any type but ABORT_SENDING goes out as "RECEIVING", ABORT_UNKNOWN included.
    addText(root, "type", type == ABORT_SENDING ? "SENDING" : "RECEIVING");
    // With the flag masked off, 3 picks index 2, "disk_full". 0x103 also masks to 3, but the flag
    // is tested again below and gives "cancelled", as do numbers outside the table such as 0 or 7.
    const int reason = failure & ~FILE_FAILURE_BY_PEER;
    // What the other side said is not ours to pass on: answering its abort is a cancel.
    addText(root, "reason",
            FAILURE_TEXTS[(failure & FILE_FAILURE_BY_PEER) || reason < 1 || reason > FAILURE_COUNT ? 0 : reason - 1]);
    return compact(root);
}

FileTransferMessages::AbortType FileTransferMessages::readAbort(const char* data, int length, int* failure)
{
    XMLItem root;
    parse(root, data, length);
    if (failure) {
        *failure = FILE_CANCELLED | FILE_FAILURE_BY_PEER;
        const String reason = root.child("reason").text;
        // A missing or unknown text matches nothing and keeps the cancelled value set above.
        // "disk_full" matches at i = 2 and gives 3 with the flag, 0x103.
        for (int i = 0; i < FAILURE_COUNT; ++i)
            if (reason == FAILURE_TEXTS[i])
                *failure = (i + 1) | FILE_FAILURE_BY_PEER;
    }
    QString type = QString::fromUtf8(root.child("type").text.c_str()).toUpper();
    if (type == QLatin1String("SENDING"))
        return ABORT_SENDING;
    if (type == QLatin1String("RECEIVING"))
        return ABORT_RECEIVING;
    return ABORT_UNKNOWN;
}

String FileTransferMessages::resumeResponse(uint64_t progress, uint64_t size, uint64_t position,
                                            const QString& fileName, int64_t fileTime)
{
    XMLItem root("file_transfer_resume_response");
    addNumber(root, "progress", (int64_t)progress);
    addNumber(root, "size", (int64_t)size);
    addNumber(root, "pos", (int64_t)position);
    addHex(root, "file_name", fileName);
    addText(root, "file_time", DateTime::toCompactString(fileTime));
    return compact(root);
}

uint64_t FileTransferMessages::readResumePosition(const char* data, int length)
{
    XMLItem root;
    parse(root, data, length);
    int64_t position = root.child("pos").text.toInt64();
    // Cast directly, -1 would become 18446744073709551615; 0 means sending from the start of the
    // file.
    return position < 0 ? 0 : (uint64_t)position;
}
