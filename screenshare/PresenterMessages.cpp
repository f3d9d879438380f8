/*
 * Parses viewer packets into plain values. Text messages are cut into zero-terminated fields by
 * readField, turned into numbers by decimal and narrowed by clampToInt; binary ones are read byte
 * by byte after a length check. Outputs are written only once the checks have passed, so a refused
 * packet leaves the caller's values as they were.
 */
#include "screenshare/PresenterMessages.h"

#include "base/String.h"

#include <climits>
#include <string>

namespace PresenterMessages {

namespace {

// The text from pos up to its zero byte, or to the packet's end; whether the zero byte was there.
bool readField(const unsigned char* packet, int length, int& pos, std::string& out)
{
    out.clear();
    while (pos < length && packet[pos] != 0)
        out += (char)packet[pos++];
    if (pos >= length)
        return false;
    ++pos;
    return true;
}

// Leading decimal digits (an optional '-') as a number held within int; 0 for none.
long long decimal(const std::string& text)
{
    long long value = 0;
    size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
    // Capping at each digit keeps the next multiplication far within long long, however many
    // digits come.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if ((value = value * 10 + (text[i] - '0')) > INT_MAX)
            value = INT_MAX;
    return text.size() > 0 && text[0] == '-' ? -value : value;
}

int clampToInt(long long value)
{
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : (int)value;
}

} // namespace

bool readViewerClick(const unsigned char* packet, int length, int zoomPercent, ViewerClick& out)
{
    // Skips the type byte, which is not checked here.
    int pos = 1;
    std::string x, y, id, name;
    if (!packet || length < 1 || !readField(packet, length, pos, x) || !readField(packet, length, pos, y)
        || !readField(packet, length, pos, id))
        return false;
    readField(packet, length, pos, name);
    long long px = decimal(x), py = decimal(y);
    // Undoes the zoom: at 50 percent, 100 becomes 200. A small zoom can push the result past int,
    // hence the long long and the clamp below.
    if (zoomPercent != 100 && zoomPercent > 0) {
        px = px * 100 / zoomPercent;
        py = py * 100 / zoomPercent;
    }
    out.x = clampToInt(px);
    out.y = clampToInt(py);
    out.participantId = clampToInt(decimal(id));
    // Four hex digits a character: cut before decoding.
    out.name = fromHexUnicode(String(name.substr(0, 4 * MAX_NAME_LENGTH).c_str()));
    return true;
}

bool readParticipantId(const unsigned char* packet, int length, int& id)
{
    int pos = 1;
    std::string text;
    if (!packet || length < 2)
        return false;
    readField(packet, length, pos, text);
    // decimal() gives 0 for text without digits, which would look like a real id; a minus sign is
    // refused too.
    if (text.empty() || (text[0] < '0' || text[0] > '9'))
        return false;
    id = clampToInt(decimal(text));
    return true;
}

bool readScreenRequest(const unsigned char* packet, int length, uint8_t& type, int& requestId)
{
    if (!packet || length < 1 || (packet[0] != 0xE2 && packet[0] != 0xE3))
        return false;
    type = packet[0];
    requestId = length > 1 ? packet[1] : 0;
    return true;
}

bool readFlushRequest(const unsigned char* packet, int length, uint8_t& flushId)
{
    if (!packet || length < 2 || packet[0] != 0x51)
        return false;
    flushId = packet[1];
    return true;
}

bool readCursorRequest(const char* data, int length, uint32_t& cursorId)
{
    if (!data || length < 4)
        return false;
    // The uint8_t casts stop a byte of 0x80 or more from being sign-extended over the higher
    // bytes. Bytes 0, 0, 1, 2 give 258.
    cursorId = (uint32_t)(uint8_t)data[0] << 24 | (uint32_t)(uint8_t)data[1] << 16 | (uint32_t)(uint8_t)data[2] << 8
               | (uint8_t)data[3];
    return true;
}

} // namespace PresenterMessages
