/*
 * Shows a running animation beside one line of text. The constructor starts the movie and sets the
 * text, and a language change sets the text again.
 */
#include "ui/mainwindow/PresenterSwitchProgressDialog.h"

#include "ui/mainwindow/FormChild.h"

#include <QEvent>
#include <QLabel>
#include <QMovie>

PresenterSwitchProgressDialog::PresenterSwitchProgressDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PresenterSwitchProgressDialog"));
    setProperty("class", QStringLiteral("whiteBackground dialog"));
    resize(275, 70);
    m_lblImageLoading = formChild<QLabel>(this, "m_lblImageLoading", QRect(20, 16, 41, 31));
    // The dialog is the movie's parent, because QLabel::setMovie does not take ownership.
    m_movie = new QMovie(QStringLiteral(":/images/decoration/loading_animated.gif"), QByteArray(), this);
    m_lblImageLoading->setMovie(m_movie);
    m_movie->start();
    m_lblConnectingSession = formChild<QLabel>(this, "m_lblConnectingSession", QRect(70, 20, 181, 20));
    // The hints ask for a title but no close button. They are set before the first show, since
    // changing the flags of a visible window hides it.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setFixedSize(size());
    setWindowTitle(QObject::tr("Orvane"));
    setWindowOpacity(0.99);
    retranslate();
}

void PresenterSwitchProgressDialog::retranslate()
{
    m_lblConnectingSession->setText(tr("Switching Presenter..."));
}

void PresenterSwitchProgressDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}
