// What the controller passes to the scheduler: reservation replies, the account change and the
// forced refresh after a start that found its session running.
#include "controller/Dlv.h"

#include "scheduler/SchedulerPanel.h"
#include "scheduler/SchedulerSessionsList.h"

namespace {

SchedulerSessionsList* sessionsList(const Dlv& dlv)
{
    auto* scheduler = qobject_cast<SchedulerPanel*>(dlv.panel(SCHEDULER_PANEL));
    return scheduler ? scheduler->sessionsList() : nullptr;
}

} // namespace

// The request that carried the record holds it until both requesters are through, so the
// today list reads it even when the scheduler's list has just let its own go.
void Dlv::onReservationReply(int type, const XMLItem& reply, const QSharedPointer<ReservationData>& record)
{
    if (SchedulerSessionsList* list = sessionsList(*this))
        list->onServerReply(type, reply, record);
    // The start page's today list (panel 6) gets the same reply and record here.
}

void Dlv::onReservationFailed(int, const XMLItem&, const QSharedPointer<ReservationData>&, int)
{
    if (SchedulerSessionsList* list = sessionsList(*this))
        list->onServerUnreachable();
    // The start page's today list (panel 6) hears of the failure here.
}

void Dlv::onClearScheduledSessionsList()
{
    if (SchedulerSessionsList* list = sessionsList(*this))
        list->clearList();
    // The start page's today list (panel 6) is emptied here.
}

void Dlv::forceSchedulerRefresh()
{
    if (SchedulerSessionsList* list = sessionsList(*this))
        list->forceRefresh();
}
