// A viewer joined to a session of the service fixture with the real viewer window as its view,
// on the test's Qt display; its session and channel threads stop when it goes.
#pragma once

#include "ViewerTools.h"
#include "tests/session/SessionTools.h"

#include "screenshare/ViewerDlg.h"

#include <QImage>

#include <string>

struct WindowViewer {
    WindowViewer(int webPort, const std::string& key)
    {
        comm.logger = &log;
        comm.applicationId = "orvane-test";
        comm.screenName = "Zoe";
        scaleRealTime(comm, 0.05);
        comm.screenSize = [](int& width, int& height) {
            width = 1600;
            height = 1200;
        };
        comm.addServerUrl(("http://127.0.0.1:" + std::to_string(webPort) + "/directory").c_str());
        window.setDefaultCursor(QImage(":/images/default_cursor.png"));
        window.setLog(&log);
        viewer.log = &log;
        viewer.setViewerView(&window);
        viewer.startThreads();
        comm.start();
        viewer.attachSession(&comm);
        comm.joinSession(QString::fromStdString(key), "", "Zoe");
    }
    ~WindowViewer()
    {
        viewer.detachSession();
        viewer.stopThreads(true);
        comm.stop(true);
    }

    LinesLog log;
    SessionCommunicator comm;
    ViewerCommunicator viewer;
    ViewerDlg window;
};
