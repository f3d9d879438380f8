// The payloads of the module messages the controller sends and reads. Every
// reader takes bytes that another participant's client wrote and reads only
// within the length given. Pure functions; any thread.
//
// Texts: the UTF-16 code units, little-endian, then one zero unit (2 x
// characters + 2 bytes). Colour (75, 79), 7 bytes:
//   participant id   u32 big-endian
//   red              u8
//   green            u8
//   blue             u8
// Logo (76), 8 + width x height x 4 bytes:
//   width            u32 big-endian
//   height           u32 big-endian
//   pixels           width x height x 4: blue, green, red, alpha; rows from the
//   top, no padding
// Key code (70), 4 bytes: the code, u32 big-endian.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>

namespace ModulePayloads {

// A logo of more pixels on a side than this is refused, whatever its bytes.
constexpr uint32_t MAX_LOGO_SIDE = 2048;

QByteArray text(const QString& value);
// Up to the first zero unit, or to the end of the bytes when there is none; an
// odd last byte is not part of a unit.
QString readText(const char* data, int length);

QByteArray number(uint32_t value);
QByteArray color(int participantId, const QColor& colour);
// Exactly 7 bytes; the colour comes out opaque.
bool readColor(const char* data, int length, int& participantId, QColor& colour);

// The image as 32-bit ARGB; a null image gives an empty payload.
QByteArray logo(const QImage& image);
// False, and the image untouched, unless the bytes are exactly 8 + width x
// height x 4 with both sides between 1 and MAX_LOGO_SIDE.
bool readLogo(const char* data, int length, QImage& image);

// 65: "id;status;attention".
QString statusText(int participantId, int status, int attention);
// The text without its last ";" and the one character after it, the attention
// value (that character as a digit, -1 when it is none), and the id and status
// of what is left; false when the id or status is not a number.
bool readStatus(const QString& text, QString& shortened, int& attention, int& participantId, int& status);

// 66: "id,flag,name"; false for fewer than three fields or an id or flag that
// is not a number. The name is everything after the second comma.
bool readRename(const QString& text, int& participantId, int& flag, QString& name);
// 68: "id;start;platform" or "id;stop;platform"; false for fewer than three
// fields or an id that is not a number. Any action but "start" reads as stopped.
QString remoteControlText(int participantId, bool started, const QString& platform);
bool readRemoteControl(const QString& text, int& participantId, bool& started, QString& platform);

// 61: colour (7 characters), tag length in decimal, tag starting at the first
// "[", message. A tag length that is missing, not all digits or longer than
// what follows gives an empty tag and an empty message; false then.
bool readChatLine(const QString& text, QString& colour, QString& tag, QString& message);

} // namespace ModulePayloads
