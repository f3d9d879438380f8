/*
 * Completes a start that still lacks its viewing direction. The values of that start are put in
 * with setSessionParameters() and wait in the members until OK is clicked. onBtnOkClicked() turns
 * the checked button into a number, passes copies of the values through the controller's
 * sessionStartParameters() and then calls createSession(). Closing goes back to the start page
 * without creating a session.
 */
#include "ui/settings/StartSessionViewingDirectionWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/settings/StartSessionPanel.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace {
// Serves both as the widget's object name and as the translation context, so a change here also
// cuts the texts off from their existing translations.
const char* const VIEWING_DIRECTION_FORM = "StartSessionViewingDirectionWidget";
}

StartSessionViewingDirectionWidget::StartSessionViewingDirectionWidget(StartSessionPanel* panel, Dlv* controller,
                                                                       QWidget* parent)
    : StartSessionPageWidget(panel, controller, parent, VIEWING_DIRECTION_FORM, 139)
{
    m_lblViewingDirection = formChild<QLabel>(this, "m_lblViewingDirection", QRect(20, 30, 230, 16));
    m_groupBox = formChild<QGroupBox>(this, "m_groupBox", QRect(19, 49, 251, 61));
    m_groupBox->setStyleSheet(QStringLiteral("border: none;"));
    m_groupBox->setTitle(QString());
    // The three buttons share the group box as parent, which makes them exclude one another. Their
    // positions count from the box: m_rbView at y 20 in a box at y 49 stands at y 69 on the page.
    m_rbShow = formChild<QRadioButton>(m_groupBox, "m_rbShow", QRect(0, 0, 220, 18));
    m_rbView = formChild<QRadioButton>(m_groupBox, "m_rbView", QRect(0, 20, 220, 18));
    m_rbViewAndControl = formChild<QRadioButton>(m_groupBox, "m_rbViewAndControl", QRect(0, 40, 220, 18));
    // Set once at construction, so OK has a choice to read from the first show on.
    m_rbShow->setChecked(true);
    m_btnOK = formChild<QPushButton>(this, "m_btnOK", QRect(170, 110, 75, 23));
    // Each call begins with the widget the previous one ended on; calls in another order would not
    // give one chain from the first button to OK.
    setTabOrder(m_rbShow, m_rbView);
    setTabOrder(m_rbView, m_rbViewAndControl);
    setTabOrder(m_rbViewAndControl, m_btnOK);
    connect(m_btnOK, &QPushButton::clicked, this, &StartSessionViewingDirectionWidget::onBtnOkClicked);
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &StartSessionViewingDirectionWidget::onBtnCloseClicked);
    retranslate();
}

void StartSessionViewingDirectionWidget::retranslate()
{
    StartSessionPageWidget::retranslate();
    Dlv::setBoldLabelText(m_lblViewingDirection, QCoreApplication::translate(VIEWING_DIRECTION_FORM, "Viewing Direction"));
    m_rbShow->setText(QCoreApplication::translate(VIEWING_DIRECTION_FORM, "Show"));
    m_rbView->setText(QCoreApplication::translate(VIEWING_DIRECTION_FORM, "View"));
    // The doubled ampersand shows as one.
    m_rbViewAndControl->setText(QCoreApplication::translate(VIEWING_DIRECTION_FORM, "View && Control"));
    m_btnOK->setText(QCoreApplication::translate(VIEWING_DIRECTION_FORM, "OK"));
}

// Has to run before OK is clicked, since onBtnOkClicked() starts from these three values.
void StartSessionViewingDirectionWidget::setSessionParameters(const QString& key, const QString& password,
                                                              const QString& name)
{
    m_key = key;
    m_password = password;
    m_name = name;
}

void StartSessionViewingDirectionWidget::sessionParameters(QString& key, QString& password, QString& name) const
{
    key = m_key;
    password = m_password;
    name = m_name;
}

void StartSessionViewingDirectionWidget::onBtnOkClicked()
{
    // The numbers follow the buttons from top to bottom, 0 to 2, and are what createSession()
    // receives. With View checked, for example, direction is 1. The -1 remains only if no button
    // is checked, and then nothing is started.
    int direction = -1;
    if (m_rbShow->isChecked())
        direction = 0;
    else if (m_rbView->isChecked())
        direction = 1;
    else if (m_rbViewAndControl->isChecked())
        direction = 2;
    if (direction < 0 || !m_controller)
        return;
    // Working copies, so the stored values stay as they were set even if sessionStartParameters()
    // changes what it is given.
    QString key = m_key, password = m_password, name = m_name;
    m_controller->sessionStartParameters(key, password, name);
    m_controller->createSession(key, password, name, false, direction);
}

void StartSessionViewingDirectionWidget::onBtnCloseClicked()
{
    m_panel->showPage(START_PAGE_INSTANT_SESSIONS, true);
}
