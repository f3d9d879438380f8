/*
 * Shows and edits settings that the controller keeps in its ConfigurationManager. The constructor
 * builds the form, connects the controls and then calls loadValues, which copies the stored values
 * into them; layoutStep last closes the gaps left by two hidden check boxes. Check boxes and
 * combos write a change at once, while the four text fields are written by storeField when
 * eventFilter sees them lose the focus, so there is no common save step. Without a controller
 * there is no store, and reading and writing are skipped.
 */
#include "ui/settings/SettingsWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/settings/LocalPreferences.h"
#include "ui/settings/SettingsPanel.h"

#include "config/SettingsKeys.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QListWidgetItem>
#include <QPushButton>
#include <QTabWidget>

using namespace SettingsKeys;

namespace {

// A row of the proxy combo: its untranslated label and the number stored under WEB_PROXY_TYPE. Row
// index and type differ: row 1 is HTTP with type 4, row 2 is HTTPS with type 1. Convert through
// this table or the item data, and do not store the index itself.
struct ProxyRow {
    const char* text;
    int type;
};

// The stored numbers are the connection types, so "HTTP" is the TCP-over-HTTP tunnel (4).
const ProxyRow PROXY_ROWS[] = {{"No Proxy", 0}, {"HTTP", 4}, {"HTTPS", 1}, {"SOCKS4", 2}, {"SOCKS5", 3}};

// The two boxes of the design this platform has no use for lie 40 pixels apart.
constexpr int HIDDEN_BOXES_DISTANCE = 40;
constexpr int DESIGN_HEIGHT = 590;

// Ui::SettingsWidget is not a QObject and has no tr(), so its texts are looked up here under the
// same context name that tr() uses in the widget class.
QString translated(const char* text)
{
    return QCoreApplication::translate("SettingsWidget", text);
}

// Null while there is no controller, so callers test the result. The pointer is borrowed: they
// fetch it again for each use and do not keep it.
ConfigurationManager* settingsStore()
{
    Dlv* controller = Dlv::instance();
    return controller ? &controller->configurationManager() : nullptr;
}

QCheckBox* box(QWidget* parent, const char* name, int x, int y)
{
    return formChild<QCheckBox>(parent, name, QRect(x, y, 195, 18));
}

} // namespace

// The coordinates are those of the full design, 590 high with all five check boxes in place;
// layoutStep later corrects them for the two that are hidden. Nothing is connected yet, so setting
// a check box here does not write to the store.
void Ui::SettingsWidget::setupUi(QWidget* form)
{
    form->setObjectName(QStringLiteral("SettingsWidget"));
    form->resize(250, DESIGN_HEIGHT);
    form->setMaximumWidth(270);
    m_frTitle = formChild<PanelTitle>(form, "m_frTitle", QRect(0, 0, 250, 23));
    m_frTitle->setFrameShape(QFrame::StyledPanel);
    m_frTitle->setFrameShadow(QFrame::Raised);
    m_tabWidget = formChild<QTabWidget>(form, "m_tabWidget", QRect(10, 27, 230, 491));
    tabPreferences = new QWidget();
    tabPreferences->setObjectName(QStringLiteral("tabPreferences"));
    m_tabWidget->addTab(tabPreferences, QString());

    m_grpLanguage = formChild<QGroupBox>(tabPreferences, "m_grpLanguage", QRect(10, 8, 210, 50));
    m_comboLanguage = formChild<QCustomComboBox>(m_grpLanguage, "m_comboLanguage", QRect(10, 20, 191, 22));
    m_comboLanguage->setRowLimit(20);

    m_grpConfiguration = formChild<QGroupBox>(tabPreferences, "m_grpConfiguration", QRect(10, 65, 210, 131));
    m_chkDisableAero = box(m_grpConfiguration, "m_chkDisableAero", 10, 18);
    m_chkDisableAero->setChecked(true);
    m_chkDisableAero->setEnabled(false);
    m_chkPanelAlwaysOnTop = box(m_grpConfiguration, "m_chkPanelAlwaysOnTop", 10, 38);
    m_chkAutoStart = box(m_grpConfiguration, "m_chkAutoStart", 10, 58);
    m_chkShowBalloons = box(m_grpConfiguration, "m_chkShowBalloons", 10, 78);
    m_chkCreateConnLog = box(m_grpConfiguration, "m_chkCreateConnLog", 10, 98);

    m_grpZoomPercent = formChild<QGroupBox>(tabPreferences, "m_grpZoomPercent", QRect(10, 200, 210, 61));
    m_comboZoomPercent = formChild<QCustomComboBox>(m_grpZoomPercent, "m_comboZoomPercent", QRect(10, 25, 75, 22));
    m_grpPauseText = formChild<QGroupBox>(tabPreferences, "m_grpPauseText", QRect(10, 263, 210, 51));
    m_editPauseText = formChild<QCustomLineEdit>(m_grpPauseText, "m_editPauseText", QRect(10, 20, 190, 20));
    m_grpRecLocation = formChild<QGroupBox>(tabPreferences, "m_grpRecLocation", QRect(10, 316, 210, 51));
    m_editRecLocation = formChild<QLineEdit>(m_grpRecLocation, "m_editRecLocation", QRect(10, 20, 170, 20));
    m_btnBrowseRecLocation =
        formChild<QPushButton>(m_grpRecLocation, "m_btnBrowseRecLocation", QRect(180, 20, 22, 20));
    m_grpProxyInf = formChild<QGroupBox>(tabPreferences, "m_grpProxyInf", QRect(10, 370, 210, 91));
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    m_lblProxyAddr = formLabel(m_grpProxyInf, "m_lblProxyAddr", QRect(10, 20, 90, 16), left);
    m_editProxyAddr = formChild<QLineEdit>(m_grpProxyInf, "m_editProxyAddr", QRect(110, 18, 90, 20));
    m_lblProxyPort = formLabel(m_grpProxyInf, "m_lblProxyPort", QRect(10, 43, 90, 16), left);
    m_editProxyPort = formChild<QLineEdit>(m_grpProxyInf, "m_editProxyPort", QRect(110, 40, 61, 20));
    m_lblProxyType = formLabel(m_grpProxyInf, "m_lblProxyType", QRect(10, 65, 90, 16), left);
    m_comboProxyType = formChild<QCustomComboBox>(m_grpProxyInf, "m_comboProxyType", QRect(110, 62, 90, 22));

    m_btnCheckForUpdates = formChild<QPushButton>(form, "m_btnCheckForUpdates", QRect(10, 525, 171, 25));
    m_line = formChild<QFrame>(form, "m_line", QRect(0, 555, 250, 16));
    m_line->setFrameShape(QFrame::HLine);
    m_line->setFrameShadow(QFrame::Sunken);
    m_lblVersion = formChild<QLabel>(form, "m_lblVersion", QRect(10, 565, 230, 20));
    m_lblVersion->setTextFormat(Qt::RichText);

    // Each call places its second widget right after its first, so the pairs form one chain and
    // must stay in this order. A new field has to be linked in on both sides.
    QWidget::setTabOrder(m_chkDisableAero, m_chkPanelAlwaysOnTop);
    QWidget::setTabOrder(m_chkPanelAlwaysOnTop, m_chkAutoStart);
    QWidget::setTabOrder(m_chkAutoStart, m_chkShowBalloons);
    QWidget::setTabOrder(m_chkShowBalloons, m_chkCreateConnLog);
    QWidget::setTabOrder(m_chkCreateConnLog, m_editPauseText);
    QWidget::setTabOrder(m_editPauseText, m_editRecLocation);
    QWidget::setTabOrder(m_editRecLocation, m_btnBrowseRecLocation);
    QWidget::setTabOrder(m_btnBrowseRecLocation, m_editProxyAddr);
    QWidget::setTabOrder(m_editProxyAddr, m_editProxyPort);
    QWidget::setTabOrder(m_editProxyPort, m_comboProxyType);
    QWidget::setTabOrder(m_comboProxyType, m_btnCheckForUpdates);
    QWidget::setTabOrder(m_btnCheckForUpdates, m_tabWidget);
    retranslateUi(form);
}

// Puts the version text back with its placeholders still in it. Once the form is built, go through
// retranslate, which fills them in.
void Ui::SettingsWidget::retranslateUi(QWidget*)
{
    m_tabWidget->setTabText(m_tabWidget->indexOf(tabPreferences), translated("Preferences"));
    m_grpLanguage->setTitle(translated("Language"));
    m_grpConfiguration->setTitle(translated("Configuration"));
    m_chkDisableAero->setText(translated("Disable Windows Aero Effect"));
    m_chkPanelAlwaysOnTop->setText(translated("Show panel always on top"));
    m_chkAutoStart->setText(translated("Start program at computer startup"));
    m_chkShowBalloons->setText(translated("Show balloon help tips"));
    m_chkCreateConnLog->setText(translated("Create connection log"));
    m_grpZoomPercent->setTitle(translated("Presenter Scale"));
    m_grpPauseText->setTitle(translated("Pause Text"));
    m_grpRecLocation->setTitle(translated("Saved Recording Location"));
    m_btnBrowseRecLocation->setText(QStringLiteral("..."));
    m_grpProxyInf->setTitle(translated("Proxy Information"));
    m_lblProxyAddr->setText(translated("Proxy Address"));
    m_lblProxyPort->setText(translated("Proxy Port"));
    m_lblProxyType->setText(translated("Proxy Type"));
    m_btnCheckForUpdates->setText(translated("Check for updates"));
    m_lblVersion->setText(translated("[app_name] version [version]"));
}

// The order matters: setupUi creates the controls that everything else uses, the combos get their
// rows before loadValues selects among them, and layoutStep comes last because it shifts the
// finished geometry.
SettingsWidget::SettingsWidget(SettingsPanel* panel, QWidget* parent) : IPanelWidget(parent), m_panel(panel)
{
    setupUi(this);
    m_panel->setTitleBar(m_frTitle);
    LocalPreferences::fillLanguages(m_comboLanguage);
    if (Dlv* controller = Dlv::instance(); controller && controller->languageCount() > 0)
        if (LocalPreferences::showLanguage(m_comboLanguage, controller->currentLanguage()))
            m_languageRow = controller->currentLanguage();
    connect(m_comboLanguage, &QCustomComboBox::itemClicked, this, &SettingsWidget::onComboLanguageItemClicked);
    LocalPreferences::fillZoomRows(m_comboZoomPercent);
    if (ConfigurationManager* store = settingsStore())
        selectZoom(store->readInt(PRESENTER_SCALE, 100));
    connect(m_comboZoomPercent, &QCustomComboBox::itemClicked, this, &SettingsWidget::onComboZoomPercentItemClicked);
    // The line edit owns the validator. It restricts typing but lets unfinished input such as 0
    // stand in the field, so storeField has to check the text again.
    m_editProxyPort->setValidator(new QIntValidator(1, MAX_PROXY_PORT, m_editProxyPort));
    for (const ProxyRow& row : PROXY_ROWS)
        m_comboProxyType->addItem(QString::fromLatin1(row.text), row.type);

    connect(m_frTitle, &PanelTitle::btnRollPanel, m_panel, &Panel::onBtnRollPanel);
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &SettingsWidget::onBtnClose);
    connect(m_btnBrowseRecLocation, &QPushButton::clicked, this, &SettingsWidget::onBtnBrowse);
    connect(m_btnCheckForUpdates, &QPushButton::clicked, this, &SettingsWidget::onBtnCheckForUpdates);
    connect(m_chkDisableAero, &QCheckBox::toggled, this, &SettingsWidget::onChkDisableAeroEffect);
    connect(m_chkPanelAlwaysOnTop, &QCheckBox::toggled, this, &SettingsWidget::setPanelAlwaysOnTop);
    connect(m_chkAutoStart, &QCheckBox::toggled, this, &SettingsWidget::setAutoStart);
    connect(m_chkCreateConnLog, &QCheckBox::toggled, this, &SettingsWidget::createConnectionLog);
    // Clicks only: loading the box must not switch every balloon back on.
    connect(m_chkShowBalloons, &QCheckBox::clicked, this, &SettingsWidget::onChkShowBalloonsClicked);
    connect(m_comboProxyType, &QCustomComboBox::itemClicked, this, &SettingsWidget::onComboProxyTypeItemClicked);

    // The slots are connected by now, so a check box whose stored value differs from its present
    // state emits toggled. A stored true for "always on top" thus reaches the main window as well,
    // and a stored true for the connection log switches the log on; the slots write the same value
    // back.
    loadValues();
    setExpandedHeight(height());
    setTitleHeight(m_frTitle->height());
    // The widget filters its own events to catch a language change, and those of the four text
    // fields to catch the loss of focus.
    installEventFilter(this);
    for (QObject* field : {static_cast<QObject*>(m_editRecLocation), static_cast<QObject*>(m_editPauseText),
                           static_cast<QObject*>(m_editProxyAddr), static_cast<QObject*>(m_editProxyPort)})
        field->installEventFilter(this);
    retranslate();
    layoutStep();
}

// Hides the Aero and auto-start boxes and takes 40 pixels out of the form: the group shrinks from
// 131 to 91, the tab widget from 491 to 451 and the form from 590 to 550. The moves are relative
// to the current positions, so a second call would shift everything again; it must run once only.
void SettingsWidget::layoutStep()
{
    const int d = HIDDEN_BOXES_DISTANCE;
    m_chkDisableAero->hide();
    m_chkAutoStart->hide();
    // Read before the box moves, because the balloon box takes over this place. The visible boxes
    // go from y 38, 78 and 98 to 21, 41 and 61, which keeps them 20 pixels apart.
    const int onTopY = m_chkPanelAlwaysOnTop->y();
    m_chkPanelAlwaysOnTop->move(m_chkPanelAlwaysOnTop->x(), m_chkDisableAero->y() + 3);
    m_chkShowBalloons->move(m_chkShowBalloons->x(), onTopY + 3);
    m_chkCreateConnLog->move(m_chkCreateConnLog->x(), m_chkAutoStart->y() + 3);
    m_grpConfiguration->setFixedHeight(m_grpConfiguration->height() - d);
    m_tabWidget->setFixedHeight(m_tabWidget->height() - d);
    for (QWidget* below : {static_cast<QWidget*>(m_grpZoomPercent), static_cast<QWidget*>(m_grpPauseText),
                           static_cast<QWidget*>(m_grpRecLocation), static_cast<QWidget*>(m_grpProxyInf),
                           static_cast<QWidget*>(m_btnCheckForUpdates), static_cast<QWidget*>(m_line),
                           static_cast<QWidget*>(m_lblVersion)})
        below->move(below->x(), below->y() - d);
    // Replaces the design height that the constructor set earlier, so that the expanded height
    // matches the fixed size below.
    setExpandedHeight(DESIGN_HEIGHT - d);
    setFixedSize(250, DESIGN_HEIGHT - d);
}

// The percentage is worked out from the row and not taken from the argument, so row, value and
// combo agree: row 9 gives (9 + 1) * 10 = 100. Nothing is written to the store.
void SettingsWidget::selectZoom(int percent)
{
    m_zoomRow = LocalPreferences::zoomRow(percent);
    m_zoomValue = (m_zoomRow + 1) * 10;
    m_comboZoomPercent->setCurrentIndex(m_zoomRow);
}

// Overwrites what the controls show with the stored values, including text in a field that has not
// yet lost the focus. Missing settings get the defaults given here, and without a controller the
// form stays as it is.
void SettingsWidget::loadValues()
{
    Dlv* controller = Dlv::instance();
    ConfigurationManager* store = settingsStore();
    if (!controller || !store)
        return;
    const int language = controller->currentLanguage();
    // The remembered row follows only when the combo could show the language; otherwise the
    // previous one stays.
    if (LocalPreferences::showLanguage(m_comboLanguage, language))
        m_languageRow = language;
    selectZoom(store->readInt(PRESENTER_SCALE, 100));
    m_chkPanelAlwaysOnTop->setChecked(store->readBool(PANEL_ALWAYS_ONTOP, true));
    m_chkAutoStart->setChecked(store->autoStartEnabled());
    m_chkShowBalloons->setChecked(store->readBool(SHOW_HELP_BALLOONS, true));
    m_chkCreateConnLog->setChecked(store->readBool(CREATE_CONN_LOG, false));
    // This platform has no Aero switch.
    m_chkDisableAero->setEnabled(false);
    m_chkDisableAero->setChecked(store->readBool(DISABLE_AERO_EFFECT, true));
    m_editPauseText->setText(store->pauseText());
    m_editRecLocation->setText(store->readString(SAVED_REC_LOCATION, QString()));
    // The proxy values are read with LAST_CONFIG_SETTINGS, just as storeField and
    // onComboProxyTypeItemClicked write them; both sides must use the same argument.
    m_editProxyAddr->setText(store->readString(WEB_PROXY_HOST, QString(), LAST_CONFIG_SETTINGS));
    m_editProxyPort->setText(store->readString(WEB_PROXY_PORT, QString(), LAST_CONFIG_SETTINGS));
    m_editProxyPort->setToolTip(QString());
    const int type = store->readInt(WEB_PROXY_TYPE, 0, LAST_CONFIG_SETTINGS);
    // A stored type that is not in the table falls back to row 0, "No Proxy". Type 3, for example,
    // is found at row 4.
    int row = 0;
    for (int i = 0; i < int(std::size(PROXY_ROWS)); ++i)
        if (PROXY_ROWS[i].type == type)
            row = i;
    m_comboProxyType->setCurrentIndex(row);
    m_grpLanguage->setEnabled(true);
}

// Counterpart of onBtnCheckForUpdates, which leaves the button disabled until this is called.
void SettingsWidget::enableCheckForUpdates()
{
    m_btnCheckForUpdates->setEnabled(true);
}

// Starts from the fresh text of retranslateUi, so the placeholders are there to be replaced at
// every language change and not just the first time.
void SettingsWidget::retranslate()
{
    retranslateUi(this);
    m_lblVersion->setText(m_lblVersion->text()
                              .replace(QLatin1String("[app_name]"), tr("Orvane"))
                              .replace(QLatin1String("[version]"), Dlv::fullVersion()));
    m_frTitle->titleLabel()->setText(tr("Settings"));
}

void SettingsWidget::onBtnClose()
{
    m_panel->close();
}

void SettingsWidget::onBtnSave() {}

void SettingsWidget::onBtnBrowse()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Select where to save recorded sessions"), QString(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // An empty path means that the dialog was cancelled; the old folder stays.
    if (folder.isEmpty())
        return;
    // Setting the text causes no focus event, so storeField is not triggered by it and the folder
    // is written here directly.
    m_editRecLocation->setText(folder);
    if (ConfigurationManager* store = settingsStore())
        store->writeString(SAVED_REC_LOCATION, folder);
}

// The controller is tested before the button is disabled, so a click without one leaves the button
// usable. The done mark is cleared and the check marked as started by the user before it begins.
void SettingsWidget::onBtnCheckForUpdates()
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    m_btnCheckForUpdates->setEnabled(false);
    controller->clearUpdateCheckDone();
    controller->autoUpdate().userInitiated = true;
    controller->checkForUpdates();
}

void SettingsWidget::onChkDisableAeroEffect(bool checked)
{
    if (ConfigurationManager* store = settingsStore())
        store->writeBool(DISABLE_AERO_EFFECT, checked);
}

// Stores the choice and applies it to the main window at once, if there is one. Also runs from
// loadValues when the box changes there.
void SettingsWidget::setPanelAlwaysOnTop(bool isOnTop)
{
    if (ConfigurationManager* store = settingsStore())
        store->writeBool(PANEL_ALWAYS_ONTOP, isOnTop);
    if (MainWindow* window = MainWindow::instance())
        window->setAlwaysOnTop(isOnTop);
}

void SettingsWidget::setAutoStart(bool checked)
{
    if (ConfigurationManager* store = settingsStore())
        store->setAutoStart(checked);
}

void SettingsWidget::onChkShowBalloonsClicked(bool checked)
{
    LocalPreferences::writeBalloonSwitch(checked);
}

void SettingsWidget::createConnectionLog(bool doLog)
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    controller->configurationManager().writeBool(CREATE_CONN_LOG, doLog);
    controller->setConnectionLog(doLog);
}

// Switches the controller to the language first, then stores its code. If the combo cannot show
// the index, "en" is stored, the remembered row stays and the language table is not read with that
// index.
void SettingsWidget::onMenuLanguage(int index)
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    controller->setLanguage(index);
    const bool known = LocalPreferences::showLanguage(m_comboLanguage, index);
    if (known)
        m_languageRow = index;
    controller->configurationManager().writeString(
        LANGUAGE, known ? controller->language(index).code : QStringLiteral("en"));
}

void SettingsWidget::onComboLanguageItemClicked(QListWidgetItem* item)
{
    if (item)
        onMenuLanguage(item->data(Qt::UserRole).toInt());
}

// The percentage comes from the clicked item's data and the row is derived from it, the reverse of
// selectZoom. Only the store is written.
void SettingsWidget::onComboZoomPercentItemClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    m_zoomValue = item->data(Qt::UserRole).toInt();
    m_zoomRow = LocalPreferences::zoomRow(m_zoomValue);
    if (ConfigurationManager* store = settingsStore())
        store->writeInt(PRESENTER_SCALE, m_zoomValue);
}

void SettingsWidget::onComboProxyTypeItemClicked(QListWidgetItem*)
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    // Reads the combo's current row and not the clicked item, so the combo must have moved to the
    // new row before it emits itemClicked.
    const int type = m_comboProxyType->itemData(m_comboProxyType->currentIndex()).toInt();
    controller->configurationManager().writeInt(WEB_PROXY_TYPE, type, LAST_CONFIG_SETTINGS);
    controller->markProxySettingsChanged();
}

// Writes the one field that lost the focus, even when its text is unchanged; an object that is
// none of the four is ignored. The pause text also goes to the controller, and a stored proxy
// address or port marks the proxy settings as changed.
void SettingsWidget::storeField(QObject* field)
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    ConfigurationManager& store = controller->configurationManager();
    if (field == m_editPauseText) {
        store.setPauseText(m_editPauseText->text());
        controller->setPauseText(m_editPauseText->text());
    } else if (field == m_editRecLocation) {
        store.writeString(SAVED_REC_LOCATION, m_editRecLocation->text());
    } else if (field == m_editProxyAddr) {
        store.writeString(WEB_PROXY_HOST, m_editProxyAddr->text(), LAST_CONFIG_SETTINGS);
        controller->markProxySettingsChanged();
    } else if (field == m_editProxyPort) {
        // A port outside 1..65535 would only fail at the next connection: keep the stored one
        // and say why on the field.
        const QString text = m_editProxyPort->text();
        // The validator does not accept empty text, so that is let through first: clearing the
        // field stores an empty port. With 0 the method stops here, the text stays visible, and
        // the next loadValues brings back the stored port and removes the tooltip.
        if (!text.isEmpty() && !m_editProxyPort->hasAcceptableInput()) {
            m_editProxyPort->setToolTip(tr("The proxy port must be a number from 1 to 65535; it was not saved."));
            return;
        }
        m_editProxyPort->setToolTip(QString());
        store.writeString(WEB_PROXY_PORT, text, LAST_CONFIG_SETTINGS);
        controller->markProxySettingsChanged();
    }
}

// The test on watched separates the two uses: a language change counts only for the widget itself,
// a loss of focus only for the text fields. The event is then passed on to the base class, so the
// fields still handle their own focus change.
bool SettingsWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LanguageChange && watched == this)
        retranslate();
    else if (event->type() == QEvent::FocusOut && watched != this)
        storeField(watched);
    return IPanelWidget::eventFilter(watched, event);
}

void SettingsWidget::showEvent(QShowEvent* event)
{
    IPanelWidget::showEvent(event);
    m_panel->setTitleBar(m_frTitle);
}
