// A thread whose run does nothing: the controller starts it once at init.
#pragma once

#include <QThread>

class StopperThread : public QThread {
protected:
    void run() override {}
};
