/*
 * Keeps a panel's flags, its tool button and its title bar in step with what the main window
 * shows. Opening, rolling up and unrolling set the flags first, then have the window insert or
 * reduce the widget, and finish with the title's roll button. Without a main window or a widget,
 * no widget is moved.
 */
#include "ui/mainwindow/Panel.h"

#include "ui/mainwindow/IPanelWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PanelTitle.h"

Panel::Panel() : m_toolButton(new QPushButton)
{
    m_toolButton->setIconSize(QSize(34, 34));
}

Panel::~Panel()
{
    delete m_toolButton;
}

IPanelWidget* Panel::createWidget(QWidget*)
{
    return nullptr;
}

void Panel::open()
{
    if (!canOpen())
        return;
    if (!m_toolButton->isChecked())
        m_toolButton->setChecked(true);
    MainWindow* window = MainWindow::instance();
    if (m_open || !window)
        return;
    IPanelWidget* panelWidget = widget();
    if (!panelWidget)
        panelWidget = createWidget(window->centralWidget());
    // The base createWidget returns none, so a panel that does not override it never gets past
    // this point.
    if (!panelWidget)
        return;
    // Set before the window is called, so that code running during the insertion already sees an
    // open panel; reportingHeight, for one, depends on isOpen.
    m_open = true;
    m_unrolled = true;
    window->setCurrentPanel(this);
    window->bringToFront();
    window->insertPanelWidget(this, panelWidget);
    // Tested only now because creating the widget is what registers the title bar.
    if (m_titleBar)
        m_titleBar->setRollChecked(true);
}

void Panel::close()
{
    // Comes before the open test, so a button left checked on a panel that did not open is reset
    // too.
    if (m_toolButton->isChecked())
        m_toolButton->setChecked(false);
    if (!m_open)
        return;
    // Cleared before the removal, so a nested close returns at the test above.
    m_open = false;
    IPanelWidget* panelWidget = widget();
    MainWindow* window = MainWindow::instance();
    if (!panelWidget || !window)
        return;
    m_unrolled = false;
    if (window->currentPanel() == this)
        window->setCurrentPanel(nullptr);
    window->removePanelWidget(this, panelWidget, true);
}

void Panel::rollUp()
{
    IPanelWidget* panelWidget = widget();
    MainWindow* window = MainWindow::instance();
    if (!m_open || !panelWidget || !window)
        return;
    setRolledUp(true);
    m_unrolled = false;
    m_toolButton->setChecked(false);
    window->removePanelWidget(this, panelWidget, false);
    if (m_titleBar)
        m_titleBar->setRollChecked(false);
}

void Panel::unroll()
{
    IPanelWidget* panelWidget = widget();
    MainWindow* window = MainWindow::instance();
    if (!m_open || !panelWidget || !window)
        return;
    m_unrolled = true;
    m_toolButton->setChecked(true);
    window->insertPanelWidget(this, panelWidget);
    if (m_titleBar)
        m_titleBar->setRollChecked(true);
}

void Panel::setupToolButton()
{
    m_toolButton->setFixedSize(34, 34);
    m_toolButton->setCheckable(true);
    m_toolButton->setToolTip(title());
    m_toolButton->setProperty("class", QString("%1 toolbutton").arg(panelName()));
}

void Panel::setButtonChecked(bool checked)
{
    m_toolButton->setChecked(checked);
}

void Panel::retranslateToolTip()
{
    m_toolButton->setToolTip(title());
}

void Panel::setRolledUp(bool rolledUp)
{
    m_rolledUp = rolledUp;
    if (IPanelWidget* panelWidget = widget())
        panelWidget->setRolledUp(rolledUp);
}

// On a closed panel this has no effect, since rollUp and unroll both return early.
void Panel::onBtnRollPanel()
{
    if (m_unrolled)
        rollUp();
    else
        unroll();
}

void Panel::reportingHeight(const std::function<void()>& update)
{
    MainWindow* window = MainWindow::instance();
    IPanelWidget* panelWidget = widget();
    // The update must run even when there is nobody to report to.
    if (!window || !panelWidget || !isOpen()) {
        update();
        return;
    }
    // The widget is used again after update, which therefore must not delete it. Growing from 200
    // to 260 reports (200, 260); an unchanged height reports nothing.
    const int before = panelWidget->height();
    update();
    if (panelWidget->height() != before)
        window->panelHeightChanged(this, before, panelWidget->height());
}
