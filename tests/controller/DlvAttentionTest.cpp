// Drawing the user's attention to a panel: its tool button blinks unless the panel is in plain
// view, and the window flashes while it is out of sight.
#include "ClientApplication.h"
#include "TestPanel.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"

#include "tests/harness/GuiTest.h"

#include <gtest/gtest.h>

namespace {

struct AttentionCase {
    const char* name;
    bool windowShown;
    bool panelOpen;
    bool rolledUp;
    bool blinks;
};

void PrintTo(const AttentionCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvAttendPanel : public testing::TestWithParam<AttentionCase> {};

TEST_P(DlvAttendPanel, blinksTheButtonUnlessThePanelIsInPlainView)
{
    const AttentionCase& c = GetParam();
    Dlv& dlv = clientApplication().controller();
    MainWindow* before = static_cast<MainWindow*>(dlv.mainWindow());
    {
        MainWindow window;
        auto* panel = new TestPanel;
        window.panelList().append(panel);
        dlv.setMainWindow(&window);
        // Opening a panel brings the window back: its visibility is set last.
        if (c.panelOpen)
            panel->open();
        if (c.rolledUp)
            panel->rollUp();
        if (c.windowShown) {
            window.show();
            ASSERT_TRUE(processEventsUntil([&] { return window.isVisible(); }));
        } else {
            window.hide();
        }

        dlv.attendPanel(CHAT_PANEL);
        EXPECT_EQ(c.blinks, dlv.blinkingManager().isBlinking(panel->toolButton()));
        dlv.stopPanelBlinking(CHAT_PANEL);
        EXPECT_FALSE(dlv.blinkingManager().isBlinking(panel->toolButton()));
        // No such panel: nothing happens.
        dlv.attendPanel(WHITEBOARD_PANEL);
        EXPECT_EQ(0, dlv.blinkingManager().blinkingCount());
        dlv.setMainWindow(before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DlvAttendPanel,
                         testing::Values(AttentionCase{"hiddenWindow", false, false, false, true},
                                         AttentionCase{"hiddenWindowOpenPanel", false, true, false, true},
                                         AttentionCase{"closedPanel", true, false, false, true},
                                         AttentionCase{"rolledUpPanel", true, true, true, true},
                                         AttentionCase{"panelInView", true, true, false, false}),
                         [](const testing::TestParamInfo<AttentionCase>& info) { return info.param.name; });

} // namespace
