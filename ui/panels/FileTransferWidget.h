// The file-transfer panel's widget: files to send, the recipients with check boxes, and one row
// per participant files are exchanged with, showing both directions' progress. Offers that arrive
// are answered here (FileTransferRqDialog asks the user unless a folder is remembered for the
// sender). GUI thread only; the transfer threads reach it through the queued signals of the
// controller's FileSend and FileReceive.
//
// Rows are keyed by participant id, so participants of the same name keep their own rows, and a
// row stays until neither direction is running. A remembered folder still asks before a file in it
// is replaced.
//
// Every offer is answered: accepted files with 231, and a declined offer, one replaced by a newer
// offer of the same sender while it waited, or one beyond MAX_WAITING_OFFERS, with 232 for each of
// its files. Accepting brings the panel, and with it the receiving bars, into view.
#pragma once

#include "ui/mainwindow/IPanelWidget.h"

#include "session/FileRequestInfo.h"

#include "base/Array.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>

class FileTransferPanel;
class PanelTitle;
class ParticipantInfo;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TransferTreeWidget;

class FileTransferWidget : public IPanelWidget {
    Q_OBJECT
public:
    static constexpr int ROW_HEIGHT = 30;
    // Offers that may wait behind the one being asked about, at most one per sender.
    static constexpr int MAX_WAITING_OFFERS = 8;
    // The row values of a transfer row (the progress ones are TreeTransferItemDelegate's).
    enum Role {
        PARTICIPANT_ID = Qt::UserRole + 1,
        RECEIVE_FILE_NAME = Qt::UserRole + 8,
        SEND_FILE_NAME = Qt::UserRole + 9,
    };

    FileTransferWidget(FileTransferPanel* panel, QWidget* parent);

    // Adds rows to the files to send; paths already listed, and repeats within paths, are dropped.
    void addFiles(const QStringList& paths);
    bool isFileListed(const QString& path) const;
    // Cancels both directions with that participant (-1: everyone) and removes the rows.
    void cancelTransfers(int participantId);
    // Called after the participant list took the new name.
    void renameParticipant(const QString& oldName, const QString& newName);
    void refillRecipients();
    void addRecipient(ParticipantInfo* entry);
    void removeRecipient(ParticipantInfo* entry);
    void updateButtons();
    void resizeTransferColumns();

    QTreeWidgetItem* transferRow(int participantId) const { return m_rows.value(participantId); }
    int transferRowCount() const { return m_rows.size(); }
    QString rememberedDirectory(int participantId) const { return m_rememberedDirectories.value(participantId); }
    const QString& lastSaveDirectory() const { return m_lastSaveDirectory; }
    int waitingOffers() const { return m_pendingOffers.size(); }

    QString balloonKey() const override;
    QString balloonText() const override;

public slots:
    // Owns files and deletes it.
    void onFileRequest(int senderId, Array<FileRequestInfo>* files);
    void onReceiveTransferStarted(int userID);
    void onReceivefilesCanceledForUser(int userID);
    void onReceiveTransferCompleted(int userID);
    void onReceiveTotalProgressUpdate(int userID, int filesCount, const QString& currentFileName,
                                      int activeTransfersCount, int totalProgressPercent, int currentProgressPercent);
    void onSendFileDeclined(const QString& screenName);
    void onSendTransferStarted(int userID);
    void onSendFilesCanceledForUser(int userID);
    void onSendTransferCompleted(int userID);
    void onSendTotalProgressUpdate(int userID, int filesCount, const QString& currentFileName,
                                   int activeTransfersCount, int totalProgressPercent, int currentProgressPercent);
    void onUpdateProgressTooltips();

    void onBtnAddFiles();
    void onBtnRemoveFiles();
    void onBtnSendFiles();
    void onBtnCancel();
    void onBtnClose();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void onFilesSelectionChanged();
    void onTransfersSelectionChanged();
    void onRecipItemChanged(QTreeWidgetItem* item, int column);

private:
    enum Direction { SENDING = 1, RECEIVING = 2 };

    void addTransferRow(int participantId, int direction);
    // One direction ended: the row goes once the other has ended too.
    void endDirection(int participantId, int direction, const QString& notice);
    void removeTransferRow(int participantId);
    void changeListHeight(int delta);
    void updateProgress(int participantId, int direction, const QString& fileName, int total, int current);
    void acceptOffer(int senderId, const QString& folder, const Array<FileRequestInfo>& files);
    // Tells the sender that none of the offered files will be fetched.
    void refuseOffer(int senderId, const Array<FileRequestInfo>& files);
    // Asks about the waiting offers one at a time, without a nested event loop.
    void askNextOffer();
    void showNotice(const QString& text);
    bool isPanelShownUnrolled() const;
    void retranslate();

    FileTransferPanel* m_panel;
    QString m_lastAddFolder;
    QString m_lastSaveDirectory;
    QMap<int, QString> m_rememberedDirectories;
    struct PendingOffer {
        int senderId;
        std::shared_ptr<Array<FileRequestInfo>> files;
    };
    // Offers that wait while a question about an earlier one is open: one per sender, in arrival
    // order of their first.
    QList<PendingOffer> m_pendingOffers;
    QPointer<QDialog> m_offerQuestion;
    QMap<int, QTreeWidgetItem*> m_rows;
    // Per row, the directions still running (Direction bits).
    QMap<int, int> m_directions;
    QTimer m_tooltipTimer;
    bool m_visible = false;

    PanelTitle* m_frTitle;
    QLabel* m_lblFiles;
    TransferTreeWidget* m_treeFiles;
    QPushButton* m_btnAdd;
    QPushButton* m_btnRemove;
    QLabel* m_lblRecipients;
    QTreeWidget* m_treeRecipients;
    QPushButton* m_btnSend;
    QPushButton* m_btnCancel;
    QTreeWidget* m_treeTransfers;
};
