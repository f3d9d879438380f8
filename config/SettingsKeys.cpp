/*
 * Maps any integer to one of the fixed participant colour names, so callers can pass a running
 * number without a range check.
 */
#include "SettingsKeys.h"

namespace ParticipantColors {

const char* const NAMES[COUNT] = {
    "blue",       "red",       "green",       "violet",   "orange",     "brown",      "yellow",
    "cyan",       "lightblue", "tomato",      "lightgreen", "orchid",   "lightyellow", "lightcyan",
    "darkblue",   "darkred",   "darkgreen",   "darkviolet", "darkorange", "goldenrod", "darkcyan",
};

QColor color(int index)
{
    int k = index % COUNT;
    // C++ keeps the dividend's sign: index -1 gives -1, then 20, darkcyan.
    if (k < 0)
        k += COUNT;
    return QColor(QLatin1String(NAMES[k]));
}

} // namespace ParticipantColors
