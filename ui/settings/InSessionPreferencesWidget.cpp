/*
 * Runs the preference controls that a subclass places on its own form: the subclass hands over
 * pointers to them, and this class fills, connects, loads and translates them. setUpPreferences
 * has to come first, because the other methods use the stored panel and controls without checking
 * them. Choices made by the user go on to the controller, the main window or the settings store.
 */
#include "ui/settings/InSessionPreferencesWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/Panel.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/settings/LocalPreferences.h"

#include "config/SettingsKeys.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidgetItem>

using namespace SettingsKeys;

void InSessionPreferencesWidget::selectLanguage(int row)
{
    // The row is remembered only if the combo could show it, so languageRow stays in step with the
    // language displayed.
    if (LocalPreferences::showLanguage(m_controls.languages, row))
        m_languageRow = row;
}

void InSessionPreferencesWidget::setUpPreferences(Panel* panel, const Controls& controls)
{
    m_panel = panel;
    m_controls = controls;
    m_panel->setTitleBar(m_controls.title);
    LocalPreferences::fillLanguages(m_controls.languages);
    connect(m_controls.languages, &QCustomComboBox::itemClicked, this,
            &InSessionPreferencesWidget::onComboLanguageItemClicked);
    connect(m_controls.title, &PanelTitle::btnClosePanel, this, &InSessionPreferencesWidget::onBtnClose);
    connect(m_controls.title, &PanelTitle::btnRollPanel, m_panel, &Panel::onBtnRollPanel);
}

void InSessionPreferencesWidget::onBtnClose()
{
    m_panel->close();
}

// toggled fires for setChecked as well as for clicks, whenever the state changes. If this runs
// before loadPreferences, loaded values pass through the handlers too: a balloon box going from
// off to on then writes the switch and the panels' balloon flags.
void InSessionPreferencesWidget::connectPreferences()
{
    connect(m_controls.onTop, &QCheckBox::toggled, this, &InSessionPreferencesWidget::onChkPanelAlwaysOnTop);
    connect(m_controls.balloons, &QCheckBox::toggled, this, &InSessionPreferencesWidget::onChkShowBalloons);
    connect(m_controls.connectionLog, &QCheckBox::toggled, this, &InSessionPreferencesWidget::onChkCreateConnLog);
}

void InSessionPreferencesWidget::loadPreferences()
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    selectLanguage(controller->currentLanguage());
    m_controls.language->setEnabled(true);
    ConfigurationManager& store = controller->configurationManager();
    // The boxes show what the settings file holds, so an on-top or log choice made for the running
    // program alone is not reflected here.
    m_controls.onTop->setChecked(store.readBool(PANEL_ALWAYS_ONTOP, true));
    m_controls.balloons->setChecked(store.readBool(SHOW_HELP_BALLOONS, true));
    m_controls.connectionLog->setChecked(store.readBool(CREATE_CONN_LOG, false));
}

// The caller names the translation context, so the same source texts are looked up among the
// translations of the subclass's own form.
void InSessionPreferencesWidget::retranslatePreferences(const char* context)
{
    m_controls.language->setTitle(QCoreApplication::translate(context, "Language"));
    m_controls.configuration->setTitle(QCoreApplication::translate(context, "Configuration"));
    m_controls.onTop->setText(QCoreApplication::translate(context, "Show panel always on top"));
    m_controls.balloons->setText(QCoreApplication::translate(context, "Show balloon help tips"));
    m_controls.connectionLog->setText(QCoreApplication::translate(context, "Create connection log"));
    // The markers are replaced after translation, so a translation may place the name and version
    // in any order.
    m_controls.version->setText(QCoreApplication::translate(context, "[app_name] version [version]")
                                    .replace(QLatin1String("[app_name]"), Dlv::productName())
                                    .replace(QLatin1String("[version]"), Dlv::fullVersion()));
    m_controls.title->titleLabel()->setText(QCoreApplication::translate(context, "Settings"));
    m_panel->setTitleBar(m_controls.title);
}

void InSessionPreferencesWidget::onChkPanelAlwaysOnTop(bool isOnTop)
{
    if (MainWindow* window = MainWindow::instance())
        window->setAlwaysOnTop(isOnTop);
}

void InSessionPreferencesWidget::onChkShowBalloons(bool checked)
{
    LocalPreferences::writeBalloonSwitch(checked);
}

void InSessionPreferencesWidget::onChkCreateConnLog(bool doLog)
{
    if (Dlv* controller = Dlv::instance())
        controller->setConnectionLog(doLog);
}

// The index counts in the controller's language list, which is also the combo's row. Without a
// controller neither step changes anything.
void InSessionPreferencesWidget::onMenuLanguage(int index)
{
    if (Dlv* controller = Dlv::instance())
        controller->setLanguage(index);
    selectLanguage(index);
}

void InSessionPreferencesWidget::onComboLanguageItemClicked(QListWidgetItem* item)
{
    // The user data is the language index that fillLanguages attached to the row.
    if (item)
        onMenuLanguage(item->data(Qt::UserRole).toInt());
}
