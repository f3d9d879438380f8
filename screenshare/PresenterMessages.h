// Readers of the viewer messages the presenter acts on, kept apart from the channel threads so
// that every read of outside bytes is checked in one place (and fuzzed). Each reads only within
// the packet; a packet that lacks what the message needs is refused (false), never padded.
#pragma once

#include <QString>

#include <cstdint>

namespace PresenterMessages {

// A viewer click in captured-picture coordinates.
struct ViewerClick {
    int x;
    int y;
    int participantId;
    QString name;
};

// Longest name kept of a click, in characters.
constexpr int MAX_NAME_LENGTH = 64;

// [0x42][x][y][id][hex-Unicode name], each ended by a zero byte (the name's may be missing). The
// viewer's coordinates go back through the zoom (1 to 255); numbers are held within int.
bool readViewerClick(const unsigned char* packet, int length, int zoomPercent, ViewerClick& out);
// [type][decimal id], the zero byte optional; false without a digit.
bool readParticipantId(const unsigned char* packet, int length, int& id);
// [0xE2 or 0xE3][request id]; false for other types. A missing id byte reads as 0 ("no id").
bool readScreenRequest(const unsigned char* packet, int length, uint8_t& type, int& requestId);
// [0x51][flush id]; false without the id.
bool readFlushRequest(const unsigned char* packet, int length, uint8_t& flushId);
// The 4-byte big-endian cursor id of a cursor-image request.
bool readCursorRequest(const char* data, int length, uint32_t& cursorId);

} // namespace PresenterMessages
