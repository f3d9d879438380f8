// The exit thread: stops the worker threads with waiting while the GUI thread keeps running its
// event loop, then emits quitApplication (queued to the controller's onQuitApplication).
// Touches no widget. Started by Dlv::exitApplication; a second start while it runs is ignored.
#pragma once

#include <QThread>

class Dlv;

class AppExitThread : public QThread {
    Q_OBJECT
public:
    explicit AppExitThread(Dlv& controller) : m_controller(controller) {}

signals:
    void quitApplication();

protected:
    void run() override;

private:
    Dlv& m_controller;
};
