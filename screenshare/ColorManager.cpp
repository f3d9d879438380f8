/*
 * Maps ids to colours through two parallel arrays: a colour sits at the same position as its id,
 * so both must grow together. An id keeps its colour until one is set explicitly.
 */
#include "screenshare/ColorManager.h"

const char* const ColorManager::ParticipantColors[PALETTE_SIZE] = {
    "blue",      "red",        "green",     "violet",      "orange",      "brown",     "yellow",
    "cyan",      "lightblue",  "tomato",    "lightgreen",  "orchid",      "lightyellow", "lightcyan",
    "darkblue",  "darkred",    "darkgreen", "darkviolet",  "darkorange",  "goldenrod", "darkcyan",
};

ColorManager::ColorManager(QObject* parent) : QObject(parent), m_nextIndex(0) {}

int ColorManager::indexOf(int id) const
{
    return m_ids.indexOf(id);
}

QColor ColorManager::assignColor(int id)
{
    const int known = indexOf(id);
    if (known >= 0)
        return m_colors[known];
    // If no colours are set explicitly, the 21st new id takes index 20 and leaves 21; the 22nd
    // wraps to 0 and gets blue again.
    if (m_nextIndex >= PALETTE_SIZE)
        m_nextIndex = 0;
    const QColor colour(QString::fromLatin1(ParticipantColors[m_nextIndex++]));
    m_ids.append(id);
    m_colors.append(colour);
    return colour;
}

void ColorManager::setColor(int id, const QColor& colour)
{
    const int known = indexOf(id);
    if (known >= 0) {
        m_colors[known] = colour;
        return;
    }
    m_ids.append(id);
    m_colors.append(colour);
}
