/*
 * Puts the control bar into the main window and takes it out again; the widget is made on first
 * need and kept for later openings. Without a main window, opening and closing do nothing.
 */
#include "ui/panels/ControlbarPanel.h"

#include "ui/mainwindow/MainWindow.h"
#include "ui/panels/ControlbarWidget.h"

#include <QCoreApplication>

ControlbarPanel::ControlbarPanel() = default;

QString ControlbarPanel::title() const
{
    return QCoreApplication::translate("QObject", "Control Bar");
}

IPanelWidget* ControlbarPanel::widget() const
{
    return m_widget;
}

IPanelWidget* ControlbarPanel::createWidget(QWidget* parent)
{
    // Later calls return the first widget and ignore their parent.
    if (!m_widget)
        m_widget = new ControlbarWidget(parent);
    return m_widget;
}

void ControlbarPanel::open()
{
    MainWindow* window = MainWindow::instance();
    if (!window)
        return;
    window->addNotificationWidget(createWidget(window->centralWidget()), true);
}

void ControlbarPanel::close()
{
    if (MainWindow* window = MainWindow::instance())
        window->removeNotificationWidget(m_widget, true);
}
