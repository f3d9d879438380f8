// "Connecting..." with the loading animation: the frame the scheduler's list shows over itself
// while it waits for a list reply. Not modal; the list owns it, places it and hides it. The
// animation runs from construction on. GUI thread only.
#pragma once

#include <QFrame>

class QLabel;
class QMovie;

class SchedulerLoadingDialog : public QFrame {
    Q_OBJECT
public:
    explicit SchedulerLoadingDialog(QWidget* parent = nullptr);
    ~SchedulerLoadingDialog() override;

    QMovie* movie() const { return m_movie; }

    QLabel* m_Connecting;
    QLabel* m_Connecting_2;
    QLabel* m_lblImageLoading;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QMovie* m_movie;
};
