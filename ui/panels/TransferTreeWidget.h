// The file-transfer widget's list of files to send. It takes files dragged from the desktop, and
// only when every dragged URL is an existing local regular file. GUI thread only.
#pragma once

#include <QTreeWidget>

class FileTransferWidget;
class QMimeData;

class TransferTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    // owner receives the dropped paths; it may be null (nothing is added then).
    TransferTreeWidget(FileTransferWidget* owner, QWidget* parent);

    // True when data holds URLs and each is a local regular file.
    static bool holdsOnlyFiles(const QMimeData* data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    FileTransferWidget* m_owner;
};
