// What several of TrayManager's files share: the idle icon, the product's name and which
// recorder states count as recording.
#pragma once

#include <QCoreApplication>
#include <QString>

namespace TrayManagerShared {

const char IDLE_ICON[] = ":/images/tray/dlv_icon.png";

inline QString productName()
{
    return QCoreApplication::translate("QObject", "Orvane");
}

inline bool isRecordingState(int state)
{
    return state == 1 || state == 2 || state == 4;
}

} // namespace TrayManagerShared
