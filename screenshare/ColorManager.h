// Every participant's colour: the 21 palette colours handed out in turn to ids not seen before,
// or one set explicitly. Entries are never removed and the hand-out never restarts, so a later
// session goes on where the last one stopped. GUI thread only; no lock.
#pragma once

#include <QColor>
#include <QObject>
#include <QVector>

class ColorManager : public QObject {
public:
    static constexpr int PALETTE_SIZE = 21;
    static const char* const ParticipantColors[PALETTE_SIZE];

    explicit ColorManager(QObject* parent = nullptr);

    // The id's colour; an unknown id takes the next palette colour.
    QColor assignColor(int id);
    QColor color(int id) { return assignColor(id); }
    // An unknown id is added with this colour without moving the hand-out.
    void setColor(int id, const QColor& colour);

private:
    int indexOf(int id) const;

    QVector<QColor> m_colors;
    QVector<int> m_ids;
    int m_nextIndex;
};
