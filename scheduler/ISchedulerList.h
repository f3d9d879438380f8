// What the reservation editor calls on the scheduler's list widget. GUI thread only.
#pragma once

class ReservationData;

class ISchedulerList {
public:
    virtual ~ISchedulerList() = default;
    // Sends a new reservation; the record is the list's own, filled by the editor.
    virtual void createReservation(ReservationData* record) = 0;
    // Sends an update. The editor hands over a heap copy of the edited row's record, which the
    // list owns from then on: it takes the values into its row only when the service accepts.
    virtual void updateReservation(ReservationData* edited) = 0;
    virtual void enableButtons() = 0;
    // Shows the list's own frame again when the editor hides.
    virtual void showListFrame() = 0;
};
