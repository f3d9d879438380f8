// The waiting lounge: the session description of a session that has not started, and the
// lounge picture's download.
#include "controller/Dlv.h"

#include "ui/mainwindow/WaitingLoungeDialog.h"

void Dlv::onSessionDescription(ControllerEvent& event)
{
    if (m_waitingLounge) {
        m_waitingLounge->parseSessionXml(event.bytes());
        if (m_waitingLounge->isHidden()) {
            m_waitingLounge->setSessionInfo();
            m_waitingLounge->show();
        }
    }
    onWaitingForPresenter();
}

QString Dlv::loungePicturePath()
{
    return m_waitingLounge ? m_waitingLounge->takeDownloadPath() : QString();
}

void Dlv::showLoungePicture()
{
    if (m_waitingLounge)
        m_waitingLounge->showDownloadedPicture();
}
