// The user's default conference-call text: "call_info.txt" beside config.ini in the data
// directory (the program directory may be read-only, where a write would fail unseen), plain
// Latin-1 without a terminator. Used by the reservation editor; GUI thread; no messages on failure.
#pragma once

#include <QString>

namespace DefaultCallInfo {

inline constexpr const char FILE_NAME[] = "call_info.txt";

// The file's path in the data directory; empty when there is no data directory.
QString path(const QString& dataDirectory);
// False when the file does not exist (text unchanged); otherwise true, and text becomes the
// file's bytes up to the first NUL as Latin-1 when it could be read.
bool load(const QString& dataDirectory, QString& text);
// An empty text deletes an existing file; otherwise (and for an empty text without a file) the
// file is created or truncated and gets the text as Latin-1. A file that cannot be written is left.
void save(const QString& dataDirectory, const QString& text);
// The compiled-in text that Reset loads (":/reset_call_info.txt", Latin-1); empty when missing.
QString resetText();

} // namespace DefaultCallInfo
