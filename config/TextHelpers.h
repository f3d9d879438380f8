// Text helpers of panels and dialogs: the local login name, session-ID forms, byte sizes, mail
// link escapes and lighter colours. No state; any thread.
#pragma once

#include "base/String.h"

#include <QColor>
#include <QString>

#include <cstdint>

// The last component of the home directory path.
QString loginUserName();
// The one form in which an account password travels or rests: the upper-case hex MD5 of its
// UTF-8 bytes; an empty password gives an empty digest (never the digest of nothing).
QString passwordDigest(const QString& password);
// Every "-" removed.
QString stripSessionId(const QString& id);
// Without its "-", then "-" after the sixth and the third character where a character follows:
// 123-456-789 for nine digits, 123-45 for five.
QString formatSessionId(const QString& id);
// "%d.%03d %s" in steps of 1000 (bytes, KB, MB, GB; a step only above 1000), digits beyond the
// three shown cut off; "/sec" appended for a rate.
String formatByteSize(uint64_t bytes, bool perSecond);
// UTF-8 bytes, all but letters, digits and "-._~" as %XX.
QString percentEncode(const QString& text);
// For mailto: links: "%" first, then "&", CR, LF, TAB and blank as %XX; '"' becomes "'".
QString mailtoEscape(const QString& text);
// Whether an address names a host under ".invalid", which never resolves: the placeholders the
// settings hold until a deployment (or the local service's launcher) names a real service.
bool isPlaceholderAddress(const QString& url);
// Each component moved by its amount and clamped to 0..255; alpha 255.
QColor lighterColor(const QColor& color, int dRed, int dGreen, int dBlue);
QColor lighterColorUniform(const QColor& color, int d);
