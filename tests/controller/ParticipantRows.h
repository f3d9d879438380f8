// What the participant tree shows, as the tests of the participant list read it.
#pragma once

#include "ui/panels/SessionInformationWidget.h"

#include <QIcon>
#include <QImage>
#include <QTreeWidget>

#include <vector>

// The participant's first row; null when it has none.
inline QTreeWidgetItem* rowOf(const SessionInformationWidget& widget, int id)
{
    const QTreeWidget* tree = widget.tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (SessionInformationWidget::participantIdOf(tree->topLevelItem(i)) == id)
            return tree->topLevelItem(i);
    return nullptr;
}

// Whether the row's swatch is the one of the colour.
inline bool showsSwatchOf(const QTreeWidgetItem* row, const QColor& colour)
{
    return row && row->icon(0).pixmap(10, 10).toImage() == SessionInformationWidget::participantSwatch(colour).toImage();
}

// The ids of the rows that show the remote-control icon, top to bottom.
inline std::vector<int> rowsMarkedForControl(const SessionInformationWidget& widget)
{
    std::vector<int> ids;
    const QTreeWidget* tree = widget.tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (!tree->topLevelItem(i)->icon(3).isNull())
            ids.push_back(SessionInformationWidget::participantIdOf(tree->topLevelItem(i)));
    return ids;
}
