/*
 * Switches one panel between two widgets, the join form and the connecting widget. m_mode decides
 * which one widget() returns and createWidget() builds; each is made on first need and then kept,
 * so the form survives a switch to the connecting widget and back. The main window supplies the
 * session mode and the position, the controller the profiles.
 */
#include "ui/panels/JoinSessionPanel.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/panels/JoinConnectingWidget.h"
#include "ui/panels/JoinSessionWidget.h"

#include <QCoreApplication>
#include <QPushButton>

JoinSessionPanel::JoinSessionPanel()
{
    setupToolButton();
}

JoinSessionPanel::~JoinSessionPanel()
{
    // The QPointers turn null when a Qt parent has already deleted a widget, and deleting null
    // does nothing, so neither is freed twice.
    delete m_connecting;
    delete m_form;
}

JoinSessionPanel* JoinSessionPanel::find(const Dlv* controller)
{
    return controller ? qobject_cast<JoinSessionPanel*>(controller->panel(JOIN_SESSION_PANEL)) : nullptr;
}

JoinSessionWidget* JoinSessionPanel::form() const
{
    return m_form.data();
}

JoinConnectingWidget* JoinSessionPanel::connectingWidget() const
{
    return m_connecting.data();
}

QString JoinSessionPanel::title() const
{
    return QCoreApplication::translate("QObject", "Join Session");
}

bool JoinSessionPanel::isAllowed() const
{
    MainWindow* window = MainWindow::instance();
    // Without a main window there is no session mode to ask, and the panel counts as allowed.
    return !window || window->sessionMode() == NO_SESSION;
}

IPanelWidget* JoinSessionPanel::widget() const
{
    if (m_mode == CONNECTING)
        return m_connecting.data();
    return m_form.data();
}

IPanelWidget* JoinSessionPanel::createWidget(QWidget* parent)
{
    if (m_mode == CONNECTING) {
        if (!m_connecting)
            m_connecting = new JoinConnectingWidget(this, parent);
        return m_connecting.data();
    }
    if (!m_form)
        m_form = new JoinSessionWidget(this, parent);
    return m_form.data();
}

bool JoinSessionPanel::prepareOpen()
{
    Dlv* controller = Dlv::instance();
    if (controller && controller->configurationManager().profileCount() == 0)
        controller->configurationManager().loadProfiles();
    return true;
}

void JoinSessionPanel::onSettingsChanged()
{
    Dlv* controller = Dlv::instance();
    if (m_form && controller && controller->configurationManager().profileCount() > 0)
        m_form->joinButton()->setEnabled(true);
}

void JoinSessionPanel::setMode(int mode, bool reopen)
{
    MainWindow* window = MainWindow::instance();
    // Must be read before the close and the mode change: widget() follows m_mode and would name
    // the other widget afterwards. Without a main window the index is -1.
    const int index = window ? window->panelWidgetIndex(widget()) : -1;
    if (isOpen() && canOpen())
        close();
    m_mode = mode;
    if (reopen) {
        setLayoutIndex(index);
        open();
    }
}

void JoinSessionPanel::setConnectingText(bool awaitingPresenter)
{
    if (m_connecting)
        m_connecting->setConnectingText(awaitingPresenter);
}

void JoinSessionPanel::enableJoin()
{
    // Remembered as well as applied, because the form may not exist yet; its constructor reads the
    // flag through isJoinEnabled().
    m_joinEnabled = true;
    if (m_form)
        m_form->joinButton()->setEnabled(true);
}
