/*
 * Shows an animated picture beside a "Connecting..." text in a fixed-size frame; the animation
 * starts with construction and runs until the frame is destroyed, whether or not it is visible.
 */
#include "scheduler/SchedulerLoadingDialog.h"

#include "ui/mainwindow/FormChild.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMovie>
#include <QPixmap>

SchedulerLoadingDialog::SchedulerLoadingDialog(QWidget* parent)
    : QFrame(parent), m_movie(new QMovie(QStringLiteral(":/images/decoration/loading_animated.gif")))
{
    setObjectName(QStringLiteral("SchedulerLoadingDialog"));
    resize(190, 60);
    m_Connecting_2 = formChild<QLabel>(this, "m_Connecting_2", QRect(50, 22, 140, 16));
    m_Connecting = formChild<QLabel>(this, "m_Connecting", QRect(10, 10, 32, 41));
    m_Connecting->setScaledContents(false);
    // Looked up beside the program; when it is missing the movie below shows all the same.
    m_Connecting->setPixmap(QPixmap(QStringLiteral("../../Resources/images/icon_dlv32x32.png")));
    m_lblImageLoading = formChild<QLabel>(this, "m_lblImageLoading", QRect(70, 40, 41, 31));
    retranslate();
    // The movie replaces the pixmap as the label's content. setMovie does not start it, so start
    // follows.
    m_Connecting->setMovie(m_movie);
    m_movie->start();
    setProperty("class", QStringLiteral("settings_viewer info"));
    setFixedSize(size());
}

// The movie has no parent and the label does not own it, so it is deleted here. It is detached
// first because the label, a child widget, outlives this body.
SchedulerLoadingDialog::~SchedulerLoadingDialog()
{
    m_Connecting->setMovie(nullptr);
    delete m_movie;
}

void SchedulerLoadingDialog::retranslate()
{
    setWindowTitle(QCoreApplication::translate("SchedulerLoadingDialog", "Scheduler"));
    m_Connecting_2->setText(QCoreApplication::translate("SchedulerLoadingDialog", "Connecting..."));
}

void SchedulerLoadingDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QFrame::changeEvent(event);
}
