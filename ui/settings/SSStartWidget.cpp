/*
 * Shows one button that passes its clicks to the page's onBtnStartSession() and whose enabled
 * state can be set in several ways. It starts from the panel's readiness; after that enable() and
 * disable() set it outright, while updateEnabled() works it out from the profile count.
 */
#include "ui/settings/SSStartWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/settings/StartSessionInstantSessionsWidget.h"
#include "ui/settings/StartSessionPanel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

SSStartWidget::SSStartWidget(StartSessionInstantSessionsWidget* page) : QWidget(page), m_page(page)
{
    setObjectName(QStringLiteral("SsStartWidget"));
    setFixedSize(250, 40);
    setFocusPolicy(Qt::StrongFocus);
    m_btnStartSession = formChild<QPushButton>(this, "m_btnStartSession", QRect(10, 8, 111, 24));
    m_btnStartSession->setDefault(true);
    m_lblStar = formChild<QLabel>(this, "m_lblStar", QRect(50, 10, 20, 20));
    m_lblStar->setPixmap(QPixmap(QStringLiteral(":/images/startsession.png")));
    m_lblStar->hide();
    m_btnStartSession->setEnabled(page->panel()->isReady());
    connect(m_btnStartSession, &QPushButton::clicked, page, &StartSessionInstantSessionsWidget::onBtnStartSession);
    retranslate();
}

void SSStartWidget::retranslate()
{
    setWindowTitle(QString());
    // The context is spelled SsStartWidget, unlike the class, so tr() would look the text up under
    // another name.
    m_btnStartSession->setText(QCoreApplication::translate("SsStartWidget", "Start Session"));
}

void SSStartWidget::focusButton()
{
    m_btnStartSession->setFocus(Qt::OtherFocusReason);
}

void SSStartWidget::enable()
{
    m_btnStartSession->setEnabled(true);
}

void SSStartWidget::disable()
{
    m_btnStartSession->setEnabled(false);
}

void SSStartWidget::updateEnabled()
{
    Dlv* controller = Dlv::instance();
    // No controller counts as no profiles, so the button is disabled then.
    m_btnStartSession->setEnabled(controller && controller->configurationManager().profileCount() > 0);
}

void SSStartWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}
