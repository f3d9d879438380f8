/*
 * Decides when the file-transfer drawer is offered and passes participant changes on to its
 * widget. Changes that come before the widget exists are dropped, which loses nothing, as the
 * widget's constructor fills its recipients from the participant list.
 */
#include "ui/panels/FileTransferPanel.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/panels/FileTransferWidget.h"

#include <QCoreApplication>
#include <QPixmap>

FileTransferPanel::FileTransferPanel()
{
    setupToolButton();
}

FileTransferPanel::~FileTransferPanel()
{
    // If a parent widget has deleted the widget already, the QPointer is null here and the delete
    // does nothing.
    delete m_widget;
}

QString FileTransferPanel::title() const
{
    return QCoreApplication::translate("QObject", "File Transfer");
}

bool FileTransferPanel::isAllowed() const
{
    Dlv* controller = Dlv::instance();
    Application* application = Application::instance();
    if (!controller || !application)
        return false;
    const int mode = application->sessionMode();
    const SessionSettings& settings = controller->sessionSettings();
    // Both grants are needed: the one for users in general here, then the one for the role the
    // local user has at this moment.
    if ((mode != PRESENTING && mode != VIEWING) || !settings.userFeatures().fileTransfer())
        return false;
    return controller->isPresenterRole() ? settings.presenterFeatures().fileTransfer()
                                         : settings.viewerFeatures().fileTransfer();
}

IPanelWidget* FileTransferPanel::widget() const
{
    return m_widget;
}

IPanelWidget* FileTransferPanel::createWidget(QWidget* parent)
{
    // A widget destroyed elsewhere clears the QPointer, so the next call makes a new one.
    if (!m_widget)
        m_widget = new FileTransferWidget(this, parent);
    return m_widget;
}

void FileTransferPanel::onStateChanged()
{
    if (m_widget)
        reportingHeight([&] { m_widget->refillRecipients(); });
}

void FileTransferPanel::onParticipantAdded(ParticipantInfo* entry)
{
    if (m_widget)
        reportingHeight([&] { m_widget->addRecipient(entry); });
}

void FileTransferPanel::onParticipantRemoved(ParticipantInfo* entry)
{
    if (m_widget)
        reportingHeight([&] { m_widget->removeRecipient(entry); });
}

void FileTransferPanel::activeIcon(QPixmap& pixmap)
{
    pixmap = QPixmap(":/images/panels/file_transfer_active.png");
}

void FileTransferPanel::icon(QPixmap& pixmap)
{
    pixmap = QPixmap(":/images/panels/file_transfer.png");
}
