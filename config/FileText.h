// The bytes of a file or resource up to the first NUL, as the call-in and template texts are
// stored. Any thread; no state.
#pragma once

#include <QByteArray>
#include <QString>

// False, with bytes untouched, when the file cannot be opened for reading.
bool readUpToNul(const QString& path, QByteArray& bytes);
