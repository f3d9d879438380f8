// The texts of program start-up that need nothing of the running controller: the launch-text
// helpers behind Dlv::hasFileExtension and Dlv::decodeLaunchText, and the application's style
// sheet. Pure functions, any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace StartUpText {

// True when the part after the last '/' holds a '.'; false without a '/' or when the path ends
// with one.
bool hasFileExtension(const QString& path);

// One item of a launch argument. Without a leading '-' it is plain text. With one it is a row of
// two-digit hexadecimal bytes: after each '-' the next pair is the high byte of the following
// UTF-16 units, each further pair a low byte ("-004142" is "AB", "-0041-0142" is "A" and U+0142).
// A bad digit pair reads as 0; decoding stops when fewer than two characters remain.
QString decodeLaunchText(const QByteArray& item);

// The style sheet of the application: the resource bytes (empty when the resource is missing)
// between the program's own rules, cut at the first zero byte.
QString styleSheet(const QByteArray& resource);

// The build number "yymmdd" of a date in the compiler's form ("Jan 16 2012" gives "120116");
// empty when the text is not such a date.
QString buildNumber(const char* compilerDate);

// The date of the build in the compiler's form: the date of the last commit (BuildDate.cmake says
// what stands in for it without git), never the compiler's clock, so that building the same
// sources again gives the same client description.
const char* buildDate();

} // namespace StartUpText
