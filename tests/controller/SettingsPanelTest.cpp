// The idle client's settings panel against the running controller and its settings store: the
// form after its layout step, what each control shows of the stored values and what it stores,
// the proxy port's range, the language, the folder chooser and the update check against the
// service fixture.
#include "ClientApplication.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsWidget.h"

#include "config/SettingsKeys.h"
#include "tests/base/TemporaryDirectory.h"
#include "tests/harness/GuiTest.h"
#include "tests/session/ServiceFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QDir>

#include <memory>

using namespace SettingsKeys;

namespace {

// A settings panel and its widget as a window of its own, after the store was prepared.
struct Rig {
    SettingsPanel panel;
    std::unique_ptr<SettingsWidget> widget;

    Rig()
    {
        controller().loadLanguages();
        widget.reset(static_cast<SettingsWidget*>(panel.createWidget(nullptr)));
        widget->show();
        processEventsUntil([&] { return widget->isVisible(); });
    }
    ~Rig() { widget.reset(); }

    template <class T>
    T* child(const char* name) const
    {
        return widget->findChild<T*>(QString::fromLatin1(name));
    }
};

// Clicks a row of a custom combo box's list as the user would.
void clickRow(QCustomComboBox* combo, int row)
{
    combo->onItemClicked(combo->listWidget()->item(row));
}

void type(QWidget* field, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, c.unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &release);
    }
}

// Focus into field, then out of it to the next one, through the window system.
bool focusInAndOut(QWidget* window, QWidget* field, QWidget* next)
{
    window->activateWindow();
    if (!processEventsUntil([&] { return window->isActiveWindow(); }))
        return false;
    field->setFocus(Qt::TabFocusReason);
    if (!processEventsUntil([&] { return field->hasFocus(); }))
        return false;
    next->setFocus(Qt::TabFocusReason);
    return processEventsUntil([&] { return next->hasFocus(); });
}

struct Geometry {
    const char* name;
    QRect rect;
};

TEST(SettingsWidget, laysTheFormOutWithoutTheAeroAndStartUpBoxes)
{
    Rig rig;
    EXPECT_EQ(QSize(250, 550), rig.widget->size());
    EXPECT_EQ(550, rig.widget->minimumHeight());
    EXPECT_EQ(550, rig.widget->maximumHeight());
    EXPECT_EQ(550, rig.widget->expandedHeight());
    EXPECT_EQ(23, rig.widget->titleHeight());
    EXPECT_FALSE(rig.child<QCheckBox>("m_chkDisableAero")->isVisible());
    EXPECT_FALSE(rig.child<QCheckBox>("m_chkAutoStart")->isVisible());
    const Geometry expected[] = {
        {"m_frTitle", {0, 0, 250, 23}},
        {"m_tabWidget", {10, 27, 230, 451}},
        {"m_grpLanguage", {10, 8, 210, 50}},
        {"m_comboLanguage", {10, 20, 191, 22}},
        {"m_grpConfiguration", {10, 65, 210, 91}},
        {"m_chkPanelAlwaysOnTop", {10, 21, 195, 18}},
        {"m_chkShowBalloons", {10, 41, 195, 18}},
        {"m_chkCreateConnLog", {10, 61, 195, 18}},
        {"m_grpZoomPercent", {10, 160, 210, 61}},
        {"m_comboZoomPercent", {10, 25, 75, 22}},
        {"m_grpPauseText", {10, 223, 210, 51}},
        {"m_grpRecLocation", {10, 276, 210, 51}},
        {"m_btnBrowseRecLocation", {180, 20, 22, 20}},
        {"m_grpProxyInf", {10, 330, 210, 91}},
        {"m_editProxyPort", {110, 40, 61, 20}},
        {"m_comboProxyType", {110, 62, 90, 22}},
        {"m_btnCheckForUpdates", {10, 485, 171, 25}},
        {"m_line", {0, 515, 250, 16}},
        {"m_lblVersion", {10, 525, 230, 20}},
    };
    for (const Geometry& g : expected) {
        QWidget* w = rig.child<QWidget>(g.name);
        ASSERT_NE(nullptr, w) << g.name;
        EXPECT_EQ(g.rect, w->geometry()) << g.name;
        EXPECT_TRUE(w->isVisible()) << g.name;
    }
    EXPECT_EQ("Settings", rig.widget->m_frTitle->titleLabel()->text());
    EXPECT_EQ("Orvane version " + Dlv::fullVersion(), rig.child<QLabel>("m_lblVersion")->text());
    EXPECT_EQ(10, rig.child<QCustomComboBox>("m_comboZoomPercent")->count());
    EXPECT_EQ(10, rig.child<QCustomComboBox>("m_comboZoomPercent")->rowLimit());
    EXPECT_FALSE(saveGrab(rig.widget.get(), "settings_panel").empty());
}

struct ProxyCase {
    const char* name;
    int stored;
    const char* shown;
};

void PrintTo(const ProxyCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsProxyType : public testing::TestWithParam<ProxyCase> {};

TEST_P(SettingsProxyType, showsTheStoredConnectionType)
{
    store().writeInt(WEB_PROXY_TYPE, GetParam().stored, LAST_CONFIG_SETTINGS);
    Rig rig;
    EXPECT_EQ(GetParam().shown, rig.child<QCustomComboBox>("m_comboProxyType")->text());
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsProxyType,
                         testing::Values(ProxyCase{"direct", 0, "No Proxy"}, ProxyCase{"tunnel", 4, "HTTP"},
                                         ProxyCase{"connect", 1, "HTTPS"}, ProxyCase{"socks4", 2, "SOCKS4"},
                                         ProxyCase{"socks5", 3, "SOCKS5"}, ProxyCase{"five", 5, "No Proxy"},
                                         ProxyCase{"minusOne", -1, "No Proxy"}),
                         [](const testing::TestParamInfo<ProxyCase>& info) { return std::string(info.param.name); });

TEST(SettingsWidget, aPickedProxyRowStoresItsConnectionTypeAndMarksTheProxyChanged)
{
    Rig rig;
    auto* combo = rig.child<QCustomComboBox>("m_comboProxyType");
    const int types[] = {0, 4, 1, 2, 3};
    for (int row = 4; row >= 0; --row) {
        const uint64_t writes = store().proxySettingsWrites();
        store().takeProxySettingsChanged();
        controller().applyProxySettingsToCommunicators();
        ASSERT_FALSE(controller().isProxyChanged());
        clickRow(combo, row);
        EXPECT_EQ(types[row], store().readInt(WEB_PROXY_TYPE, -7, LAST_CONFIG_SETTINGS)) << row;
        EXPECT_EQ(writes + 1, store().proxySettingsWrites()) << row;
        EXPECT_TRUE(store().takeProxySettingsChanged()) << row;
        EXPECT_TRUE(controller().isProxyChanged()) << row;
    }
}

struct ScaleCase {
    int stored;
    const char* shown;
    int value;
};

class SettingsPresenterScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(SettingsPresenterScale, showsTheStoredScaleOrAHundred)
{
    store().writeInt(PRESENTER_SCALE, GetParam().stored);
    Rig rig;
    EXPECT_EQ(GetParam().shown, rig.child<QCustomComboBox>("m_comboZoomPercent")->text());
    EXPECT_EQ(GetParam().value, rig.widget->zoomValue());
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsPresenterScale,
                         testing::Values(ScaleCase{55, "100 %", 100}, ScaleCase{10, "10 %", 10},
                                         ScaleCase{30, "30 %", 30}, ScaleCase{100, "100 %", 100},
                                         ScaleCase{0, "100 %", 100}, ScaleCase{110, "100 %", 100}));

TEST(SettingsWidget, aPickedScaleIsStored)
{
    Rig rig;
    clickRow(rig.child<QCustomComboBox>("m_comboZoomPercent"), 3);
    EXPECT_EQ(40, store().readInt(PRESENTER_SCALE, 0));
    EXPECT_EQ(40, rig.widget->zoomValue());
}

struct PortCase {
    const char* name;
    const char* typed;
    const char* shown;
    const char* stored;  // what the store holds after the focus left the field
};

void PrintTo(const PortCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsProxyPort : public testing::TestWithParam<PortCase> {};

// The port field took 1 to 100000, so 65536 to 100000 were stored and failed at the next
// connection; it takes 1 to 65535 now, and a text that is no port is not stored.
TEST_P(SettingsProxyPort, takesOneTo65535AndStoresNothingElse)
{
    const PortCase& c = GetParam();
    store().writeString(WEB_PROXY_PORT, "8080", LAST_CONFIG_SETTINGS);
    Rig rig;
    QLineEdit* port = rig.widget->m_editProxyPort;
    ASSERT_EQ("8080", port->text());
    port->clear();
    type(port, QString::fromLatin1(c.typed));
    EXPECT_EQ(c.shown, port->text());
    ASSERT_TRUE(focusInAndOut(rig.widget.get(), port, rig.widget->m_editProxyAddr));
    EXPECT_EQ(c.stored, store().readString(WEB_PROXY_PORT, "none", LAST_CONFIG_SETTINGS));
    EXPECT_EQ(QString(c.stored) == "8080" && QString(c.shown) != "8080", !port->toolTip().isEmpty()) << port->toolTip().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsProxyPort,
    testing::Values(PortCase{"lowest", "1", "1", "1"}, PortCase{"highest", "65535", "65535", "65535"},
                    PortCase{"oneAboveIsNotStored", "65536", "65536", "8080"},
                    PortCase{"formerHighest", "100000", "10000", "10000"},
                    PortCase{"zeroIsNoPort", "0", "0", "8080"},
                    PortCase{"lettersAreRefused", "80a80", "8080", "8080"},
                    PortCase{"emptyClearsIt", "", "", ""}),
    [](const testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

TEST(SettingsWidget, storesTheTextFieldsWhenTheyLoseTheFocusOnly)
{
    store().writeString(WEB_PROXY_HOST, "old.example", LAST_CONFIG_SETTINGS);
    Rig rig;
    QLineEdit* address = rig.widget->m_editProxyAddr;
    address->setText("proxy.example");
    QApplication::processEvents();
    EXPECT_EQ("old.example", store().readString(WEB_PROXY_HOST, QString(), LAST_CONFIG_SETTINGS));
    controller().applyProxySettingsToCommunicators();
    const uint64_t writes = store().proxySettingsWrites();
    ASSERT_TRUE(focusInAndOut(rig.widget.get(), address, rig.widget->m_editPauseText));
    EXPECT_EQ("proxy.example", store().readString(WEB_PROXY_HOST, QString(), LAST_CONFIG_SETTINGS));
    EXPECT_EQ(writes + 1, store().proxySettingsWrites());
    EXPECT_TRUE(controller().isProxyChanged());

    rig.widget->m_editPauseText->setText("Back soon");
    ASSERT_TRUE(focusInAndOut(rig.widget.get(), rig.widget->m_editPauseText, rig.widget->m_editRecLocation));
    EXPECT_EQ("Back soon", store().pauseText());
    rig.widget->m_editRecLocation->setText("/tmp/records");
    ASSERT_TRUE(focusInAndOut(rig.widget.get(), rig.widget->m_editRecLocation, address));
    EXPECT_EQ("/tmp/records", store().readString(SAVED_REC_LOCATION, QString()));
    // The address took the focus again but has not lost it: no second proxy write.
    EXPECT_EQ(writes + 1, store().proxySettingsWrites());
}

const QString BALLOONS[] = {SHOW_ACCOUNT_INFO,   SHOW_APPLICATION_SELECTION, SHOW_FILE_TRANSFER, SHOW_JOIN_SESSION,
                            SHOW_PROFILE_MANAGER, SHOW_SCHEDULER,            SHOW_SESSION_INFO,  SHOW_START_SESSION,
                            SHOW_SYSTEM_TRAY,     SHOW_WHITEBOARD};

int balloonsOn()
{
    int on = 0;
    for (const QString& key : BALLOONS)
        on += store().readBalloonFlag(key, false) ? 1 : 0;
    return on;
}

void balloonsOff()
{
    for (const QString& key : BALLOONS)
        store().writeBalloonFlag(key, false);
    store().writeBalloonFlag(SHOW_REMOTE_KEYBOARD, false);
}

TEST(SettingsWidget, theBalloonBoxWritesOnClicksOnly)
{
    store().writeBool(SHOW_HELP_BALLOONS, true);
    balloonsOff();
    Rig rig;
    QCheckBox* box = rig.widget->m_chkShowBalloons;
    // Loading (and loading again) a ticked box resets nothing.
    EXPECT_TRUE(box->isChecked());
    rig.widget->loadValues();
    EXPECT_EQ(0, balloonsOn());

    box->click();
    EXPECT_FALSE(store().readBool(SHOW_HELP_BALLOONS, true));
    EXPECT_EQ(0, balloonsOn());

    box->click();
    EXPECT_TRUE(store().readBool(SHOW_HELP_BALLOONS, false));
    EXPECT_EQ(10, balloonsOn());
    EXPECT_FALSE(store().readBalloonFlag(SHOW_REMOTE_KEYBOARD, true));

    // Unticking writes the switch alone.
    box->click();
    EXPECT_FALSE(store().readBool(SHOW_HELP_BALLOONS, true));
    EXPECT_EQ(10, balloonsOn());
    // A toggle that is not a click (a load of the stored value) writes nothing.
    balloonsOff();
    box->setChecked(true);
    EXPECT_FALSE(store().readBool(SHOW_HELP_BALLOONS, true));
    EXPECT_EQ(0, balloonsOn());
}

TEST(SettingsWidget, aPickedLanguageRetranslatesAtOnceAndStoresItsCode)
{
    store().writeString(LANGUAGE, "en");
    Rig rig;
    auto* combo = rig.child<QCustomComboBox>("m_comboLanguage");
    const int german = combo->findText("Deutsch (German)");
    ASSERT_GE(german, 0);
    clickRow(combo, german);
    EXPECT_EQ("de", store().readString(LANGUAGE, QString()));
    EXPECT_EQ(german, rig.widget->languageRow());
    EXPECT_EQ("Deutsch (German)", combo->text());
    EXPECT_TRUE(processEventsUntil([&] { return rig.widget->m_frTitle->titleLabel()->text() == "Einstellungen"; }));
    EXPECT_EQ("Sprache", rig.widget->m_grpLanguage->title());
    EXPECT_EQ("Nach Updates suchen", rig.widget->m_btnCheckForUpdates->text());
    EXPECT_EQ("Orvane Version " + Dlv::fullVersion(), rig.widget->m_lblVersion->text());
    EXPECT_FALSE(saveGrab(rig.widget.get(), "settings_panel_de").empty());

    // A negative row installs nothing and stores the default code.
    rig.widget->onMenuLanguage(-1);
    EXPECT_EQ("en", store().readString(LANGUAGE, QString()));
    EXPECT_EQ("Einstellungen", rig.widget->m_frTitle->titleLabel()->text());
    const int english = combo->findText("English (English)");
    clickRow(combo, english);
    EXPECT_TRUE(processEventsUntil([&] { return rig.widget->m_frTitle->titleLabel()->text() == "Settings"; }));
    EXPECT_EQ("en", store().readString(LANGUAGE, QString()));
}

TEST(SettingsWidget, theFolderChooserStoresAChosenFolderAndACancelChangesNothing)
{
    store().writeString(SAVED_REC_LOCATION, "/kept");
    Rig rig;
    {
        ModalAnswer cancel({}, "Cancel");
        rig.widget->m_btnBrowseRecLocation->click();
        ASSERT_TRUE(cancel.wait()) << cancel.error().toStdString();
    }
    EXPECT_EQ("/kept", store().readString(SAVED_REC_LOCATION, QString()));
    EXPECT_EQ("/kept", rig.widget->m_editRecLocation->text());

    TemporaryDirectory folder;
    const QString chosen = QString::fromStdString(folder.path());
    ModalAnswer choose({{"fileNameEdit", chosen}}, "Choose");
    rig.widget->m_btnBrowseRecLocation->click();
    ASSERT_TRUE(choose.wait()) << choose.error().toStdString();
    EXPECT_EQ(chosen, QDir::cleanPath(store().readString(SAVED_REC_LOCATION, QString())));
    EXPECT_EQ(store().readString(SAVED_REC_LOCATION, QString()), rig.widget->m_editRecLocation->text());
}

QMessageBox* noUpdateBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() &&
                                                       box->text() == "There is no new version available!")
            return box;
    return nullptr;
}

TEST(SettingsUpdateCheck, theButtonWaitsForTheAnswerAndOnlyANoUpdateAnswerSaysSo)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    initAt(service);
    Panel* panel = controller().panel(SETTINGS_PANEL);
    ASSERT_NE(nullptr, panel);
    panel->open();
    auto* widget = qobject_cast<SettingsWidget*>(panel->widget());
    ASSERT_NE(nullptr, widget);
    QPushButton* button = widget->m_btnCheckForUpdates;
    const std::string manifest = "web: GET path=/4_5/version_linux.xml";
    // The check of the program's start, answered before the user's own.
    ASSERT_TRUE(service.waitForLog(manifest)) << service.log();
    ASSERT_TRUE(processEventsUntil([&] { return button->isEnabled(); }));

    for (const char* version : {"4.5", "4.4"}) {
        service.set("web_manifest", version);
        const int before = countOf(service.log(), manifest);
        button->click();
        EXPECT_FALSE(button->isEnabled());
        ASSERT_TRUE(processEventsUntil([] { return noUpdateBox() != nullptr; })) << version << service.log();
        EXPECT_TRUE(processEventsUntil([&] { return countOf(service.log(), manifest) == before + 1; })) << version;
        EXPECT_TRUE(button->isEnabled()) << version;
        saveScreenGrab(std::string("no_update_") + version);
        noUpdateBox()->close();
        QApplication::processEvents();
    }

    service.set("web_fault:main", "500");
    button->click();
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(processEventsUntil([&] { return button->isEnabled(); })) << service.log();
    EXPECT_EQ(nullptr, noUpdateBox());
}

} // namespace
