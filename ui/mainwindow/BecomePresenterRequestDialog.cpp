/*
 * Asks a yes or no question in a small dialog of fixed size and can unfold the application
 * selection panel below it. The container for that panel starts at y 200, just under the folded
 * dialog's lower edge, so changing the fixed height is what uncovers or covers it.
 * onBtnApplicationSelection saves the folded height before unfolding and restores it when folding;
 * panelHeightChanged keeps the dialog in step while the panel inside grows or shrinks.
 */
#include "ui/mainwindow/BecomePresenterRequestDialog.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/IPanelWidget.h"
#include "ui/mainwindow/Panel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

BecomePresenterRequestDialog::BecomePresenterRequestDialog(bool remoteControlRequested)
    : QDialog(nullptr), m_remoteControlRequested(remoteControlRequested)
{
    setObjectName(QStringLiteral("BecomePresenterRequestDialog"));
    resize(295, 200);
    m_lblQuestion = formChild<QLabel>(this, "m_lblQuestion", QRect(10, 0, 280, 80));
    m_lblQuestion->setWordWrap(true);
    m_btnNo = formChild<QPushButton>(this, "m_btnNo", QRect(110, 80, 80, 24));
    // Without auto-default, No does not take over as default button when it gets the focus; Yes
    // stays the default.
    m_btnNo->setAutoDefault(false);
    m_btnYes = formChild<QPushButton>(this, "m_btnYes", QRect(10, 80, 80, 24));
    m_btnYes->setDefault(true);
    label_2 = formChild<QLabel>(this, "label_2", QRect(10, 110, 280, 60));
    label_2->setWordWrap(true);
    m_btnApplicationSelection = formChild<QPushButton>(this, "m_btnApplicationSelection", QRect(10, 170, 151, 24));
    m_widgetApplicationSelection = formChild<QWidget>(this, "m_widgetApplicationSelection", QRect(0, 200, 291, 440));
    setTabOrder(m_btnYes, m_btnNo);
    setTabOrder(m_btnNo, m_btnApplicationSelection);

    setWindowFlags(Qt::Drawer | Qt::WindowStaysOnTopHint);
    setFixedSize(size());
    connect(m_btnYes, &QPushButton::clicked, this, &BecomePresenterRequestDialog::onBtnOk);
    connect(m_btnNo, &QPushButton::clicked, this, &BecomePresenterRequestDialog::onBtnCancel);
    connect(m_btnApplicationSelection, &QPushButton::clicked, this,
            &BecomePresenterRequestDialog::onBtnApplicationSelection);
    Dlv::centerWidget(this, true, true);
    setWindowOpacity(0.99);
    retranslate();
}

void BecomePresenterRequestDialog::retranslate()
{
    setWindowTitle(tr("Switch Presenter Request"));
    // The variant is fixed at construction, so a language change translates the same question
    // again.
    m_lblQuestion->setText(m_remoteControlRequested
                               ? tr("You have been asked to become the presenter \nand allow remote control.Do you accept?")
                               : tr("You have been asked to become the presenter.\nDo you accept?"));
    m_btnNo->setText(tr("No"));
    m_btnYes->setText(tr("Yes"));
    label_2->setText(tr("Before you accept by clicking \"Yes\", please close all confidential windows."));
    m_btnApplicationSelection->setText(tr("Back Monitor"));
}

void BecomePresenterRequestDialog::placeAndFocus()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Centred again only when the frame reaches below the primary screen; otherwise the dialog
    // stays where it is.
    if (screen && frameGeometry().bottom() > screen->geometry().bottom())
        Dlv::centerWidget(this, false, true);
    m_btnYes->setFocus(Qt::OtherFocusReason);
}

void BecomePresenterRequestDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    placeAndFocus();
}

void BecomePresenterRequestDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // A hidden dialog needs nothing here, since showEvent places it and sets the focus.
        if (isVisible())
            placeAndFocus();
    }
    QDialog::changeEvent(event);
}

void BecomePresenterRequestDialog::onBtnOk()
{
    accept();
}

void BecomePresenterRequestDialog::onBtnCancel()
{
    reject();
}

void BecomePresenterRequestDialog::onBtnApplicationSelection()
{
    if (m_applicationSelectionShown) {
        setFixedHeight(m_heightBeforeSelection);
        if (m_applicationSelectionWidget)
            m_applicationSelectionWidget->hide();
        m_applicationSelectionShown = false;
        return;
    }
    m_applicationSelectionShown = true;
    // Must be saved before showApplicationSelection, which adds the panel's height to it and then
    // changes the dialog's own.
    m_heightBeforeSelection = height();
    showApplicationSelection();
}

void BecomePresenterRequestDialog::showApplicationSelection()
{
    Dlv* dlv = Dlv::instance();
    m_applicationSelectionPanel = dlv ? dlv->panel(APPLICATION_SELECTION_PANEL) : nullptr;
    if (!m_applicationSelectionPanel)
        return;
    // A widget the panel already has is reused and moved in here; one is created only when there
    // is none.
    m_applicationSelectionWidget = m_applicationSelectionPanel->widget();
    if (!m_applicationSelectionWidget)
        m_applicationSelectionWidget = m_applicationSelectionPanel->createWidget(m_widgetApplicationSelection);
    if (!m_applicationSelectionWidget)
        return;
    // Inside the container without the panel's title bar, which lies above its top edge.
    m_applicationSelectionWidget->setParent(m_widgetApplicationSelection);
    // The title bar is not counted because it is hidden: with 200 before, an expanded height of
    // 320 and a title of 20, the dialog becomes 500 high.
    m_heightWithSelection = m_heightBeforeSelection + m_applicationSelectionWidget->expandedHeight()
        - m_applicationSelectionWidget->titleHeight();
    setFixedHeight(m_heightWithSelection);
    // Centred across the container; the negative y puts the title bar above the container's edge,
    // where it is clipped.
    m_applicationSelectionWidget->move((m_widgetApplicationSelection->width() - m_applicationSelectionWidget->width()) / 2,
                                       -m_applicationSelectionWidget->titleHeight());
    // Moving a widget to a new parent hides it, and folding hides it too, so it has to be shown
    // explicitly.
    m_applicationSelectionWidget->show();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        const int bottom = screen->availableGeometry().bottom();
        // Moves the dialog up when it would pass the usable screen area: with bottom 1079, top 700
        // and height 500, it goes to y 579.
        if (bottom < frameGeometry().top() + m_heightWithSelection)
            move(x(), bottom - m_heightWithSelection);
    }
}

// Applies the difference only, so 300 to 340 adds 40. m_heightBeforeSelection is left alone, and
// folding still returns to the original height.
void BecomePresenterRequestDialog::panelHeightChanged(int oldHeight, int newHeight)
{
    m_heightWithSelection += newHeight - oldHeight;
    setFixedHeight(height() + newHeight - oldHeight);
}
