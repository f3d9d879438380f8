/*
 * Runs the file-transfer drawer: the files and recipients for sending, the queue of offers from
 * others, and one row with progress bars per participant while files move. Sending goes from the
 * lists to the session communicator; an arriving offer goes through the queue, with at most one
 * question on screen, to acceptOffer or refuseOffer. Signals from the receiving and the sending
 * side then start, update and end the rows. m_rows and m_directions are kept in step, keyed by
 * participant, and changes in the height of rows or messages go through changeHeight, so that the
 * main window learns of them.
 */
#include "ui/panels/FileTransferWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/AskWithoutLoop.h"
#include "ui/mainwindow/BalloonTooltip.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/TrayManager.h"
#include "ui/panels/FileTransferPanel.h"
#include "ui/panels/FileTransferRqDialog.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/TransferTreeWidget.h"
#include "ui/panels/TreeTransferItemDelegate.h"

#include "config/SettingsKeys.h"
#include "session/FileTransferMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

namespace {

constexpr int FORM_WIDTH = 250;
constexpr int FORM_HEIGHT = 240;
constexpr int TITLE_HEIGHT = 23;

// The context is fixed by name, so that the free functions here and the class look their texts up
// in the same place.
QString formText(const char* text)
{
    return QCoreApplication::translate("FileTransferWidget", text);
}

int ownId()
{
    Dlv* controller = Dlv::instance();
    return controller ? controller->sessionCommunicator().partyId.load() : 0;
}

QString withSeparator(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// "a.txt", or "a.txt" and "b.txt", or "a.txt", "b.txt" and 3 more; names made visible.
QString fileList(const QStringList& files)
{
    // files must not be empty: no size test would match, and the last line would read entries that
    // are not there. The callers test this first. Three names are written out; from four on, two
    // are named and the rest counted, so four files end in "2 more".
    QStringList quoted;
    for (const QString& file : files)
        quoted.append(QStringLiteral("\"%1\"").arg(FileTransferRqDialog::visibleName(file)));
    if (quoted.size() == 1)
        return quoted.first();
    if (quoted.size() == 2)
        return formText("%1 and %2").arg(quoted[0], quoted[1]);
    if (quoted.size() == 3)
        return formText("%1, %2 and %3").arg(quoted[0], quoted[1], quoted[2]);
    return formText("%1, %2 and %3 more").arg(quoted[0], quoted[1]).arg(quoted.size() - 2);
}

// Why a transfer stopped, in the words of the side that shows it; name: the other participant.
QString failureText(int failure, const QString& name)
{
    // The peer bit only says on which side it happened; masked off, the rest is the reason.
    // Reasons without a case here, FILE_CANCELLED among them, read as cancelled.
    const bool peer = failure & FILE_FAILURE_BY_PEER;
    switch (failure & ~FILE_FAILURE_BY_PEER) {
    case FILE_PARTICIPANT_LEFT:
        return formText("%1 left").arg(name);
    case FILE_DISK_FULL:
        return peer ? formText("the disk of %1 is full").arg(name) : formText("the disk is full");
    case FILE_WRITE_FAILED:
        return peer ? formText("%1 could not save the file").arg(name) : formText("the file could not be saved");
    case FILE_READ_FAILED:
        return peer ? formText("%1 could not read the file").arg(name) : formText("the file could not be read");
    case FILE_BROKEN:
        // Damage is noticed by the side that receives: with the peer bit set, the peer got the
        // data from here; without it, this side got the data from the peer.
        return peer ? formText("%1 received damaged data").arg(name) : formText("%1 sent damaged data").arg(name);
    default:
        return peer ? formText("%1 cancelled").arg(name) : formText("cancelled");
    }
}

QString recipientText(const QString& name, bool lost)
{
    return lost ? formText("%1 (connection lost)").arg(name) : name;
}

const QColor LOST_COLOUR(150, 150, 150);

} // namespace

// Builds the form at its smallest height; the transfer tree and the message label start hidden
// with no height and make it grow later. The connections are made before the lists are filled, and
// the first recipients come from the participant list near the end.
FileTransferWidget::FileTransferWidget(FileTransferPanel* panel, QWidget* parent)
    : IPanelWidget(parent), m_panel(panel), m_lastAddFolder(QDir::homePath()), m_lastSaveDirectory(QDir::homePath())
{
    setObjectName("FileTransferWidget");
    setFixedSize(FORM_WIDTH, FORM_HEIGHT);
    m_frTitle = formChild<PanelTitle>(this, "m_frTitle", QRect(0, 0, 250, TITLE_HEIGHT));
    m_frTitle->setFrameShape(QFrame::StyledPanel);
    m_frTitle->setFrameShadow(QFrame::Raised);
    m_lblFiles = formLabel(this, "m_lblFiles", QRect(10, 30, 230, 16), Qt::AlignLeft | Qt::AlignVCenter);
    m_treeFiles = new TransferTreeWidget(this, this);
    m_treeFiles->setObjectName("m_treeFiles");
    m_treeFiles->setGeometry(10, 48, 230, 70);
    m_treeFiles->setColumnCount(1);
    m_treeFiles->setHeaderHidden(true);
    m_treeFiles->setRootIsDecorated(false);
    m_treeFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_treeFiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_btnAdd = formChild<QPushButton>(this, "m_btnAdd", QRect(10, 120, 100, 24));
    m_btnRemove = formChild<QPushButton>(this, "m_btnRemove", QRect(140, 120, 100, 24));
    m_btnRemove->setEnabled(false);
    m_lblRecipients = formLabel(this, "m_lblRecipients", QRect(10, 148, 230, 16), Qt::AlignLeft | Qt::AlignVCenter);
    m_treeRecipients = formChild<QTreeWidget>(this, "m_treeRecipients", QRect(10, 167, 230, 40));
    m_treeRecipients->setColumnCount(1);
    m_treeRecipients->setHeaderHidden(true);
    m_treeRecipients->setRootIsDecorated(false);
    m_treeRecipients->setSelectionMode(QAbstractItemView::NoSelection);
    m_btnSend = formChild<QPushButton>(this, "m_btnSend", QRect(10, 210, 100, 24));
    m_btnSend->setEnabled(false);
    m_btnCancel = formChild<QPushButton>(this, "m_btnCancel", QRect(140, 210, 100, 24));
    m_btnCancel->setEnabled(false);
    m_treeTransfers = formChild<QTreeWidget>(this, "m_treeTransfers", QRect(10, 238, 230, 0));
    m_treeTransfers->setColumnCount(2);
    m_treeTransfers->setHeaderHidden(true);
    m_treeTransfers->setRootIsDecorated(false);
    m_treeTransfers->setFrameShape(QFrame::NoFrame);
    m_treeTransfers->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_treeTransfers->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_treeTransfers->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_treeTransfers->setItemDelegateForColumn(1, new TreeTransferItemDelegate(m_treeTransfers));
    m_treeTransfers->setFixedHeight(0);
    m_treeTransfers->hide();
    m_lblMessages = formLabel(this, "m_lblMessages", QRect(10, 240, 230, 0), Qt::AlignLeft | Qt::AlignTop);
    m_lblMessages->setTextFormat(Qt::PlainText);
    m_lblMessages->setWordWrap(true);
    m_lblMessages->hide();

    panel->setTitleBar(m_frTitle);
    connect(m_btnAdd, &QPushButton::clicked, this, &FileTransferWidget::onBtnAddFiles);
    connect(m_btnRemove, &QPushButton::clicked, this, &FileTransferWidget::onBtnRemoveFiles);
    connect(m_btnSend, &QPushButton::clicked, this, &FileTransferWidget::onBtnSendFiles);
    connect(m_btnCancel, &QPushButton::clicked, this, &FileTransferWidget::onBtnCancel);
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &FileTransferWidget::onBtnClose);
    connect(m_frTitle, &PanelTitle::btnRollPanel, panel, &Panel::onBtnRollPanel);
    connect(m_treeFiles, &QTreeWidget::itemSelectionChanged, this, &FileTransferWidget::onFilesSelectionChanged);
    connect(m_treeTransfers, &QTreeWidget::itemSelectionChanged, this,
            &FileTransferWidget::onTransfersSelectionChanged);
    connect(m_treeRecipients, &QTreeWidget::itemChanged, this, &FileTransferWidget::onRecipItemChanged);

    if (Dlv* controller = Dlv::instance()) {
        // The connections are queued, so a slot here runs later from the event loop of the
        // widget's thread and not inside the emit. A slot must therefore cope with a row that has
        // gone since the signal was sent.
        FileReceive& receive = controller->fileReceive();
        FileSend& send = controller->fileSend();
        // The offer's copy has one owner: a widget made later (a second main window) takes over.
        const auto request = qOverload<int, Array<FileRequestInfo>*>(&FileReceive::fileRequest);
        disconnect(&receive, request, nullptr, nullptr);
        connect(&receive, request, this, &FileTransferWidget::onFileRequest, Qt::QueuedConnection);
        connect(&receive, &FileReceive::receiveTransferStarted, this, &FileTransferWidget::onReceiveTransferStarted,
                Qt::QueuedConnection);
        connect(&receive, &FileReceive::receivefilesCanceledForUser, this,
                &FileTransferWidget::onReceivefilesCanceledForUser, Qt::QueuedConnection);
        connect(&receive, &FileReceive::receiveTransferCompleted, this,
                &FileTransferWidget::onReceiveTransferCompleted, Qt::QueuedConnection);
        connect(&receive, &FileReceive::receiveTotalProgressUpdate, this,
                &FileTransferWidget::onReceiveTotalProgressUpdate, Qt::QueuedConnection);
        connect(&send, &FileSend::sendFileDeclined, this, &FileTransferWidget::onSendFileDeclined,
                Qt::QueuedConnection);
        connect(&send, &FileSend::sendTransferStarted, this, &FileTransferWidget::onSendTransferStarted,
                Qt::QueuedConnection);
        connect(&send, &FileSend::sendFilesCanceledForUser, this, &FileTransferWidget::onSendFilesCanceledForUser,
                Qt::QueuedConnection);
        connect(&send, &FileSend::sendTransferCompleted, this, &FileTransferWidget::onSendTransferCompleted,
                Qt::QueuedConnection);
        connect(&send, &FileSend::sendTotalProgressUpdate, this, &FileTransferWidget::onSendTotalProgressUpdate,
                Qt::QueuedConnection);
    }
    // Progress updates leave the tooltips alone; this timer brings them up to date once a second.
    connect(&m_tooltipTimer, &QTimer::timeout, this, &FileTransferWidget::onUpdateProgressTooltips);
    m_tooltipTimer.start(1000);

    setBalloon(new BalloonTooltip(balloonText(), this, this));
    retranslate();
    refillRecipients();
    setExpandedHeight(FORM_HEIGHT);
    setTitleHeight(m_frTitle->height());
}

QString FileTransferWidget::balloonKey() const
{
    return SettingsKeys::SHOW_FILE_TRANSFER;
}

QString FileTransferWidget::balloonText() const
{
    // The placeholder stays inside the text that is translated and becomes a line break only
    // afterwards, so a translation has to keep it.
    return formText("To transfer files to participants, click the \"Add\" button, select the file(s) you wish to "
                    "transfer, select the recipient(s) and then click \"Send\".[newline][newline]")
        .replace("[newline]", "<br/>");
}

// ---- Files to send ----

bool FileTransferWidget::isFileListed(const QString& path) const
{
    // Compares the stored path as exact text, not the shown name: two files called a.txt in
    // different folders may both be listed.
    for (int i = 0; i < m_treeFiles->topLevelItemCount(); ++i)
        if (m_treeFiles->topLevelItem(i)->data(0, Qt::UserRole).toString() == path)
            return true;
    return false;
}

// Filters before adding, so an empty choice or a list of known files changes neither the list nor
// the remembered folder. With b.txt listed, the input a.txt, a.txt, b.txt adds one row for a.txt:
// seen stops the second, isFileListed the third.
void FileTransferWidget::addFiles(const QStringList& paths)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString& path : paths) {
        // Offering the same file twice would send it twice into one save name.
        if (path.isEmpty() || seen.contains(path) || isFileListed(path))
            continue;
        seen.insert(path);
        kept.append(path);
    }
    if (kept.isEmpty())
        return;
    for (const QString& path : kept) {
        auto* row = new QTreeWidgetItem(m_treeFiles);
        row->setText(0, QFileInfo(path).fileName());
        row->setToolTip(0, QDir::toNativeSeparators(path));
        row->setData(0, Qt::UserRole, path);
    }
    m_btnRemove->setEnabled(true);
    m_lastAddFolder = QFileInfo(kept.last()).absolutePath();
    updateButtons();
}

void FileTransferWidget::onBtnAddFiles()
{
    const QStringList chosen =
        QFileDialog::getOpenFileNames(this, formText("Select files"), m_lastAddFolder, formText("All Files (*)"));
    addFiles(chosen);
}

void FileTransferWidget::onBtnRemoveFiles()
{
    qDeleteAll(m_treeFiles->selectedItems());
    updateButtons();
}

// Collects the ticked ids and the full paths before the file list is emptied, as its rows are what
// holds the paths. The recipients keep their ticks for the next sending.
void FileTransferWidget::onBtnSendFiles()
{
    Array<int> ids;
    for (int i = 0; i < m_treeRecipients->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_treeRecipients->topLevelItem(i);
        if (row->checkState(0) == Qt::Checked) {
            const int id = row->data(0, Qt::UserRole).toInt();
            ids.append(&id, 1);
        }
    }
    Array<QString> paths;
    for (int i = 0; i < m_treeFiles->topLevelItemCount(); ++i) {
        const QString path = m_treeFiles->topLevelItem(i)->data(0, Qt::UserRole).toString();
        paths.append(&path, 1);
    }
    m_treeFiles->clear();
    m_btnRemove->setEnabled(false);
    updateButtons();
    if (ids.size() == 0 || paths.size() == 0)
        return;
    if (Dlv* controller = Dlv::instance())
        controller->sessionCommunicator().offerFiles(ids, paths);
}

// ---- Recipients ----

void FileTransferWidget::refillRecipients()
{
    // Rebuilds from the participant list, so ticks return to the default of addRecipient. The
    // transfer rows are refreshed too, since a connection may have been lost or restored.
    m_treeRecipients->clear();
    ParticipantList* list = ParticipantList::instance();
    for (int i = 0; i < list->count(); ++i)
        addRecipient(list->at(i));
    updateButtons();
    refreshWaiting();
}

// Skips the local user. The caller must not add a participant twice, as there is no search for an
// existing row.
void FileTransferWidget::addRecipient(ParticipantInfo* entry)
{
    if (!entry || entry->id == ownId())
        return;
    // Setting text, data and ticks would emit itemChanged and run updateButtons again and again;
    // the one call at the end replaces that.
    const QSignalBlocker blocker(m_treeRecipients);
    auto* row = new QTreeWidgetItem(m_treeRecipients);
    row->setText(0, recipientText(entry->name, entry->connectionLost));
    row->setData(0, Qt::UserRole, entry->id);
    // The bare name is kept apart from the text, which may carry the note of a lost connection;
    // renameParticipant compares this one.
    row->setData(0, PARTICIPANT_NAME, entry->name);
    // Nobody is there to answer an offer while the connection is lost.
    if (entry->canFileTransfer && !entry->connectionLost) {
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Checked);
    } else {
        // Without ItemIsEnabled the box is drawn but cannot be ticked, so onBtnSendFiles does not
        // pick up this participant.
        row->setFlags(Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
    }
    if (entry->connectionLost) {
        row->setForeground(0, LOST_COLOUR);
        row->setToolTip(0, formText("The connection of %1 is lost: no files can be sent until %1 is back.")
                               .arg(entry->name));
    }
    updateButtons();
}

// Clears what waits on a participant who goes: the remembered folder, the queued offer, an open
// question and the recipient row. Transfer rows are not touched here; participantLeft ends those.
void FileTransferWidget::removeRecipient(ParticipantInfo* entry)
{
    if (!entry)
        return;
    m_rememberedDirectories.remove(entry->id);
    // Nobody is left to answer.
    m_pendingOffers.erase(std::remove_if(m_pendingOffers.begin(), m_pendingOffers.end(),
                                         [entry](const PendingOffer& offer) { return offer.senderId == entry->id; }),
                          m_pendingOffers.end());
    if (m_offerQuestion && m_offerQuestionSender == entry->id) {
        // Answering would fetch nothing: the question goes, and the panel says why.
        QStringList offered;
        // Gathered before done(), because the question's answer handler calls takeWithdrawn, which
        // empties m_offerQuestionFiles.
        for (int i = 0; i < m_offerQuestionFiles.size(); ++i)
            offered.append(FileRequestInfo::savedName(m_offerQuestionFiles[i].name));
        // savedName gives an empty name for one that cannot be used; such files are left out of
        // the message.
        offered.removeAll(QString());
        // Set before done(): the handler takes the flag as the sign to send neither acceptance nor
        // refusal.
        m_offerQuestionWithdrawn = true;
        m_offerQuestion->done(QDialog::Rejected);
        const QString text = offered.isEmpty()
            ? formText("%1 left before the offer was answered.").arg(entry->name)
            : formText("%1 left before the offer of %2 was answered.").arg(entry->name, fileList(offered));
        addMessage(text);
        showNotice(text);
        if (!m_panel->isOpen())
            m_panel->open();
    }
    for (int i = 0; i < m_treeRecipients->topLevelItemCount(); ++i) {
        if (m_treeRecipients->topLevelItem(i)->data(0, Qt::UserRole).toInt() == entry->id) {
            delete m_treeRecipients->takeTopLevelItem(i);
            break;
        }
    }
    updateButtons();
}

void FileTransferWidget::renameParticipant(const QString& oldName, const QString& newName)
{
    // The list has the new name already: of two rows with the old name, the renamed participant's.
    const ParticipantList* list = ParticipantList::instance();
    // At most one row per tree changes. If rows 4 and 7 share the old name and 7 is renamed, the
    // list still has the old name for 4, so that row is passed over. For a participant no longer
    // in the list, the old name alone decides.
    for (QTreeWidget* tree : {m_treeRecipients, m_treeTransfers}) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = tree->topLevelItem(i);
            const ParticipantInfo* entry = list->findById(row->data(0, Qt::UserRole).toInt());
            if (row->data(0, PARTICIPANT_NAME).toString() == oldName && (!entry || entry->name == newName)) {
                row->setData(0, PARTICIPANT_NAME, newName);
                if (tree == m_treeTransfers)
                    showWaiting(row, row->data(0, WAITING).toBool());
                else
                    row->setText(0, recipientText(newName, entry && entry->connectionLost));
                break;
            }
        }
    }
}

// Send needs a listed file and a ticked recipient; the search stops at the first tick. To be
// called after a change to the files, the recipients or their ticks.
void FileTransferWidget::updateButtons()
{
    const bool files = m_treeFiles->topLevelItemCount() > 0;
    m_btnRemove->setEnabled(files);
    m_btnCancel->setEnabled(m_treeTransfers->topLevelItemCount() > 0 && m_treeTransfers->currentItem());
    bool checked = false;
    for (int i = 0; i < m_treeRecipients->topLevelItemCount() && !checked; ++i)
        checked = m_treeRecipients->topLevelItem(i)->checkState(0) == Qt::Checked;
    m_btnSend->setEnabled(files && checked);
}

void FileTransferWidget::onFilesSelectionChanged()
{
    m_btnRemove->setEnabled(!m_treeFiles->selectedItems().isEmpty());
}

void FileTransferWidget::onTransfersSelectionChanged()
{
    m_btnCancel->setEnabled(!m_treeTransfers->selectedItems().isEmpty());
}

void FileTransferWidget::onRecipItemChanged(QTreeWidgetItem*, int column)
{
    if (column == 0)
        updateButtons();
}

// ---- Offers that arrive ----

void FileTransferWidget::onFileRequest(int senderId, Array<FileRequestInfo>* files)
{
    if (!files)
        return;
    // Takes ownership of the raw array; the last holder of the shared pointer deletes it. This
    // goes for an offer that is refused below as well.
    const PendingOffer offer {senderId, std::shared_ptr<Array<FileRequestInfo>>(files)};
    // One participant's offers must not bury the others' under questions.
    auto waiting = std::find_if(m_pendingOffers.begin(), m_pendingOffers.end(),
                                [senderId](const PendingOffer& pending) { return pending.senderId == senderId; });
    // The new offer takes the old one's place in the queue. With offers of 4 and 7 waiting, a
    // second from 4 has the first refused and is still asked before 7's. An offer whose question
    // is on screen has left the queue and is not affected.
    if (waiting != m_pendingOffers.end()) {
        refuseOffer(waiting->senderId, *waiting->files);
        *waiting = offer;
    } else if (m_pendingOffers.size() >= MAX_WAITING_OFFERS) {
        // The queue is full of other senders' offers, so the newcomer is refused at once rather
        // than left without an answer.
        refuseOffer(senderId, *files);
        return;
    } else {
        m_pendingOffers.append(offer);
    }
    askNextOffer();
}

// Works through the queue until a question is on screen. Offers to a remembered folder with
// nothing to replace are accepted inside the loop; for the others it returns and leaves it to
// their answer handler to call this again. One question at a time, as m_offerQuestion and its
// companions describe just one.
void FileTransferWidget::askNextOffer()
{
    QWidget* dialogParent = this;
    if (MainWindow* window = MainWindow::instance())
        dialogParent = window->centralWidget();
    while (!m_offerQuestion && !m_pendingOffers.isEmpty()) {
        const PendingOffer offer = m_pendingOffers.takeFirst();
        const QString remembered = m_rememberedDirectories.value(offer.senderId);
        if (!remembered.isEmpty()) {
            // Remembering the folder spares the question where to save, not whether to replace.
            if (!FileTransferRqDialog::replacesAny(remembered, *offer.files)) {
                acceptOffer(offer.senderId, remembered, *offer.files, false);
                continue;
            }
            QMessageBox* box = FileTransferRqDialog::replaceQuestion(dialogParent);
            // Recorded before the box is shown, so that removeRecipient can find and withdraw it.
            askAbout(box, offer);
            // The lambda's copy of offer shares the file array, which thus lives until the answer
            // comes.
            askWithoutLoop(box, this, [this, box, offer, remembered](int) {
                if (!takeWithdrawn()) {
                    // Anything but a click on Yes, closing the box included, refuses the offer.
                    if (box->clickedButton() == box->button(QMessageBox::Yes))
                        acceptOffer(offer.senderId, remembered, *offer.files, true);
                    else
                        refuseOffer(offer.senderId, *offer.files);
                }
                // Must come before askNextOffer, whose loop does not start while a question is
                // set.
                m_offerQuestion = nullptr;
                askNextOffer();
            });
            return;
        }
        auto* dialog = new FileTransferRqDialog(dialogParent);
        dialog->setRequest(offer.senderId, *offer.files);
        dialog->setLocation(m_lastSaveDirectory);
        askAbout(dialog, offer);
        askWithoutLoop(dialog, this, [this, dialog, offer](int result) {
            const QString folder = withSeparator(dialog->location());
            // Kept after a refusal too, so the next dialog opens with this folder.
            m_lastSaveDirectory = folder;
            if (takeWithdrawn()) {
                // The sender left: nobody hears an answer.
            } else if (result == QDialog::Accepted) {
                if (dialog->alwaysApply())
                    m_rememberedDirectories.insert(offer.senderId, folder);
                acceptOffer(offer.senderId, folder, *offer.files, dialog->replaceAgreed());
            } else {
                // Declined, closed, or No to replacing: the whole offer is refused, so that the
                // sender knows.
                refuseOffer(offer.senderId, *offer.files);
            }
            m_offerQuestion = nullptr;
            askNextOffer();
        });
        return;
    }
}

// Notes what is being asked and of whom, for removeRecipient. The withdrawn flag is reset, so that
// an earlier question cannot silence the answer to this one.
void FileTransferWidget::askAbout(QDialog* question, const PendingOffer& offer)
{
    m_offerQuestion = question;
    m_offerQuestionSender = offer.senderId;
    m_offerQuestionFiles = *offer.files;
    m_offerQuestionWithdrawn = false;
}

// Reads the flag and clears the record in one step, so an answer handler calls it exactly once,
// before it answers.
bool FileTransferWidget::takeWithdrawn()
{
    const bool withdrawn = m_offerQuestionWithdrawn;
    m_offerQuestionWithdrawn = false;
    m_offerQuestionSender = 0;
    m_offerQuestionFiles = Array<FileRequestInfo>();
    return withdrawn;
}

void FileTransferWidget::acceptOffer(int senderId, const QString& folder, const Array<FileRequestInfo>& files,
                                     bool replace)
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    // A link or folder where a file would go is refused: writing there could leave the folder.
    Array<FileRequestInfo> accepted;
    Array<FileRequestInfo> refused;
    for (int i = 0; i < files.size(); ++i)
        (FileTransferRqDialog::isAcceptable(folder, files[i]) ? accepted : refused).append(&files[i], 1);
    SessionCommunicator& communicator = controller->sessionCommunicator();
    if (accepted.size() > 0)
        communicator.acceptFileRequest(senderId, controller->screenName(), folder, accepted, true, replace);
    if (refused.size() > 0)
        communicator.acceptFileRequest(senderId, controller->screenName(), folder, refused, false);
    if (accepted.size() == 0)
        return;
    // The bars of what arrives are in the panel; the sender opened it to send, this side only
    // saw the question.
    if (!m_panel->isOpen())
        m_panel->open();
    else if (m_panel->isRolledUp())
        m_panel->unroll();
}

void FileTransferWidget::refuseOffer(int senderId, const Array<FileRequestInfo>& files)
{
    // A refusal's save path is not read by the sender; it names no folder of this side.
    if (Dlv* controller = Dlv::instance())
        controller->sessionCommunicator().acceptFileRequest(senderId, controller->screenName(), QString(), files,
                                                            false);
}

// ---- Transfer rows ----

bool FileTransferWidget::isPanelShownUnrolled() const
{
    return m_panel->isOpen() && !m_panel->isRolledUp();
}

// m_rows must be up to date before the call, as it decides whether the tree is shown. The messages
// below move by the same amount as the tree grows or shrinks.
void FileTransferWidget::changeListHeight(int delta)
{
    m_treeTransfers->setFixedHeight(qMax(0, m_treeTransfers->height() + delta));
    m_treeTransfers->setVisible(!m_rows.isEmpty());
    m_lblMessages->move(m_lblMessages->x(), m_lblMessages->y() + delta);
    changeHeight(delta);
}

// The expanded height is kept current even while the panel is rolled up; the real size follows
// only when it is not. The main window is told just when the panel is open and unrolled, with the
// heights before and after.
void FileTransferWidget::changeHeight(int delta)
{
    const int oldHeight = height();
    setExpandedHeight(expandedHeight() + delta);
    if (!isRolledUp())
        setFixedSize(width(), expandedHeight());
    if (isPanelShownUnrolled())
        if (MainWindow* window = MainWindow::instance())
            window->panelHeightChanged(m_panel, oldHeight, height());
}

void FileTransferWidget::resizeTransferColumns()
{
    // 70 percent for the name, less 2 pixels: at a width of 230 that is 161 - 2 = 159, which
    // leaves 71 for the bars.
    const int first = m_treeTransfers->width() * 70 / 100 - 2;
    m_treeTransfers->setColumnWidth(0, first);
    m_treeTransfers->setColumnWidth(1, m_treeTransfers->width() - first);
}

// One row serves both directions of a participant. A start in the other direction only sets its
// bit in m_directions, and the row then stays until both have ended. An id missing from the
// participant list gets no row, and later signals that look for one do nothing.
void FileTransferWidget::addTransferRow(int participantId, int direction)
{
    const ParticipantInfo* entry = ParticipantList::instance()->findById(participantId);
    if (!entry)
        return;
    if (m_rows.contains(participantId)) {
        m_directions[participantId] |= direction;
        return;
    }
    auto* row = new QTreeWidgetItem;
    row->setText(0, entry->name);
    row->setData(0, PARTICIPANT_NAME, entry->name);
    row->setData(0, Qt::UserRole, participantId);
    row->setData(0, PARTICIPANT_ID, participantId);
    for (int role : {TreeTransferItemDelegate::SEND_CURRENT, TreeTransferItemDelegate::SEND_TOTAL,
                     TreeTransferItemDelegate::RECEIVE_CURRENT, TreeTransferItemDelegate::RECEIVE_TOTAL})
        row->setData(1, role, 0);
    row->setSizeHint(0, QSize(0, ROW_HEIGHT));
    row->setBackground(0, Qt::white);
    row->setBackground(1, Qt::white);
    row->setForeground(0, QBrush(Qt::black, Qt::SolidPattern));
    resizeTransferColumns();
    m_treeTransfers->addTopLevelItem(row);
    m_rows.insert(participantId, row);
    m_directions.insert(participantId, direction);
    changeListHeight(ROW_HEIGHT);
    if (isPanelShownUnrolled())
        m_visible = true;
    showWaiting(row, entry->connectionLost);
}

// Does nothing for an unknown id, so callers need not look first. The map entry goes before the
// row, so no dead pointer stays behind in m_rows.
void FileTransferWidget::removeTransferRow(int participantId)
{
    QTreeWidgetItem* row = m_rows.take(participantId);
    m_directions.remove(participantId);
    if (!row)
        return;
    delete row;
    changeListHeight(-ROW_HEIGHT);
    updateButtons();
}

// Takes one direction off the row and drops the row with the last one. A direction that is not
// running ends silently: once the user's cancel has removed the row, a signal that still follows
// shows no notice.
void FileTransferWidget::endDirection(int participantId, int direction, const QString& notice)
{
    QTreeWidgetItem* row = m_rows.value(participantId);
    if (!row || !(m_directions.value(participantId) & direction))
        return;
    // A reference into m_directions. removeTransferRow erases that entry, so running must not be
    // read after the call.
    int& running = m_directions[participantId];
    running &= ~direction;
    if (running == 0) {
        removeTransferRow(participantId);
    } else if (direction == SENDING) {
        // The other direction goes on; this one's bars and text go.
        row->setData(1, TreeTransferItemDelegate::SEND_CURRENT, 0);
        row->setData(1, TreeTransferItemDelegate::SEND_TOTAL, 0);
        row->setData(1, SEND_FILE_NAME, QString());
    } else {
        row->setData(1, TreeTransferItemDelegate::RECEIVE_CURRENT, 0);
        row->setData(1, TreeTransferItemDelegate::RECEIVE_TOTAL, 0);
        row->setData(1, RECEIVE_FILE_NAME, QString());
    }
    showNotice(notice);
}

void FileTransferWidget::updateProgress(int participantId, int direction, const QString& fileName, int total,
                                        int current)
{
    QTreeWidgetItem* row = m_rows.value(participantId);
    if (!row)
        return;
    const bool sending = direction == SENDING;
    const int nameRole = sending ? SEND_FILE_NAME : RECEIVE_FILE_NAME;
    const int totalRole = sending ? TreeTransferItemDelegate::SEND_TOTAL : TreeTransferItemDelegate::RECEIVE_TOTAL;
    const int currentRole =
        sending ? TreeTransferItemDelegate::SEND_CURRENT : TreeTransferItemDelegate::RECEIVE_CURRENT;
    // Repeated reports of the same state stop here and ask for no repaint.
    if (row->data(1, nameRole).toString() == fileName && row->data(1, totalRole).toInt() == total
        && row->data(1, currentRole).toInt() == current)
        return;
    const QSignalBlocker blocker(m_treeTransfers);
    row->setData(1, nameRole, fileName);
    row->setData(1, totalRole, total);
    row->setData(1, currentRole, current);
    m_treeTransfers->viewport()->update();
}

// Cancels the transfers of one participant, or with -1 of everyone, in which case waiting offers,
// messages and the files to send go too. For one participant the message comes first, because
// sayStopped reads the row that removeTransferRow deletes.
void FileTransferWidget::cancelTransfers(int participantId)
{
    Dlv* controller = Dlv::instance();
    if (participantId != -1) {
        // The user's own cancel is said in the panel only.
        sayStopped(participantId, m_directions.value(participantId), {}, FILE_CANCELLED);
        if (controller)
            controller->sessionCommunicator().cancelTransfers(participantId);
        removeTransferRow(participantId);
        updateButtons();
        return;
    }
    if (controller)
        controller->sessionCommunicator().cancelAllTransfers();
    m_pendingOffers.clear();
    m_messages.clear();
    m_declinedBy = 0;
    layoutMessages();
    // Counted before m_rows is cleared. The tree deletes its items, so the pointers in m_rows are
    // dead until the clear that follows.
    const int removed = m_rows.size() * ROW_HEIGHT;
    m_treeTransfers->clear();
    m_rows.clear();
    m_directions.clear();
    if (removed > 0)
        changeListHeight(-removed);
    m_treeTransfers->hide();
    m_treeFiles->clear();
    updateButtons();
}

// Like the cancel of one participant, but with the departure as the reason for both the message
// and the communicator, and with a tray notice. The notice is left out when no transfer was
// running, as sayStopped then returns nothing.
void FileTransferWidget::participantLeft(int participantId)
{
    const QString said = sayStopped(participantId, m_directions.value(participantId), {}, FILE_PARTICIPANT_LEFT);
    if (Dlv* controller = Dlv::instance())
        controller->sessionCommunicator().cancelTransfers(participantId, FILE_PARTICIPANT_LEFT);
    removeTransferRow(participantId);
    updateButtons();
    if (!said.isEmpty())
        showNotice(said);
}

// The list knows the current name; the row still has one when the participant has left the list.
QString FileTransferWidget::nameOf(int participantId, const QTreeWidgetItem* row) const
{
    if (const ParticipantInfo* entry = ParticipantList::instance()->findById(participantId))
        return entry->name;
    if (row)
        return row->data(0, PARTICIPANT_NAME).toString();
    return formText("A participant");
}

// Adds one message per stopped direction that was in fact running, and returns them joined by line
// breaks, or an empty string. It reads the row, so it has to run before endDirection or
// removeTransferRow. If files is empty, the file now in progress is named.
QString FileTransferWidget::sayStopped(int participantId, int directions, const QStringList& files, int failure)
{
    QTreeWidgetItem* row = m_rows.value(participantId);
    if (!row)
        return QString();
    const QString name = nameOf(participantId, row);
    const QString why = failureText(failure, name);
    QStringList said;
    for (int direction : {SENDING, RECEIVING}) {
        // Both masks apply. Asked about both directions while only sending runs, with a.txt in
        // progress and a full disk on the peer's side, it gives one line, which says that sending
        // "a.txt" stopped and why.
        if (!(directions & direction & m_directions.value(participantId)))
            continue;
        QStringList names = files;
        if (names.isEmpty()) {
            const QString current = row->data(1, direction == SENDING ? SEND_FILE_NAME : RECEIVE_FILE_NAME).toString();
            if (!current.isEmpty())
                names.append(QFileInfo(current).fileName());
        }
        QString text;
        if (direction == SENDING)
            text = names.isEmpty() ? formText("Sending files to %1 stopped: %2.").arg(name, why)
                                   : formText("Sending %1 to %2 stopped: %3.").arg(fileList(names), name, why);
        else
            text = names.isEmpty() ? formText("Receiving files from %1 stopped: %2.").arg(name, why)
                                   : formText("Receiving %1 from %2 stopped: %3.").arg(fileList(names), name, why);
        addMessage(text);
        said.append(text);
    }
    return said.join(QLatin1Char('\n'));
}

void FileTransferWidget::refreshWaiting()
{
    // A participant missing from the list counts as not waiting, so the row shows the plain name.
    const ParticipantList* list = ParticipantList::instance();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        const ParticipantInfo* entry = list->findById(it.key());
        showWaiting(it.value(), entry && entry->connectionLost);
    }
}

// Builds the text from the stored bare name and not from the shown one, so repeated calls do not
// nest the phrase. The tooltips are renewed at once instead of at the next tick.
void FileTransferWidget::showWaiting(QTreeWidgetItem* row, bool waiting)
{
    const QString name = row->data(0, PARTICIPANT_NAME).toString();
    row->setData(0, WAITING, waiting);
    row->setText(0, waiting ? formText("Waiting for %1 to come back").arg(name) : name);
    row->setForeground(0, QBrush(waiting ? LOST_COLOUR : QColor(Qt::black), Qt::SolidPattern));
    onUpdateProgressTooltips();
}

// ---- Messages ----

void FileTransferWidget::addMessage(const QString& text)
{
    m_messages.append(text);
    while (m_messages.size() > MAX_MESSAGES)
        m_messages.removeFirst();
    // The newest message is no longer a refusal that onSendFileDeclined could extend; that method
    // sets the value again after its own call.
    m_declinedBy = 0;
    layoutMessages();
}

void FileTransferWidget::layoutMessages()
{
    // 4 pixels above the messages, 6 below.
    const int before = m_lblMessages->isHidden() ? 0 : m_lblMessages->height() + 10;
    // The old height above is taken before this changes the label. It asks isHidden, as isVisible
    // would also be false for a shown label while the panel is closed.
    m_lblMessages->setText(m_messages.join(QLatin1Char('\n')));
    const int height = m_messages.isEmpty() ? 0 : m_lblMessages->heightForWidth(m_lblMessages->width());
    m_lblMessages->setGeometry(m_lblMessages->x(), m_treeTransfers->y() + m_treeTransfers->height() + 4,
                               m_lblMessages->width(), height);
    m_lblMessages->setVisible(!m_messages.isEmpty());
    const int after = m_messages.isEmpty() ? 0 : height + 10;
    // Only the difference is passed on. A first message with a label height of 16 adds 16 + 10 =
    // 26; when a second makes the label 32 high, the sum is 42 and the widget grows by 16 more.
    if (after != before)
        changeHeight(after - before);
}

void FileTransferWidget::onBtnCancel()
{
    QTreeWidgetItem* row = m_treeTransfers->currentItem();
    if (row)
        cancelTransfers(row->data(0, PARTICIPANT_ID).toInt());
}

void FileTransferWidget::showNotice(const QString& text)
{
    if (Dlv* controller = Dlv::instance())
        controller->trayManager().showMessage(text);
}

void FileTransferWidget::onReceiveTransferStarted(int userID)
{
    addTransferRow(userID, RECEIVING);
}

void FileTransferWidget::onReceivefilesCanceledForUser(int userID, const QStringList& files, int failure)
{
    // The message is made first, while the row still exists; endDirection may delete it. The same
    // order holds in onSendFilesCanceledForUser.
    const QString said = sayStopped(userID, RECEIVING, files, failure);
    endDirection(userID, RECEIVING, said.isEmpty() ? formText("Receiving files canceled.") : said);
}

void FileTransferWidget::onReceiveTransferCompleted(int userID)
{
    endDirection(userID, RECEIVING, formText("Receiving files completed."));
}

void FileTransferWidget::onReceiveTotalProgressUpdate(int userID, int, const QString& currentFileName, int,
                                                      int totalProgressPercent, int currentProgressPercent)
{
    updateProgress(userID, RECEIVING, currentFileName, totalProgressPercent, currentProgressPercent);
}

// Successive refusals by one participant become one message. If 7 declines a.txt and then b.txt,
// the second call takes away the message on a.txt and writes one that names both. Another message
// in between resets m_declinedBy, so the next refusal starts a new one.
void FileTransferWidget::onSendFileDeclined(int userID, const QString& screenName, const QString& fileName)
{
    const ParticipantInfo* entry = ParticipantList::instance()->findById(userID);
    // The list's name is the server's word; the one in the refusal only the participant's.
    const QString name = entry ? entry->name : screenName.isEmpty() ? formText("A participant") : screenName;
    if (m_declinedBy == userID && !m_messages.isEmpty()) {
        m_messages.removeLast();
    } else {
        m_declinedFiles.clear();
    }
    if (!fileName.isEmpty())
        m_declinedFiles.append(fileName);
    const QString text = m_declinedFiles.isEmpty() ? formText("%1 declined the files.").arg(name)
                                                   : formText("%1 declined %2.").arg(name, fileList(m_declinedFiles));
    const QStringList files = m_declinedFiles;
    addMessage(text);
    // Set after addMessage, which resets it to 0.
    m_declinedBy = userID;
    m_declinedFiles = files;
    showNotice(text);
}

void FileTransferWidget::onSendTransferStarted(int userID)
{
    addTransferRow(userID, SENDING);
}

void FileTransferWidget::onSendFilesCanceledForUser(int userID, const QStringList& files, int failure)
{
    const QString said = sayStopped(userID, SENDING, files, failure);
    endDirection(userID, SENDING, said.isEmpty() ? formText("Sending files canceled.") : said);
}

void FileTransferWidget::onSendTransferCompleted(int userID)
{
    endDirection(userID, SENDING, formText("Sending files completed."));
}

void FileTransferWidget::onSendTotalProgressUpdate(int userID, int, const QString& currentFileName, int,
                                                   int totalProgressPercent, int currentProgressPercent)
{
    updateProgress(userID, SENDING, currentFileName, totalProgressPercent, currentProgressPercent);
}

// Rebuilds the tooltips from the data stored in the rows. An empty file name means that the
// direction is not running or has not reported yet, and its part is left out.
void FileTransferWidget::onUpdateProgressTooltips()
{
    for (QTreeWidgetItem* row : m_rows) {
        QString text;
        const QString sending = row->data(1, SEND_FILE_NAME).toString();
        if (!sending.isEmpty())
            text = formText("Sending file: %1  %2%\nTotal progress: %3%")
                       .arg(sending)
                       .arg(row->data(1, TreeTransferItemDelegate::SEND_CURRENT).toInt())
                       .arg(row->data(1, TreeTransferItemDelegate::SEND_TOTAL).toInt());
        const QString receiving = row->data(1, RECEIVE_FILE_NAME).toString();
        if (!receiving.isEmpty()) {
            if (!text.isEmpty())
                text += QStringLiteral("\n\n");
            // This name comes from the other side, so invisible controls in it are shown as codes.
            text += formText("Receiving file: %1 %2%\nTotal progress: %3%")
                        .arg(FileTransferRqDialog::visibleName(receiving))
                        .arg(row->data(1, TreeTransferItemDelegate::RECEIVE_CURRENT).toInt())
                        .arg(row->data(1, TreeTransferItemDelegate::RECEIVE_TOTAL).toInt());
        }
        if (row->data(0, WAITING).toBool()) {
            const QString waiting =
                formText("The transfer waits for %1 to come back.").arg(row->data(0, PARTICIPANT_NAME).toString());
            text = text.isEmpty() ? waiting : waiting + QStringLiteral("\n\n") + text;
        }
        row->setToolTip(0, text);
        row->setToolTip(1, text);
    }
}

// ---- Window ----

void FileTransferWidget::onBtnClose()
{
    m_panel->close();
}

void FileTransferWidget::showEvent(QShowEvent* event)
{
    IPanelWidget::showEvent(event);
    m_visible = true;
}

void FileTransferWidget::hideEvent(QHideEvent* event)
{
    IPanelWidget::hideEvent(event);
    m_visible = false;
}

void FileTransferWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // The balloon gets its text when it is made, so a new language needs a new balloon; the
        // old one is deleted first.
        delete balloon();
        setBalloon(new BalloonTooltip(balloonText(), this, this));
    }
    IPanelWidget::changeEvent(event);
}

// Also called by the constructor, which leaves the labels and buttons without text until then.
void FileTransferWidget::retranslate()
{
    m_lblFiles->setText(formText("Files"));
    m_btnAdd->setText(formText("Add"));
    m_btnRemove->setText(formText("Remove"));
    m_lblRecipients->setText(formText("Recipients"));
    m_btnSend->setText(formText("Send"));
    m_btnCancel->setText(formText("Cancel"));
    m_frTitle->titleLabel()->setText(QCoreApplication::translate("QObject", "File Transfer"));
}
