// The controller's side of file transfer: cancels, renames and files to send reach the
// file-transfer widget when it exists; a viewer offers files to the presenter from the viewer
// window. GUI thread only.
#include "controller/Dlv.h"

#include "ui/mainwindow/Panel.h"
#include "ui/panels/FileTransferPanel.h"
#include "ui/panels/FileTransferWidget.h"
#include "ui/panels/ParticipantList.h"

#include "session/FileTransferMessages.h"

#include <QFileDialog>

namespace {

// Routes transfer work to the file-transfer widget if there is one, and otherwise sends
// cancellations straight to the session communicator. Renames and files to send have no such
// fallback and are dropped without the widget. Offering files to the presenter bypasses the widget
// altogether.
FileTransferWidget* fileTransferWidget(Panel* panel)
{
    auto* files = qobject_cast<FileTransferPanel*>(panel);
    return files ? files->fileTransferWidget() : nullptr;
}

} // namespace

void Dlv::cancelFileTransfers(int participantId)
{
    if (FileTransferWidget* widget = fileTransferWidget(panel(FILE_TRANSFER_PANEL))) {
        widget->cancelTransfers(participantId);
        return;
    }
    // Here -1 stands for all participants; any other value is passed on as one participant's id.
    if (participantId == -1)
        m_sessionCommunicator.cancelAllTransfers();
    else
        m_sessionCommunicator.cancelTransfers(participantId);
}

void Dlv::participantLeftFileTransfers(int participantId)
{
    if (FileTransferWidget* widget = fileTransferWidget(panel(FILE_TRANSFER_PANEL))) {
        widget->participantLeft(participantId);
        return;
    }
    m_sessionCommunicator.cancelTransfers(participantId, FILE_PARTICIPANT_LEFT);
}

void Dlv::renameInFileTransfers(const QString& oldName, const QString& newName)
{
    if (FileTransferWidget* widget = fileTransferWidget(panel(FILE_TRANSFER_PANEL)))
        widget->renameParticipant(oldName, newName);
}

void Dlv::addFilesToSend(const QStringList& paths)
{
    Panel* files = panel(FILE_TRANSFER_PANEL);
    FileTransferWidget* widget = fileTransferWidget(files);
    if (!widget)
        return;
    // A widget was found, so files cannot be null here. The panel is opened before the widget
    // receives the paths.
    files->open();
    widget->addFiles(paths);
}

void Dlv::onSendFileToPresenter()
{
    const QStringList chosen = QFileDialog::getOpenFileNames(viewerWindow(), tr("Send files"));
    if (chosen.isEmpty())
        return;
    Array<QString> names;
    // Array takes a pointer and a count, so each path is appended as a run of one.
    for (const QString& path : chosen)
        names.append(&path, 1);
    // The presenter is looked up after the file dialog closes: its event loop may have handled a
    // change of presenter meanwhile. Without a presenter the choice is discarded.
    if (const ParticipantInfo* presenter = ParticipantList::instance()->presenter())
        m_sessionCommunicator.offerFilesToPresenter(presenter->id, names);
}
