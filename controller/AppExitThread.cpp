/*
 * Takes the program down in order: shows the exit text if a dialog exists, stops the workers, then
 * emits quitApplication.
 */
#include "controller/AppExitThread.h"

#include "controller/Dlv.h"

#include "ui/mainwindow/WaitingDialog.h"

#include <QCoreApplication>

void AppExitThread::run()
{
    if (WaitingDialog* overlay = WaitingDialog::instance())
        overlay->setTextAndShow(QCoreApplication::translate("AppExitThread", "Exiting..."));
    m_controller.stopWorkerThreads();
    emit quitApplication();
}
