// The running controller's tray: init builds and shows the icon with the idle menu, the viewer
// window's panel toggle shows and hides the main window through it, and the tray's Exit ends the
// program through the controller's exit.
#include "ClientApplication.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "config/SettingsKeys.h"
#include "tests/harness/GuiTest.h"
#include "ui/mainwindow/DLVTray.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/TrayManager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

using namespace SettingsKeys;

namespace {

QAction* entry(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

TEST(DlvTray, initShowsTheIconAndItsPanelAndExitEntriesReachTheController)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    Application& app = clientApplication();
    Dlv& dlv = app.controller();
    ConfigurationManager& store = dlv.configurationManager();
    // Nothing listens there: the start-up requests fail at once.
    store.setTopLevelString(ADDRESS_OF_WEB_DB, "http://127.0.0.1:1/ws");
    store.setTopLevelString(ADDRESS_OF_WEB_DB2, "http://127.0.0.1:1/ws");
    store.setTopLevelString(ADDRESS_OF_UPDATES, "http://127.0.0.1:1");
    app.init();

    TrayManager& tray = dlv.trayManager();
    EXPECT_EQ(TrayManager::instance(), &tray);
    ASSERT_NE(tray.trayIcon(), nullptr);
    EXPECT_TRUE(tray.trayIcon()->isVisible());
    EXPECT_EQ(tray.trayIcon()->contextMenu(), tray.idleMenu());
    EXPECT_EQ(tray.trayIcon()->iconFile(), ":/images/tray/dlv_icon.png");
    tray.updateState();
    EXPECT_EQ(tray.trayIcon()->toolTip(), "Orvane");

    MainWindow* window = app.mainWindow();
    ASSERT_TRUE(processEventsUntil([&] { return window->isVisible(); }));
    QAction* panel = entry(tray.idleMenu(), "Panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isChecked());
    // No tray host here, so hiding minimises.
    dlv.onTogglePanel();
    EXPECT_TRUE(window->isMinimized() || !window->isVisible());
    EXPECT_FALSE(panel->isChecked());
    dlv.onTogglePanel();
    EXPECT_TRUE(window->isVisible() && !window->isMinimized());
    EXPECT_TRUE(panel->isChecked());

    QAction* exit = entry(tray.idleMenu(), "Exit");
    ASSERT_NE(exit, nullptr);
    bool bounded = true;
    const int code = runUntilExit([&] { exit->trigger(); }, bounded);
    EXPECT_TRUE(bounded) << "the loop did not end";
    EXPECT_EQ(0, code);
    EXPECT_TRUE(dlv.isExiting());
    EXPECT_FALSE(exit->isEnabled());
    // As when a start-up request ends during the exit (its answer refreshes the menu).
    tray.customizeMenu();
    EXPECT_FALSE(exit->isEnabled());
}

}  // namespace
