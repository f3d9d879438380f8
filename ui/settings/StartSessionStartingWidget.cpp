/*
 * Shows an endlessly reusable page with an animation and a text, and turns its close button into a
 * cancelled start.
 */
#include "ui/settings/StartSessionStartingWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/PanelTitle.h"

#include <QLabel>
#include <QMovie>

StartSessionStartingWidget::StartSessionStartingWidget(StartSessionPanel* panel, Dlv* controller, QWidget* parent)
    : StartSessionPageWidget(panel, controller, parent, "StartSessionStartingWidget", 71)
{
    m_lblImageLoading = formChild<QLabel>(this, "m_lblImageLoading", QRect(10, 30, 31, 30));
    // The page is the movie's parent and so destroys it; QLabel::setMovie() does not take
    // ownership.
    m_movie = new QMovie(QStringLiteral(":/images/decoration/loading_animated.gif"), QByteArray(), this);
    m_lblImageLoading->setMovie(m_movie);
    m_movie->start();
    m_lblStartingSession = formChild<QLabel>(this, "m_lblStartingSession", QRect(50, 30, 191, 30));
    m_lblStartingSession->setWordWrap(true);
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &StartSessionStartingWidget::onBtnClose);
    retranslate();
}

void StartSessionStartingWidget::retranslate()
{
    StartSessionPageWidget::retranslate();
    m_lblStartingSession->setText(tr("Starting session..."));
}

void StartSessionStartingWidget::onBtnClose()
{
    // The slot switches no page itself and only tells the controller to cancel; without a
    // controller the click has no effect.
    if (m_controller)
        m_controller->cancelStart();
}
