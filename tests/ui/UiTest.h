// What the main-window tests share: the application on a private display of the kind a test
// asks for (ctest runs every test in its own process, so each gets its own display; a whole
// program run skips tests whose display differs from the first one), a main window whose session
// mode the test sets, and small panels of chosen heights with a real title bar.
#pragma once

#include "tests/harness/GuiTest.h"

#include "ui/mainwindow/IPanelWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/Panel.h"
#include "ui/mainwindow/PanelTitle.h"

#include <QFile>
#include <QLabel>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// 1280x1024 without a window manager or tray unless the test asks for them.
inline TestDisplay::Options uiDisplay(bool windowManager = false, bool tray = false, std::vector<MonitorRect> monitors = {})
{
    TestDisplay::Options o = TestDisplay::Options::ofSize(1280, 1024);
    o.windowManager = windowManager;
    o.tray = tray;
    o.monitors = std::move(monitors);
    return o;
}

// True when the application runs on such a display; false with the reason when it did not come
// up, or when this process already runs on another kind of display (guiApplication says so).
inline bool startUi(const TestDisplay::Options& options, std::string* why)
{
    static bool styled = false;
    QApplication* app = guiApplication(options);
    if (!app) {
        *why = guiDisplay().error();
        return false;
    }
    if (!styled) {
        styled = true;
        // The client's look: Fusion and its own style sheet.
        app->setStyle(QStyleFactory::create("Fusion"));
        QFile sheet(":/Dlv.qtcss");
        if (sheet.open(QIODevice::ReadOnly))
            app->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    }
    return true;
}

#define REQUIRE_UI(options)                          \
    do {                                             \
        std::string why_;                            \
        ASSERT_TRUE(startUi((options), &why_)) << why_; \
    } while (0)

// The application object's session mode, set by the test.
class TestMainWindow : public MainWindow {
public:
    int mode = 0;

    // What the application does when the session mode changes, without the controller.
    void setMode(int m)
    {
        mode = m;
        panelList().notifyStateChanged();
        setMinimizeMode(m != 0);
        updateActionButtons();
    }

    int sessionMode() const override { return mode; }
};

class TestPanel;

// A panel number no real panel has, for test panels beside the ones createPanels makes.
constexpr PanelId SPARE_PANEL = PanelId(7);


// A panel form: the title bar across the top, coloured below it.
class TestPanelWidget : public IPanelWidget {
public:
    TestPanelWidget(Panel* panel, QWidget* parent, int full, int title, const QColor& colour)
        : IPanelWidget(parent), m_panel(panel), m_title(new PanelTitle(this))
    {
        setObjectName(panel->panelName());
        setFixedSize(250, full);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
        m_title->setGeometry(0, 0, 250, title);
        m_title->titleLabel()->setText(panel->title());
        panel->setTitleBar(m_title);
        connect(m_title, &PanelTitle::btnRollPanel, panel, &Panel::onBtnRollPanel);
        connect(m_title, &PanelTitle::btnClosePanel, panel, &Panel::close);
        setExpandedHeight(full);
        setTitleHeight(title);
    }

    PanelTitle* title() const { return m_title; }

    // What a panel whose content grows or shrinks does.
    void changeHeight(int full)
    {
        int old = expandedHeight();
        setExpandedHeight(full);
        if (!m_panel->isRolledUp())
            setFixedHeight(full);
        if (MainWindow* window = MainWindow::instance())
            window->panelHeightChanged(m_panel, old, full);
    }

private:
    Panel* m_panel;
    PanelTitle* m_title;
};

// A panel of chosen id, name, heights and availability; it writes what reaches it to a log.
class TestPanel : public Panel {
public:
    TestPanel(PanelId id, const char* name, int full, int title = 24, std::vector<std::string>* log = nullptr)
        : m_id(id), m_name(name), m_full(full), m_title(title), m_log(log)
    {
        setupToolButton();
    }
    ~TestPanel() override { record("deleted"); }

    bool allowed = true;
    bool enabled = true;
    bool prepareAnswer = true;
    QColor colour = QColor(0x4a, 0x7a, 0xb0);

    PanelId panelId() const override { return m_id; }
    QString title() const override { return QString::fromLatin1(m_name).replace('_', ' '); }
    QString panelName() const override { return QString::fromLatin1(m_name); }
    bool isAllowed() const override { return allowed; }
    bool isEnabled() const override { return enabled; }
    IPanelWidget* widget() const override { return m_widget; }
    IPanelWidget* createWidget(QWidget* parent) override
    {
        if (!m_widget)
            m_widget = new TestPanelWidget(this, parent, m_full, m_title, colour);
        return m_widget;
    }
    bool prepareOpen() override { return prepareAnswer; }
    void onStateChanged() override { record("state"); }
    void onSettingsChanged() override { record("settings"); }
    void onParticipantAdded(ParticipantInfo*) override { record("added"); }
    void onParticipantRemoved(ParticipantInfo*) override { record("removed"); }

    TestPanelWidget* form() const { return m_widget; }

private:
    void record(const char* what)
    {
        if (m_log)
            m_log->push_back(panelName().toStdString() + " " + what);
    }

    PanelId m_id;
    const char* m_name;
    int m_full;
    int m_title;
    std::vector<std::string>* m_log;
    TestPanelWidget* m_widget = nullptr;
};

// A bottom notification panel like the company logo: no title bar, no tool button.
class BottomPanel : public Panel {
public:
    explicit BottomPanel(int height) : m_height(height) {}

    PanelId panelId() const override { return COMPANY_LOGO_PANEL; }
    QString title() const override { return "Company logo"; }
    QString panelName() const override { return "company_logo"; }
    bool isAllowed() const override { return true; }
    bool isEnabled() const override { return true; }
    bool hasToolButton() const override { return false; }
    IPanelWidget* widget() const override { return m_widget; }
    IPanelWidget* createWidget(QWidget* parent) override
    {
        if (!m_widget) {
            m_widget = new IPanelWidget(parent);
            m_widget->setFixedSize(250, m_height);
            m_widget->setAutoFillBackground(true);
            QPalette p = m_widget->palette();
            p.setColor(QPalette::Window, QColor(0xe0, 0xc0, 0x40));
            m_widget->setPalette(p);
        }
        return m_widget;
    }
    void open() override
    {
        if (MainWindow* window = MainWindow::instance())
            window->addNotificationWidget(createWidget(window->centralWidget()), false);
    }
    void close() override
    {
        if (MainWindow* window = MainWindow::instance())
            window->removeNotificationWidget(m_widget, false);
    }

private:
    int m_height;
    IPanelWidget* m_widget = nullptr;
};
