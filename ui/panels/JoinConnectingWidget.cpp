/*
 * Plays an animation beside a status text while a join is under way. The title comes from the
 * panel, the close button is passed on to the controller as a cancel, and each show registers this
 * widget's own title bar with the panel.
 */
#include "ui/panels/JoinConnectingWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/panels/JoinSessionPanel.h"

#include <QEvent>
#include <QLabel>
#include <QMovie>
#include <QPushButton>

JoinConnectingWidget::JoinConnectingWidget(JoinSessionPanel* panel, QWidget* parent)
    : IPanelWidget(parent), m_panel(panel)
{
    setObjectName(QStringLiteral("JoinConnectingWidget"));
    setFixedSize(250, 71);
    m_frTitle = formChild<PanelTitle>(this, "m_frTitle", QRect(0, 0, 250, 23));
    m_frTitle->setFrameShape(QFrame::StyledPanel);
    m_frTitle->setFrameShadow(QFrame::Raised);
    m_frTitle->rollButton()->hide();
    m_lblImageLoading = formChild<QLabel>(this, "m_lblImageLoading", QRect(10, 30, 30, 30));
    m_movie = new QMovie(QStringLiteral(":/images/decoration/loading_animated.gif"), QByteArray(), this);
    m_lblImageLoading->setMovie(m_movie);
    m_movie->start();
    m_lblConnectingSession = formChild<QLabel>(this, "m_lblConnectingSession", QRect(45, 30, 190, 30));
    m_lblConnectingSession->setWordWrap(true);
    setTitleHeight(m_frTitle->height());
    // Repeats the 71 of setFixedSize above; change both together.
    setExpandedHeight(71);
    // Writes to the label and the title bar, so it has to come after both are made.
    retranslate();
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &JoinConnectingWidget::onBtnClose);
}

void JoinConnectingWidget::retranslate()
{
    m_lblConnectingSession->setText(tr("Connecting to the session..."));
    m_frTitle->titleLabel()->setText(m_panel->title());
}

void JoinConnectingWidget::setConnectingText(bool awaitingPresenter)
{
    m_lblConnectingSession->setText(awaitingPresenter ? tr("Awaiting presenter...") : tr("Connecting to the session..."));
}

void JoinConnectingWidget::onBtnClose()
{
    // Without a controller the click does nothing. The widget does not close itself here; it only
    // asks for the cancel.
    if (Dlv* controller = Dlv::instance())
        controller->cancelJoin();
}

void JoinConnectingWidget::showEvent(QShowEvent* event)
{
    IPanelWidget::showEvent(event);
    // The join form has a title bar of its own, so whichever widget is shown must name its bar
    // again.
    m_panel->setTitleBar(m_frTitle);
}

void JoinConnectingWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    IPanelWidget::changeEvent(event);
}
