/*
 * Gives a page its fixed frame at construction and then follows two events: a show hands the title
 * bar to the panel, and a language change sets the texts again through the virtual retranslate().
 */
#include "ui/settings/StartSessionPageWidget.h"

#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/settings/StartSessionPanel.h"

#include <QEvent>
#include <QLabel>

// Leaves retranslate() to the subclass, because a virtual call made here would reach only this
// class's version, before the subclass's labels exist.
StartSessionPageWidget::StartSessionPageWidget(StartSessionPanel* panel, Dlv* controller, QWidget* parent,
                                               const char* name, int height)
    : IPanelWidget(parent), m_panel(panel), m_controller(controller)
{
    if (objectName().isEmpty())
        setObjectName(QString::fromLatin1(name));
    setWindowTitle(QString());
    setFixedSize(250, height);
    m_frTitle = formChild<PanelTitle>(this, "m_frTitle", QRect(0, 0, 250, 23));
    m_frTitle->setFrameShape(QFrame::StyledPanel);
    m_frTitle->setFrameShadow(QFrame::Raised);
    setExpandedHeight(height);
    setTitleHeight(m_frTitle->height());
    // The roll signal goes straight to the panel, so the page needs no slot for it.
    connect(m_frTitle, &PanelTitle::btnRollPanel, panel, &Panel::onBtnRollPanel);
}

void StartSessionPageWidget::retranslate()
{
    m_frTitle->titleLabel()->setText(tr("Start Session"));
}

void StartSessionPageWidget::showEvent(QShowEvent* event)
{
    IPanelWidget::showEvent(event);
    m_panel->setTitleBar(m_frTitle);
}

void StartSessionPageWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    IPanelWidget::changeEvent(event);
}
