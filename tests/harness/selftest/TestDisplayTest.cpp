/*
 * Starts displays with different options and looks at each through plain Xlib, so that the answers
 * do not depend on Qt. One parameterised test checks size, depth, resolution, monitors, window
 * manager and tray for every case, the things left out as well as those asked for. Nothing is
 * polled: whatever was asked for must be in place when start() returns.
 */
#include "tests/harness/TestDisplay.h"

// Before Xlib, whose macros (None, Bool) clash with gtest.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

struct DisplayCase {
    const char* name;
    TestDisplay::Options options;
};

// Names the case in test listings instead of its bytes.
void PrintTo(const DisplayCase& c, std::ostream* out)
{
    *out << c.name;
}

class TestDisplayOptions : public testing::TestWithParam<DisplayCase> {};

// Asks for the first item of the property in any type. A missing property is no error: it leaves
// the count at 0.
bool hasRootProperty(Display* x, const char* atom)
{
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, atom, False), 0, 1, False, AnyPropertyType, &type,
                       &format, &count, &after, &data);
    // Xlib allocates the data, and it has to be given back with XFree.
    if (data)
        XFree(data);
    return count > 0;
}

TEST_P(TestDisplayOptions, givesWhatWasAskedAndNothingElse)
{
    const TestDisplay::Options& o = GetParam().options;
    TestDisplay display;
    ASSERT_TRUE(display.start(o)) << display.error();
    Display* x = XOpenDisplay(display.name().c_str());
    ASSERT_NE(x, nullptr);
    int screen = DefaultScreen(x);
    EXPECT_EQ(DisplayWidth(x, screen), o.width);
    EXPECT_EQ(DisplayHeight(x, screen), o.height);
    EXPECT_EQ(DefaultDepth(x, screen), 24);
    // 96 dpi: the physical width in millimetres that Qt turns back into dots per inch.
    EXPECT_NEAR(DisplayWidth(x, screen) * 25.4 / DisplayWidthMM(x, screen), 96.0, 1.0);

    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(x, DefaultRootWindow(x), True, &count);
    // Without a list of monitors the whole screen counts as one.
    if (o.monitors.empty()) {
        EXPECT_EQ(count, 1);
    } else {
        // Stops here on a different count, since the loop would otherwise pass with a monitor
        // missing. The loop itself accepts the monitors in any order.
        ASSERT_EQ(count, (int)o.monitors.size());
        for (int i = 0; i < count; ++i) {
            bool matched = false;
            for (const MonitorRect& m : o.monitors)
                matched |= monitors[i].x == m.x && monitors[i].y == m.y && monitors[i].width == m.width &&
                           monitors[i].height == m.height;
            EXPECT_TRUE(matched) << "monitor " << i << " at " << monitors[i].x << "," << monitors[i].y;
        }
    }
    XRRFreeMonitors(monitors);
    // A window manager that follows the EWMH puts this property on the root window, so its absence
    // shows that none is running.
    EXPECT_EQ(hasRootProperty(x, "_NET_SUPPORTING_WM_CHECK"), o.windowManager);
    // The tray program owns this selection for screen 0; with no owner the answer is None.
    EXPECT_EQ(XGetSelectionOwner(x, XInternAtom(x, "_NET_SYSTEM_TRAY_S0", False)) != None, o.tray);
    XCloseDisplay(x);
}

TestDisplay::Options options(int w, int h, std::vector<MonitorRect> monitors, bool wm, bool tray)
{
    TestDisplay::Options o;
    o.width = w;
    o.height = h;
    o.monitors = monitors;
    o.windowManager = wm;
    o.tray = tray;
    return o;
}

// Each case after the bare one adds a single thing, so the same test also shows that the others
// stay away.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestDisplayOptions,
    testing::Values(DisplayCase{"bare", options(800, 600, {}, false, false)},
                    DisplayCase{"twoMonitors", options(1280, 480, {{0, 0, 640, 480}, {640, 0, 640, 480}}, false, false)},
                    DisplayCase{"windowManager", options(1024, 768, {}, true, false)},
                    DisplayCase{"tray", options(1024, 768, {}, false, true)}),
    [](const testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

TEST(TestDisplay, twoDisplaysAreApart)
{
    // Both run at the same time, so the second has to find a display name that the first has not
    // taken.
    TestDisplay a, b;
    ASSERT_TRUE(a.start({})) << a.error();
    ASSERT_TRUE(b.start({})) << b.error();
    EXPECT_NE(a.name(), b.name());
    EXPECT_EQ(a.environment("de_DE.UTF-8").at("DISPLAY"), a.name());
    EXPECT_EQ(b.environment("de_DE.UTF-8").at("LANG"), "de_DE.UTF-8");
}

}  // namespace
