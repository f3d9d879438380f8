// The invitation menu: the invitation by email or on the clipboard, and the session ID on the
// clipboard. The password is the one the controller set in the session details. GUI thread only.
#include "ui/panels/SessionInformationWidget.h"

#include "ui/panels/SessionInformationWidgetShared.h"

#include "config/TextHelpers.h"
#include "scheduler/Invitation.h"

#include <QApplication>
#include <QClipboard>

using namespace SessionInformationWidgetShared;

void SessionInformationWidget::onMenuInvitationChange(int menuIndex)
{
    switch (menuIndex) {
    case 0: emailInvitation(); break;
    case 1: copyInvitation(); break;
    case 2: copySessionId(); break;
    default: break;
    }
}

QString SessionInformationWidget::invitationText() const
{
    const SessionInformationState s = SessionInformationState::current();
    const QString key = s.sessionKey;
    // Both go into query values, where "&", "#", "+" and blanks would break the link.
    const QString joinLink = s.joinAddress + "/?sp=" + percentEncode(m_password) + "&sid=" + percentEncode(key);
    const QString formattedKey = key.size() == 9 ? formatSessionId(key) : key;
    QString text = tr("Please click on the link below to join my <app_name> session \n\n<url_join_session>\n\n"
                      "Please enter the following session information when required: \nSession ID: "
                      "<session_key>\n<pwd_line_beg>Session Password: <session_password>\n<pwd_line_end>"
                      "Session Login: <url_session_login>\n");
    text.replace("<app_name>", productName());
    text.replace("<session_key>", formattedKey);
    text.replace("<url_join_session>", joinLink);
    const QString lineBegin = QStringLiteral("<pwd_line_beg>");
    const QString lineEnd = QStringLiteral("<pwd_line_end>");
    if (!m_password.isEmpty()) {
        text.remove(lineBegin);
        text.remove(lineEnd);
    } else {
        const int b = text.indexOf(lineBegin);
        const int e = text.indexOf(lineEnd, b < 0 ? 0 : b);
        if (b >= 0 && e >= 0)
            text.remove(b, e + lineEnd.size() - b);
    }
    text.replace("<session_id>", key);
    text.replace("<url_session_login>", s.loginAddress);
    // Last, so that nothing the user typed is read as a placeholder.
    text.replace("<session_password>", m_password);
    return text;
}

QString SessionInformationWidget::invitationSubject() const
{
    QString subject = tr("Join my <app_name> session");
    subject.replace("<app_name>", productName());
    return subject;
}

QString SessionInformationWidget::invitationMailLink() const
{
    return ::invitationMailLink(invitationText(), invitationSubject());
}

void SessionInformationWidget::emailInvitation()
{
    openUrl(invitationMailLink());
}

void SessionInformationWidget::copyInvitation()
{
    QApplication::clipboard()->setText(invitationText(), QClipboard::Clipboard);
}

void SessionInformationWidget::copySessionId()
{
    QApplication::clipboard()->setText(SessionInformationState::current().sessionKey, QClipboard::Clipboard);
}
