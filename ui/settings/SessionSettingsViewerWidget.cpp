/*
 * Builds the form with the Ui class, hands its controls to the shared preferences base and adds an
 * info button with an about box. The base does the loading, connecting and translating of the
 * preferences, so setupUi() must have created the controls before setUpPreferences() receives
 * them. A language change comes in through the widget's own event filter and renews the texts of
 * both parts.
 */
#include "ui/settings/SessionSettingsViewerWidget.h"

#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/settings/DLVInfoDialog.h"
#include "ui/settings/SettingsPanelViewer.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Used by translated() and handed to retranslatePreferences(), so both look their texts up in the
// same context.
const char CONTEXT[] = "SessionSettingsViewerWidget";

QString translated(const char* text)
{
    return QCoreApplication::translate(CONTEXT, text);
}

} // namespace

void Ui::SessionSettingsViewerWidget::setupUi(QWidget* form)
{
    form->setObjectName(QStringLiteral("SessionSettingsViewerWidget"));
    form->setFixedSize(250, 255);
    m_frTitle = formChild<PanelTitle>(form, "m_frTitle", QRect(0, 0, 250, 23));
    m_tabWidget = formChild<QTabWidget>(form, "m_tabWidget", QRect(10, 30, 230, 191));
    // Created without a parent, because addTab() makes the tab widget its owner. The tab's text
    // stays empty until retranslateUi().
    m_tabPreferences = new QWidget();
    m_tabPreferences->setObjectName(QStringLiteral("m_tabPreferences"));
    m_tabWidget->addTab(m_tabPreferences, QString());
    m_grpLanguage = formChild<QGroupBox>(m_tabPreferences, "m_grpLanguage", QRect(10, 8, 210, 50));
    m_comboLanguage = formChild<QCustomComboBox>(m_grpLanguage, "m_comboLanguage", QRect(10, 20, 191, 22));
    m_comboLanguage->setRowLimit(20);
    m_grpConfiguration = formChild<QGroupBox>(m_tabPreferences, "m_grpConfiguration", QRect(10, 67, 210, 85));
    m_chkPanelAlwaysOnTop = formChild<QCheckBox>(m_grpConfiguration, "m_chkPanelAlwaysOnTop", QRect(10, 20, 195, 18));
    m_chkShowBalloons = formChild<QCheckBox>(m_grpConfiguration, "m_chkShowBalloons", QRect(10, 40, 195, 18));
    m_chkCreateConnLog = formChild<QCheckBox>(m_grpConfiguration, "m_chkCreateConnLog", QRect(10, 60, 195, 18));
    m_lblVersion = formChild<QLabel>(form, "m_lblVersion", QRect(10, 230, 201, 21));
    m_lblVersion->setTextFormat(Qt::PlainText);
    m_btnInfo = formChild<QPushButton>(form, "m_btnInfo", QRect(210, 230, 23, 23));
    m_btnInfo->setFlat(true);
    m_btnInfo->setIcon(QIcon(QStringLiteral(":/images/dlvinfo.png")));
    m_btnInfo->setIconSize(QSize(20, 20));
    retranslateUi(form);
}

void Ui::SessionSettingsViewerWidget::retranslateUi(QWidget*)
{
    m_tabWidget->setTabText(m_tabWidget->indexOf(m_tabPreferences), translated("Preferences"));
}

SessionSettingsViewerWidget::SessionSettingsViewerWidget(SettingsPanelViewer* panel, QWidget* parent)
    : InSessionPreferencesWidget(parent), m_panel(panel)
{
    setupUi(this);
    setUpPreferences(m_panel, {m_frTitle, m_grpLanguage, m_grpConfiguration, m_comboLanguage, m_chkPanelAlwaysOnTop,
                               m_chkShowBalloons, m_chkCreateConnLog, m_lblVersion});
    // The height is still the 255 pixels fixed by setupUi().
    setExpandedHeight(height());
    setTitleHeight(m_frTitle->height());
    connect(m_btnInfo, &QPushButton::clicked, this, &SessionSettingsViewerWidget::onBtnInfo);
    connectPreferences();
    loadSettings();
    // Without a parent the dialog is a window of its own and no widget deletes it; the destructor
    // does.
    m_infoDialog = new DLVInfoDialog(nullptr);
    m_infoDialog->hide();
    // The widget filters its own events, so eventFilter() sees them before event() does.
    installEventFilter(this);
    retranslate();
}

SessionSettingsViewerWidget::~SessionSettingsViewerWidget()
{
    delete m_infoDialog;
}

void SessionSettingsViewerWidget::loadSettings()
{
    loadPreferences();
}

// For a button at (500, 400) and a box of 300 by 200 the result is (196, 200). For a button at
// (100, 50) both values would be negative and the result is (1, 1); a value of exactly 0 also
// becomes 1.
QPoint SessionSettingsViewerWidget::aboutBoxPosition(const QPoint& buttonTopLeft, const QSize& boxSize)
{
    const int x = buttonTopLeft.x() - boxSize.width() - 4;
    const int y = buttonTopLeft.y() - boxSize.height();
    return QPoint(x <= 0 ? 1 : x, y <= 0 ? 1 : y);
}

void SessionSettingsViewerWidget::onBtnInfo()
{
    // Worked out at each click, since the window may have moved since the last one.
    m_infoDialog->move(aboutBoxPosition(m_btnInfo->mapToGlobal(QPoint(0, 0)), m_infoDialog->size()));
    // Also brings the dialog back if it was minimized.
    m_infoDialog->showNormal();
}

void SessionSettingsViewerWidget::retranslate()
{
    retranslateUi(this);
    retranslatePreferences(CONTEXT);
}

bool SessionSettingsViewerWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::LanguageChange)
        retranslate();
    // The event goes on to the base in each case, so renewing the texts does not consume it.
    return InSessionPreferencesWidget::eventFilter(watched, event);
}
