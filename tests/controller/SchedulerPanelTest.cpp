// The scheduler's panel on the running controller: when it is offered, what its button does
// without saved credentials, and its question about listed sessions.
#include "ClientApplication.h"
#include "PanelAllowedCase.h"
#include "RunningController.h"
#include "SchedulerTestTools.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "scheduler/SchedulerPanel.h"
#include "ui/mainwindow/MainWindow.h"

#include "base/MD5.h"
#include "config/CommThread.h"
#include "config/SettingsKeys.h"
#include "tests/harness/GuiTest.h"
#include "tests/session/ServiceFixture.h"

#include <gtest/gtest.h>

#include <QToolBar>

using namespace SettingsKeys;

namespace {

class SchedulerPanelAllowed : public testing::TestWithParam<AllowedCase> {};

TEST_P(SchedulerPanelAllowed, needsTheFeatureAnOwnAccountAndNoSession)
{
    const AllowedCase& c = GetParam();
    // The case is applied before the panel is made, so the panel meets the finished state from its
    // constructor on.
    applyAllowedCase(c, "scheduler");
    SchedulerPanel panel;
    // These are EXPECT checks so that a failing case still reaches resetAllowedCase and does not
    // leave its state to the next one.
    EXPECT_EQ(c.allowed, panel.isAllowed());
    EXPECT_EQ(c.allowed, panel.isEnabled());
    EXPECT_EQ(c.allowed, panel.hasToolButton());
    EXPECT_EQ(c.allowed, panel.canOpen());
    resetAllowedCase();
}

INSTANTIATE_TEST_SUITE_P(Cases, SchedulerPanelAllowed, ALLOWED_CASES, allowedCaseName);

TEST(SchedulerPanel, namesItselfAndMakesOneWidget)
{
    SchedulerPanel panel;
    EXPECT_EQ(SCHEDULER_PANEL, panel.panelId());
    EXPECT_EQ("scheduler", panel.panelName());
    EXPECT_EQ("Scheduler", panel.title());
    EXPECT_EQ("Scheduler", panel.toolButton()->toolTip());
    EXPECT_EQ(QSize(34, 34), panel.toolButton()->size());
    // The widget is made on demand: until createWidget there is none, and containsSession has to
    // answer false without a list to ask.
    EXPECT_EQ(nullptr, panel.widget());
    EXPECT_FALSE(panel.containsSession("123456789")) << "before the list was made";
    IPanelWidget* widget = panel.createWidget(nullptr);
    ASSERT_NE(nullptr, widget);
    // A second call hands back the first widget, so code that kept the earlier pointer goes on
    // seeing the live list.
    EXPECT_EQ(widget, panel.createWidget(nullptr));
    EXPECT_EQ(widget, panel.widget());
    EXPECT_EQ(QSize(250, 400), widget->size());
    EXPECT_EQ(400, widget->expandedHeight());
    EXPECT_EQ(23, widget->titleHeight());
    EXPECT_EQ("SchedulerSessionsListClass", widget->objectName());
    EXPECT_EQ("SHOW_SCHEDULER", widget->balloonKey());
    EXPECT_FALSE(panel.containsSession("123456789"));
    panel.sessionsList()->onServerReply(WS_LIST_RESERVATIONS, listReply({{"123456789"}}), {});
    EXPECT_TRUE(panel.containsSession("123456789"));
    // The key is compared as the service sends it; the dashed form is for display and does not
    // match.
    EXPECT_FALSE(panel.containsSession("123-456-789"));
}

// Without a saved password the button leads to the account panel (not built yet here), and the
// scheduler stays closed; with one it opens and lists.
TEST(SchedulerPanel, opensOnlyWithSavedCredentials)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    // The feature is granted before initAt, so that the controller finds it when it first asks the
    // service.
    service.set("web_features", "scheduler=1");
    initAt(service);
    auto* panel = qobject_cast<SchedulerPanel*>(controller().panel(SCHEDULER_PANEL));
    ASSERT_NE(nullptr, panel);
    ASSERT_TRUE(panel->isAllowed());
    MainWindow* window = MainWindow::instance();
    // The tool button stands in the toolbar, first of the panels.
    ASSERT_NE(nullptr, panel->toolbarAction());
    EXPECT_TRUE(window->toolbar()->actions().contains(panel->toolbarAction()));

    store().setAccountPassword(QString());
    // The controller answers from its account cache, so a password written to the store counts
    // after this reload; the same pair of steps brings the password back below.
    controller().reloadAccountCache();
    ASSERT_FALSE(controller().hasAccountCredentials());
    ASSERT_TRUE(clickOnceEnabled(panel->toolButton()));
    // The click must also leave the button unchecked and make no widget, or the toolbar would show
    // a panel that is not there.
    EXPECT_FALSE(panel->isOpen());
    EXPECT_FALSE(panel->toolButton()->isChecked());
    EXPECT_EQ(nullptr, panel->widget());

    store().setAccountPassword(QString::fromLatin1(MD5::digestText("pw", true).c_str()).toUpper());
    controller().reloadAccountCache();
    ASSERT_TRUE(clickOnceEnabled(panel->toolButton()));
    ASSERT_TRUE(panel->isOpen());
    EXPECT_TRUE(panel->toolButton()->isChecked());
    // This key comes from the fixture's own reservations, so finding it proves that opening the
    // panel fetched the list.
    ASSERT_TRUE(processEventsUntil([&] { return panel->containsSession("123456789"); })) << service.log();
    EXPECT_NE(-1, window->panelWidgetIndex(panel->widget()));
    EXPECT_FALSE(saveGrab(window, "main-window-with-scheduler").empty());
    // The title bar's close button closes it.
    panel->sessionsList()->m_frTitle->closeButton()->click();
    // Closing hides the panel but keeps the list: the session is still found afterwards.
    EXPECT_FALSE(panel->isOpen());
    EXPECT_FALSE(panel->toolButton()->isChecked());
    EXPECT_TRUE(panel->containsSession("123456789"));
}

} // namespace
