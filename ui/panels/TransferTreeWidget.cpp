/*
 * A tree that accepts dragged files and passes their native paths to its owner; it adds no rows
 * itself. Whether a drag is welcome is decided once, on entry, for the whole set, and the drop
 * then tests every URL again.
 */
#include "ui/panels/TransferTreeWidget.h"

#include "ui/panels/FileTransferWidget.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

TransferTreeWidget::TransferTreeWidget(FileTransferWidget* owner, QWidget* parent)
    : QTreeWidget(parent), m_owner(owner)
{
    setAcceptDrops(true);
}

bool TransferTreeWidget::holdsOnlyFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return false;
    // One folder, remote URL or missing file refuses the whole drag.
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return false;
        const QFileInfo info(url.toLocalFile());
        if (!info.exists() || !info.isFile())
            return false;
    }
    return true;
}

void TransferTreeWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (holdsOnlyFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TransferTreeWidget::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt sends moves only after the enter event was accepted, so the data is not tested again.
    event->acceptProposedAction();
}

void TransferTreeWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void TransferTreeWidget::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    QStringList paths;
    // A file can vanish between enter and drop. Here an unsuitable URL is skipped, not the whole
    // set: of three files with one deleted meanwhile, two are added.
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.exists() && info.isFile())
            paths.append(QDir::toNativeSeparators(info.absoluteFilePath()));
    }
    if (m_owner && !paths.isEmpty())
        m_owner->addFiles(paths);
}
