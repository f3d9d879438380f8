// The frame the scheduler's list shows over itself when the web service refuses the account's
// list request. Not modal; the list owns it, places it and hides it. GUI thread only.
#pragma once

#include <QFrame>

class QLabel;

class SchedulerErrorDialog : public QFrame {
    Q_OBJECT
public:
    explicit SchedulerErrorDialog(QWidget* parent = nullptr);

    QLabel* lblError;
    QLabel* lblErrorReason;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
};
