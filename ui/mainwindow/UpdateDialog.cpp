/*
 * Shows the progress of an update download and, when the download ends or is given up, closes the
 * dialog or quits the application. The constructor wires the download thread's signals to slots,
 * shows the window and then starts the thread; its progress goes into the bar, and from the bar's
 * own valueChanged into the percent label. Cancel, closing the window and a failed download meet
 * in finish(), which stops the thread first. m_finishing lets that path run once and turns away
 * results still queued behind it.
 */
#include "ui/mainwindow/UpdateDialog.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

namespace {

// Empty means the controller's application directory. The constructor reads it once, so a later
// change does not move a running download.
QString s_downloadDirectory;

} // namespace

void UpdateDialogClass::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName("UpdateDialogClass");
    dialog->resize(352, 102);
    dialog->setModal(true);
    lblUpdateTitle = formChild<QLabel>(dialog, "lblUpdateTitle", QRect(10, 10, 211, 16));
    progressUpdate = formChild<QProgressBar>(dialog, "progressUpdate", QRect(10, 30, 332, 23));
    // Comes before the constructor connects valueChanged, so the label keeps its bare "%" until
    // the bar's value really changes.
    progressUpdate->setValue(0);
    progressUpdate->setTextVisible(false);
    btnCancel = formChild<QPushButton>(dialog, "btnCancel", QRect(240, 70, 100, 25));
    lblUpdateProgress = formChild<QLabel>(dialog, "lblUpdateProgress", QRect(232, 10, 111, 20));
    lblUpdateProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Has to come last: it writes into the widgets created above.
    retranslateUi(dialog);
}

void UpdateDialogClass::retranslateUi(QDialog*)
{
    lblUpdateTitle->setText(QCoreApplication::translate("UpdateDialogClass", "Updating..."));
    btnCancel->setText(QCoreApplication::translate("UpdateDialogClass", "Cancel"));
    lblUpdateProgress->setText(QCoreApplication::translate("UpdateDialogClass", "%"));
}

void UpdateDialog::setDownloadDirectoryForTests(const QString& directory)
{
    s_downloadDirectory = directory;
}

UpdateDialog::UpdateDialog(QWidget* parent, const UpdateInfo* record)
    : QDialog(parent), m_quit(record && record->mandatory)
{
    // The thread gets its own copy, so the caller's record need not outlive this constructor. A
    // null record is passed on as null and leaves m_quit false.
    m_thread.updateInfo = record ? new UpdateInfo(*record) : nullptr;
    ui.setupUi(this);
    setWindowTitle(tr("<app_name> update").replace("<app_name>", QObject::tr("Orvane")));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setFixedSize(352, 102);
    connect(ui.btnCancel, &QPushButton::clicked, this, &UpdateDialog::onBtnCancelClicked);
    connect(ui.progressUpdate, &QProgressBar::valueChanged, this, &UpdateDialog::onProgressUpdateValueChanged);
    // Queued, because the thread emits these while the widgets belong to the GUI thread. A queued
    // result can therefore still arrive after finish() has run, which is why the result slots test
    // m_finishing.
    connect(&m_thread, &DownloadUpdatesThread::downloadCompleted, this, &UpdateDialog::onDownloadCompleted,
            Qt::QueuedConnection);
    connect(&m_thread, &DownloadUpdatesThread::downloadFailed, this, &UpdateDialog::onDownloadFailed,
            Qt::QueuedConnection);
    connect(&m_thread, &DownloadUpdatesThread::updateProgressRange, this, &UpdateDialog::onUpdateProgressRange,
            Qt::QueuedConnection);
    connect(&m_thread, &DownloadUpdatesThread::updateProgress, this, &UpdateDialog::onUpdateProgress,
            Qt::QueuedConnection);
    show();
    QString directory = s_downloadDirectory;
    if (directory.isEmpty() && Dlv::instance())
        directory = Dlv::instance()->configurationManager().applicationDirectory();
    m_thread.setDirectory(directory);
    m_thread.initialize();
    // Started after the connections are made and the directory is set, so no signal of the
    // download is missed.
    m_thread.start();
}

UpdateDialog::~UpdateDialog()
{
    // Also covers a dialog destroyed without finish(). The thread is a member and must have
    // stopped before it is destroyed along with the dialog.
    m_thread.stop(true);
}

void UpdateDialog::onUpdateProgressRange(int maximum)
{
    ui.progressUpdate->setRange(0, maximum);
}

void UpdateDialog::onUpdateProgress(int value)
{
    ui.progressUpdate->setValue(value);
}

void UpdateDialog::onProgressUpdateValueChanged(int value)
{
    const int maximum = ui.progressUpdate->maximum();
    // A maximum of zero is Qt's busy indicator without a known size; it has no percentage, and the
    // division below would fail. Otherwise the result is rounded down: 30,000,000 of 40,000,000
    // gives 75%, 2 of 3 gives 66%.
    if (maximum == 0)
        return;
    // In 64 bits: a package of more than 21 MB would overflow value * 100.
    ui.lblUpdateProgress->setText(QString("%1%").arg((int64_t)value * 100 / maximum));
}

void UpdateDialog::finish()
{
    if (m_finishing)
        return;
    // Set before close(), because close() calls closeEvent(), which calls finish() again; the flag
    // ends that second call at once.
    m_finishing = true;
    m_thread.stop(true);
    if (m_quit)
        QCoreApplication::quit();
    else
        close();
}

void UpdateDialog::onBtnCancelClicked()
{
    finish();
}

void UpdateDialog::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
    finish();
}

void UpdateDialog::onDownloadCompleted(QString)
{
    // A result that was on its way when the user cancelled.
    if (m_finishing)
        return;
    if (Dlv::instance())
        Dlv::instance()->autoUpdate().userInitiated = false;
    // Quits whatever m_quit says, unlike finish(), where the flag decides.
    QCoreApplication::quit();
}

void UpdateDialog::onDownloadFailed()
{
    if (m_finishing)
        return;
    QMessageBox box(this);
    box.setWindowTitle(QObject::tr("Orvane"));
    box.setText(tr("Update failed!"));
    box.setIcon(QMessageBox::Critical);
    box.addButton(tr("OK"), QMessageBox::AcceptRole);
    // Blocks in its own event loop until the message is dismissed, so the dialog stays behind it
    // and finish() runs only afterwards.
    box.exec();
    if (Dlv* controller = Dlv::instance()) {
        controller->enableUpdateCheckButton();
        controller->autoUpdate().userInitiated = false;
    }
    finish();
}

void UpdateDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ui.retranslateUi(this);
    QDialog::changeEvent(event);
}
