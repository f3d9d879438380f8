// What the participant tree shows, as the tests of the participant list read it.
#pragma once

#include "ui/panels/SessionInformationWidget.h"

#include <QTreeWidget>

#include <vector>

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
