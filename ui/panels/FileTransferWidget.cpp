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

} // namespace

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
    return formText("To transfer files to participants, click the \"Add\" button, select the file(s) you wish to "
                    "transfer, select the recipient(s) and then click \"Send\".[newline][newline]")
        .replace("[newline]", "<br/>");
}

// ---- Files to send ----

bool FileTransferWidget::isFileListed(const QString& path) const
{
    for (int i = 0; i < m_treeFiles->topLevelItemCount(); ++i)
        if (m_treeFiles->topLevelItem(i)->data(0, Qt::UserRole).toString() == path)
            return true;
    return false;
}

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
    m_treeRecipients->clear();
    ParticipantList* list = ParticipantList::instance();
    for (int i = 0; i < list->count(); ++i)
        addRecipient(list->at(i));
    updateButtons();
}

void FileTransferWidget::addRecipient(ParticipantInfo* entry)
{
    if (!entry || entry->id == ownId())
        return;
    const QSignalBlocker blocker(m_treeRecipients);
    auto* row = new QTreeWidgetItem(m_treeRecipients);
    row->setText(0, entry->name);
    row->setData(0, Qt::UserRole, entry->id);
    if (entry->canFileTransfer) {
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Checked);
    } else {
        row->setFlags(Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
    }
    updateButtons();
}

void FileTransferWidget::removeRecipient(ParticipantInfo* entry)
{
    if (!entry)
        return;
    m_rememberedDirectories.remove(entry->id);
    // Nobody is left to answer.
    m_pendingOffers.erase(std::remove_if(m_pendingOffers.begin(), m_pendingOffers.end(),
                                         [entry](const PendingOffer& offer) { return offer.senderId == entry->id; }),
                          m_pendingOffers.end());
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
    for (QTreeWidget* tree : {m_treeRecipients, m_treeTransfers}) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = tree->topLevelItem(i);
            const ParticipantInfo* entry = list->findById(row->data(0, Qt::UserRole).toInt());
            if (row->text(0) == oldName && (!entry || entry->name == newName)) {
                row->setText(0, newName);
                break;
            }
        }
    }
}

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
    const PendingOffer offer {senderId, std::shared_ptr<Array<FileRequestInfo>>(files)};
    // One participant's offers must not bury the others' under questions.
    auto waiting = std::find_if(m_pendingOffers.begin(), m_pendingOffers.end(),
                                [senderId](const PendingOffer& pending) { return pending.senderId == senderId; });
    if (waiting != m_pendingOffers.end()) {
        refuseOffer(waiting->senderId, *waiting->files);
        *waiting = offer;
    } else if (m_pendingOffers.size() >= MAX_WAITING_OFFERS) {
        refuseOffer(senderId, *files);
        return;
    } else {
        m_pendingOffers.append(offer);
    }
    askNextOffer();
}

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
                acceptOffer(offer.senderId, remembered, *offer.files);
                continue;
            }
            QMessageBox* box = FileTransferRqDialog::replaceQuestion(dialogParent);
            m_offerQuestion = box;
            askWithoutLoop(box, this, [this, box, offer, remembered](int) {
                if (box->clickedButton() == box->button(QMessageBox::Yes))
                    acceptOffer(offer.senderId, remembered, *offer.files);
                else
                    refuseOffer(offer.senderId, *offer.files);
                m_offerQuestion = nullptr;
                askNextOffer();
            });
            return;
        }
        auto* dialog = new FileTransferRqDialog(dialogParent);
        dialog->setRequest(offer.senderId, *offer.files);
        dialog->setLocation(m_lastSaveDirectory);
        m_offerQuestion = dialog;
        askWithoutLoop(dialog, this, [this, dialog, offer](int result) {
            const QString folder = withSeparator(dialog->location());
            m_lastSaveDirectory = folder;
            if (result == QDialog::Accepted) {
                if (dialog->alwaysApply())
                    m_rememberedDirectories.insert(offer.senderId, folder);
                acceptOffer(offer.senderId, folder, *offer.files);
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

void FileTransferWidget::acceptOffer(int senderId, const QString& folder, const Array<FileRequestInfo>& files)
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
        communicator.acceptFileRequest(senderId, controller->screenName(), folder, accepted, true);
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

void FileTransferWidget::changeListHeight(int delta)
{
    const int oldHeight = height();
    m_treeTransfers->setFixedHeight(qMax(0, m_treeTransfers->height() + delta));
    m_treeTransfers->setVisible(!m_rows.isEmpty());
    setExpandedHeight(expandedHeight() + delta);
    if (!isRolledUp())
        setFixedSize(width(), expandedHeight());
    if (isPanelShownUnrolled())
        if (MainWindow* window = MainWindow::instance())
            window->panelHeightChanged(m_panel, oldHeight, height());
}

void FileTransferWidget::resizeTransferColumns()
{
    const int first = m_treeTransfers->width() * 70 / 100 - 2;
    m_treeTransfers->setColumnWidth(0, first);
    m_treeTransfers->setColumnWidth(1, m_treeTransfers->width() - first);
}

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
}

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

void FileTransferWidget::endDirection(int participantId, int direction, const QString& notice)
{
    QTreeWidgetItem* row = m_rows.value(participantId);
    if (!row)
        return;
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
    if (row->data(1, nameRole).toString() == fileName && row->data(1, totalRole).toInt() == total
        && row->data(1, currentRole).toInt() == current)
        return;
    const QSignalBlocker blocker(m_treeTransfers);
    row->setData(1, nameRole, fileName);
    row->setData(1, totalRole, total);
    row->setData(1, currentRole, current);
    m_treeTransfers->viewport()->update();
}

void FileTransferWidget::cancelTransfers(int participantId)
{
    Dlv* controller = Dlv::instance();
    if (participantId != -1) {
        if (controller)
            controller->sessionCommunicator().cancelTransfers(participantId);
        removeTransferRow(participantId);
        updateButtons();
        return;
    }
    if (controller)
        controller->sessionCommunicator().cancelAllTransfers();
    m_pendingOffers.clear();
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

void FileTransferWidget::onReceivefilesCanceledForUser(int userID)
{
    endDirection(userID, RECEIVING, formText("Receiving files canceled."));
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

void FileTransferWidget::onSendFileDeclined(const QString&) {}

void FileTransferWidget::onSendTransferStarted(int userID)
{
    addTransferRow(userID, SENDING);
}

void FileTransferWidget::onSendFilesCanceledForUser(int userID)
{
    endDirection(userID, SENDING, formText("Sending files canceled."));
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
            text += formText("Receiving file: %1 %2%\nTotal progress: %3%")
                        .arg(FileTransferRqDialog::visibleName(receiving))
                        .arg(row->data(1, TreeTransferItemDelegate::RECEIVE_CURRENT).toInt())
                        .arg(row->data(1, TreeTransferItemDelegate::RECEIVE_TOTAL).toInt());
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
        delete balloon();
        setBalloon(new BalloonTooltip(balloonText(), this, this));
    }
    IPanelWidget::changeEvent(event);
}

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
