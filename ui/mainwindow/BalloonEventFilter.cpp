#include "ui/mainwindow/BalloonEventFilter.h"

#include <QEvent>
#include <QWidget>

namespace {

BalloonEventFilter* s_instance = nullptr;

}  // namespace

BalloonEventFilter::BalloonEventFilter() : QObject(nullptr) {}

BalloonEventFilter::~BalloonEventFilter()
{
    if (s_instance == this)
        s_instance = nullptr;
}

BalloonEventFilter* BalloonEventFilter::instance()
{
    return s_instance;
}

void BalloonEventFilter::setInstance(BalloonEventFilter* filter)
{
    s_instance = filter;
}

bool BalloonEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (auto* widget = qobject_cast<QWidget*>(watched)) {
        if (event->type() == QEvent::Show)
            m_balloons.append(widget);
        else if (event->type() == QEvent::Hide)
            m_balloons.removeAll(widget);
    }
    return false;
}

void BalloonEventFilter::hideAll()
{
    while (!m_balloons.isEmpty())
        m_balloons.takeFirst()->hide();
}
