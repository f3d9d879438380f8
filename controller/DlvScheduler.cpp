// What the controller passes to the scheduler: reservation replies, the account change and the
// forced refresh after a start that found its session running.
#include "controller/Dlv.h"

#include "scheduler/SchedulerPanel.h"
#include "scheduler/SchedulerSessionsList.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/settings/SSTodayWidget.h"
#include "ui/settings/StartSessionInstantSessionsWidget.h"
#include "ui/settings/StartSessionPanel.h"

namespace {

SchedulerSessionsList* sessionsList(const Dlv& dlv)
{
    auto* scheduler = qobject_cast<SchedulerPanel*>(dlv.panel(SCHEDULER_PANEL));
    return scheduler ? scheduler->sessionsList() : nullptr;
}

SSTodayWidget* todayList(const Dlv& dlv)
{
    StartSessionPanel* start = StartSessionPanel::find(&dlv);
    return start ? start->todayWidget() : nullptr;
}

} // namespace

// The request that carried the record holds it until both requesters are through, so the
// today list reads it even when the scheduler's list has just let its own go.
void Dlv::onReservationReply(int type, const XMLItem& reply, const QSharedPointer<ReservationData>& record)
{
    if (SchedulerSessionsList* list = sessionsList(*this))
        list->onServerReply(type, reply, record);
    if (SSTodayWidget* today = todayList(*this))
        today->onServerReply(type, reply, record);
}

void Dlv::onReservationFailed(int, const XMLItem&, const QSharedPointer<ReservationData>&, int)
{
    if (SchedulerSessionsList* list = sessionsList(*this))
        list->onServerUnreachable();
    if (SSTodayWidget* today = todayList(*this))
        today->onRequestFailed();
}

void Dlv::onClearScheduledSessionsList()
{
    if (SchedulerSessionsList* list = sessionsList(*this))
        list->clearList();
    if (StartSessionPanel* start = StartSessionPanel::find(this)) {
        start->showPage(START_PAGE_INSTANT_SESSIONS, false);
        start->createWidget(m_mainWindow ? m_mainWindow->centralWidget() : nullptr);
        if (StartSessionInstantSessionsWidget* page = start->instantSessionsWidget())
            page->clearTodaySessions();
    }
}

void Dlv::forceSchedulerRefresh()
{
    if (SchedulerSessionsList* list = sessionsList(*this))
        list->forceRefresh();
}
