/*
 * Offers chat while the session permits it, creates a single ChatWidget on demand and forwards
 * participant and state changes to it. Changes that arrive before the widget exists are dropped
 * here, since the ChatWidget constructor fills its recipients from ParticipantList. The widget
 * pointer can turn null when the widget's parent dies first, so the methods test it before use.
 */
#include "ui/panels/ChatPanel.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/panels/ChatWidget.h"

#include <QCoreApplication>
#include <QPixmap>

ChatPanel::ChatPanel()
{
    setupToolButton();
}

ChatPanel::~ChatPanel()
{
    // Does nothing if the parent has already destroyed the widget, because the QPointer is null by
    // then.
    delete m_widget;
}

QString ChatPanel::title() const
{
    return QCoreApplication::translate("ChatPanel", "Chat");
}

bool ChatPanel::isAllowed() const
{
    Dlv* controller = Dlv::instance();
    Application* application = Application::instance();
    if (!controller || !application)
        return false;
    const int mode = application->sessionMode();
    const SessionSettings& settings = controller->sessionSettings();
    // Both chat switches must be on: a presenting session with user chat on and presenter chat off
    // gives false.
    return (mode == PRESENTING || mode == VIEWING) && settings.userFeatures().chat()
        && settings.presenterFeatures().chat();
}

IPanelWidget* ChatPanel::widget() const
{
    return m_widget;
}

IPanelWidget* ChatPanel::createWidget(QWidget* parent)
{
    if (!m_widget)
        m_widget = new ChatWidget(this, parent);
    return m_widget;
}

void ChatPanel::onStateChanged()
{
    if (!m_widget)
        return;
    m_widget->refillRecipients();
    // A hidden widget needs no update here, because ChatWidget::showEvent sets the button's
    // visibility. The lookup name must match the one ChatWidget gives its button.
    if (m_widget->isVisible()) {
        Dlv* controller = Dlv::instance();
        m_widget->findChild<QWidget*>("m_btnChatSettings")
            ->setVisible(controller && controller->sessionCommunicator().organizer.load());
    }
}

void ChatPanel::onParticipantAdded(ParticipantInfo* entry)
{
    if (m_widget)
        reportingHeight([&] { m_widget->addRecipient(entry); });
}

void ChatPanel::onParticipantRemoved(ParticipantInfo* entry)
{
    if (m_widget)
        reportingHeight([&] { m_widget->removeRecipient(entry); });
}

void ChatPanel::activeIcon(QPixmap& pixmap)
{
    pixmap = QPixmap(":/images/panels/chat_active.png");
}

void ChatPanel::icon(QPixmap& pixmap)
{
    pixmap = QPixmap(":/images/panels/chat.png");
}

void ChatPanel::clearUnreadFlag()
{
    if (!canOpen())
        return;
    if (!m_widget)
        if (MainWindow* window = MainWindow::instance())
            createWidget(window->centralWidget());
    if (m_widget)
        m_widget->clearUnread();
}
