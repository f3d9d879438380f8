/*
 * Creates the preview panel's widget on first use and moves it back into the main window whenever
 * the panel is opened. Opening depends on isAllowed, which needs a running controller and
 * application, a presenting or viewing session, the presenter role and the user feature.
 */
#include "ui/panels/ApplicationSelectionPanel.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/panels/ApplicationSelectionWidget.h"

#include <QCoreApplication>

#include <utility>

ApplicationSelectionPanel::ApplicationSelectionPanel()
{
    setupToolButton();
}

QString ApplicationSelectionPanel::title() const
{
    return QCoreApplication::translate("QObject", "Back Monitor");
}

bool ApplicationSelectionPanel::isAllowed() const
{
    Dlv* controller = Dlv::instance();
    Application* application = Application::instance();
    if (!controller || !application)
        return false;
    const int mode = application->sessionMode();
    return (mode == PRESENTING || mode == VIEWING) && controller->isPresenterRole()
        && controller->sessionSettings().userFeatures().applicationSelection();
}

IPanelWidget* ApplicationSelectionPanel::widget() const
{
    return m_widget;
}

IPanelWidget* ApplicationSelectionPanel::createWidget(QWidget* parent)
{
    // The widget is built once, so a later call ignores its parent argument and returns the widget
    // wherever it now lives.
    if (!m_widget)
        m_widget = new ApplicationSelectionWidget(this, parent);
    return m_widget;
}

bool ApplicationSelectionPanel::prepareOpen()
{
    if (!isAllowed()) {
        close();
        return false;
    }
    Dlv* controller = Dlv::instance();
    MainWindow* window = controller ? std::as_const(*controller).mainWindow() : nullptr;
    if (!window)
        return false;
    createWidget(window->centralWidget());
    // createWidget does not move an existing widget, so one that was placed under another parent
    // is brought back here.
    m_widget->attachTo(window->centralWidget(), true);
    return true;
}

ApplicationSelectionPanel* ApplicationSelectionPanel::find()
{
    Dlv* controller = Dlv::instance();
    return controller ? qobject_cast<ApplicationSelectionPanel*>(controller->panel(APPLICATION_SELECTION_PANEL))
                      : nullptr;
}
