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
// its files. Accepting brings the panel, and with it the receiving bars, into view. A question
// whose sender leaves is closed and the panel says so.
//
// The panel's messages (below the transfers, the last MAX_MESSAGES) say who declined which file
// and which transfer stopped and why; a stop is also a tray notice. A participant whose
// connection is lost is offered no files (its recipient row is marked, unchecked and disabled)
// and its transfer row says that the transfer waits for it to come back.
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
    static constexpr int MAX_MESSAGES = 3;
    // Offers that may wait behind the one being asked about, at most one per sender.
    static constexpr int MAX_WAITING_OFFERS = 8;
    // The row values of a transfer row (the progress ones are TreeTransferItemDelegate's).
    enum Role {
        PARTICIPANT_ID = Qt::UserRole + 1,
        RECEIVE_FILE_NAME = Qt::UserRole + 8,
        SEND_FILE_NAME = Qt::UserRole + 9,
        // Recipient and transfer rows: the participant's name, whatever the row shows.
        PARTICIPANT_NAME = Qt::UserRole + 10,
        // Transfer rows: the transfer waits for the participant to come back.
        WAITING = Qt::UserRole + 11,
    };

    FileTransferWidget(FileTransferPanel* panel, QWidget* parent);

    // Adds rows to the files to send; paths already listed, and repeats within paths, are dropped.
    void addFiles(const QStringList& paths);
    bool isFileListed(const QString& path) const;
    // Cancels both directions with that participant (-1: everyone) and removes the rows. A user's
    // cancel of one participant's transfers is said in the messages.
    void cancelTransfers(int participantId);
    // The participant left the session: its transfers are cancelled, and the messages say so.
    void participantLeft(int participantId);
    // The transfer rows follow the participant list's lost connections.
    void refreshWaiting();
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
    // The panel's messages, oldest first.
    const QStringList& messages() const { return m_messages; }

    QString balloonKey() const override;
    QString balloonText() const override;

public slots:
    // Owns files and deletes it.
    void onFileRequest(int senderId, Array<FileRequestInfo>* files);
    void onReceiveTransferStarted(int userID);
    void onReceivefilesCanceledForUser(int userID, const QStringList& files, int failure);
    void onReceiveTransferCompleted(int userID);
    void onReceiveTotalProgressUpdate(int userID, int filesCount, const QString& currentFileName,
                                      int activeTransfersCount, int totalProgressPercent, int currentProgressPercent);
    void onSendFileDeclined(int userID, const QString& screenName, const QString& fileName);
    void onSendTransferStarted(int userID);
    void onSendFilesCanceledForUser(int userID, const QStringList& files, int failure);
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
    struct PendingOffer {
        int senderId;
        std::shared_ptr<Array<FileRequestInfo>> files;
    };

    void addTransferRow(int participantId, int direction);
    // One direction ended: the row goes once the other has ended too. Nothing is said for a
    // direction that was not running.
    void endDirection(int participantId, int direction, const QString& notice);
    // The stop of the running ones of directions, said in the messages; the files named, or the
    // row's current ones. The text said, for a notice.
    QString sayStopped(int participantId, int directions, const QStringList& files, int failure);
    void removeTransferRow(int participantId);
    void changeListHeight(int delta);
    // The widget grows or shrinks by delta, reported to the main window.
    void changeHeight(int delta);
    void addMessage(const QString& text);
    void layoutMessages();
    void showWaiting(QTreeWidgetItem* row, bool waiting);
    // The participant's name as the list has it; the name the row had when it is gone.
    QString nameOf(int participantId, const QTreeWidgetItem* row) const;
    void updateProgress(int participantId, int direction, const QString& fileName, int total, int current);
    // replace: the user agreed that the files replace those of their names in the folder.
    void acceptOffer(int senderId, const QString& folder, const Array<FileRequestInfo>& files, bool replace);
    // Tells the sender that none of the offered files will be fetched.
    void refuseOffer(int senderId, const Array<FileRequestInfo>& files);
    // Asks about the waiting offers one at a time, without a nested event loop.
    void askNextOffer();
    void askAbout(QDialog* question, const PendingOffer& offer);
    // Whether the open question was withdrawn (its sender left); forgets the question's offer.
    bool takeWithdrawn();
    void showNotice(const QString& text);
    bool isPanelShownUnrolled() const;
    void retranslate();

    FileTransferPanel* m_panel;
    QString m_lastAddFolder;
    QString m_lastSaveDirectory;
    QMap<int, QString> m_rememberedDirectories;
    // Offers that wait while a question about an earlier one is open: one per sender, in arrival
    // order of their first.
    QList<PendingOffer> m_pendingOffers;
    QPointer<QDialog> m_offerQuestion;
    // Whose offer the open question is about, and what it offers.
    int m_offerQuestionSender = 0;
    Array<FileRequestInfo> m_offerQuestionFiles;
    bool m_offerQuestionWithdrawn = false;
    QStringList m_messages;
    // The participant and files of the last message when it is a decline, so that the refusals of
    // one offer make one message.
    int m_declinedBy = 0;
    QStringList m_declinedFiles;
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
    QLabel* m_lblMessages;
};
