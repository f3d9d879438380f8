// What the controller asks of the start panel while a start proceeds: its pages, the viewing
// direction of a profile that asks at the start, and the user's cancel. GUI thread.
#include "controller/Dlv.h"

#include "ui/mainwindow/MainWindow.h"
#include "ui/settings/StartSessionPanel.h"
#include "ui/settings/StartSessionViewingDirectionWidget.h"

void Dlv::showStartPage(int page, bool activate)
{
    if (StartSessionPanel* start = StartSessionPanel::find(this))
        start->showPage(page, activate);
}

void Dlv::askViewingDirection(const QString& key, const QString& password, const QString& screenName)
{
    StartSessionPanel* start = StartSessionPanel::find(this);
    if (!start)
        return;
    start->showPage(START_PAGE_VIEWING_DIRECTION, true);
    // Shown, the page exists; without a main window it is made here.
    if (!start->viewingDirectionWidget())
        start->createWidget(m_mainWindow ? m_mainWindow->centralWidget() : nullptr);
    if (StartSessionViewingDirectionWidget* page = start->viewingDirectionWidget())
        page->setSessionParameters(key, password, screenName);
}

void Dlv::cancelStart()
{
    m_joinCancelIsFailure = false;
    postEvent(EVENT_START_CANCELLED_BY_USER);
}
