// Whether Qt's INI reader (QSettings, both the INI and the native format on this platform) would
// decode a value of a file as a stored object, "@Variant(" or "@DateTime(" after unescaping. It
// hands those bytes to QDataStream, which trusts the counts and lengths inside: a few crafted bytes
// make it allocate tens of gigabytes (the program then aborts) or recurse until the stack ends.
// Our programs store only texts, numbers and flags, which Qt never writes in that form, so a file
// holding one was not written by us and is refused before QSettings opens it.
//
// The check errs on the side of refusing: it reads lines, quotes, comments and escapes as the
// reader does (\x and octal codes kept to 16 bits, unknown escapes dropped, line continuations),
// and takes every blank, quote, ',' and '=' for a place where a value may begin. Texts that Qt
// itself wrote pass, unless they hold "=@Variant(" or begin with a blank before one.
//
// Pure functions, any thread.
#pragma once

#include <QByteArray>
#include <QString>

bool iniTextStoresObjects(const QByteArray& text);
// False when the file is missing or cannot be read (QSettings then reads nothing from it either).
bool iniFileStoresObjects(const QString& path);
