/*
 * Fills a combo with the stored profiles and keeps the widget's height, the combo's visibility and
 * the chosen row in step with the store. Each show runs reloadProfiles() and then
 * selectDefaultProfile(), so rows and height follow profiles added or removed since the last one.
 * The way back is onComboSelectedItemChanged(), which writes the id held in the picked row's item
 * data to the configuration manager.
 */
#include "ui/settings/SSProfileWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/settings/StartSessionInstantSessionsWidget.h"
#include "ui/settings/StartSessionPanel.h"

#include <QEvent>
#include <QLabel>

SSProfileWidget::SSProfileWidget(StartSessionPanel* panel, StartSessionInstantSessionsWidget* page)
    : QWidget(page), m_page(page), m_panel(panel)
{
    setObjectName(QStringLiteral("SsProfileWidget"));
    setFixedSize(250, FULL_HEIGHT);
    m_frTitle = formChild<PanelTitle>(this, "m_frTitle", QRect(0, 0, 250, 23));
    m_frTitle->setFrameShape(QFrame::StyledPanel);
    m_frTitle->setFrameShadow(QFrame::Raised);
    m_comboProfile = formChild<QCustomComboBox>(this, "m_comboProfile", QRect(10, 36, 230, 22));
    m_frTitle->titleLabel()->setText(tr("Start Session"));
    connect(m_frTitle, &PanelTitle::btnClosePanel, page, &StartSessionInstantSessionsWidget::onBtnClose);
    connect(m_frTitle, &PanelTitle::btnRollPanel, panel, &Panel::onBtnRollPanel);
    // QComboBox emits activated for the user's picks and not for setCurrentIndex(), so refilling
    // the combo does not write a selected profile to the store.
    connect(m_comboProfile, qOverload<int>(&QComboBox::activated), this, &SSProfileWidget::onComboSelectedItemChanged);
    reloadProfiles();
}

void SSProfileWidget::reloadProfiles()
{
    m_comboProfile->clear();
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    ConfigurationManager& store = controller->configurationManager();
    // With two profiles the widget is 65 pixels high; with one it shrinks to the title bar and the
    // combo is hidden.
    m_comboShown = store.profileCount() >= 2;
    setFixedHeight(m_comboShown ? FULL_HEIGHT : m_frTitle->height());
    m_comboProfile->setVisible(m_comboShown);
    ProfileList profiles = store.profileList();
    profiles.sortByName(true);
    for (int i = 0; i < profiles.size(); ++i) {
        const Profile* profile = profiles[i];
        m_comboProfile->addItem(profile->isStandard() ? Profile::standardProfileName() : profile->name(),
                                QVariant(profile->id()));
    }
    // findData() gives -1 for an id that is not listed, and the first row is taken instead.
    const int row = m_comboProfile->findData(QVariant(store.defaultProfileId()));
    m_comboProfile->setCurrentIndex(row >= 0 ? row : 0);
}

void SSProfileWidget::selectDefaultProfile()
{
    Dlv* controller = Dlv::instance();
    const int id = controller ? controller->configurationManager().defaultProfileId() : 0;
    const int row = m_comboProfile->findData(QVariant(id));
    m_comboProfile->setCurrentIndex(row >= 0 ? row : 0);
}

int SSProfileWidget::currentProfileId() const
{
    // On an empty combo the current index is -1, its data is an invalid QVariant and the result is
    // 0.
    return m_comboProfile->itemData(m_comboProfile->currentIndex()).toInt();
}

QString SSProfileWidget::currentProfileName() const
{
    const QString shown = m_comboProfile->text();
    return shown.isEmpty() ? Profile::standardProfileName() : shown;
}

int SSProfileWidget::titleHeight() const
{
    return m_frTitle->height();
}

void SSProfileWidget::onComboSelectedItemChanged(int index)
{
    if (Dlv* controller = Dlv::instance())
        controller->configurationManager().setSelectedProfileId(m_comboProfile->itemData(index).toInt());
}

void SSProfileWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reloadProfiles();
    selectDefaultProfile();
    m_panel->setTitleBar(m_frTitle);
    // Without a controller reloadProfiles() leaves the combo empty and its visibility as it was;
    // this then hides it.
    m_comboProfile->setVisible(m_comboProfile->count() > 1);
}

void SSProfileWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        setWindowTitle(QString());
        m_frTitle->titleLabel()->setText(tr("Start Session"));
    }
    QWidget::changeEvent(event);
}
