// One language of the user interface, as the compiled-in language list names it.
#pragma once

#include <QString>

struct LanguageEntry {
    // Native name, a blank and the English name in parentheses.
    QString text;
    QString code;
    // The translation resource; it may be missing, and then the source texts stay.
    QString path;
};
