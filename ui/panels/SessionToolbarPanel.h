// The session toolbar: pause, recording and lock for the presenter (lock also for an organizer
// who views), zoom and recording for a viewer. No tool button: its widget is the main window's
// top notification widget while the panel is open and has a button to offer. The buttons call
// the controller or the viewer window; the controller and the tray tell the panel which look
// each button shows.
// GUI thread only.
#pragma once

#include "ui/mainwindow/Panel.h"
#include "ui/panels/SessionToolbarWidget.h"

#include <QPointer>

class SessionToolbarPanel : public Panel, public SessionToolbarWidget::ToolBarListener {
    Q_OBJECT
public:
    // END_SESSION has no button: it asks, then ends (presenter) or quits (viewer) the session.
    enum Action { PAUSE = 0, RECORDING = 1, LOCK = 2, ZOOM = 3, END_SESSION = 4 };
    enum Role { NO_ROLE = 0, PRESENTER = 1, VIEWER = 2 };

    SessionToolbarPanel();
    ~SessionToolbarPanel() override;

    PanelId panelId() const override { return SESSION_TOOLBAR_PANEL; }
    QString title() const override;
    QString panelName() const override { return QStringLiteral("session_toolbar"); }
    bool isAllowed() const override;
    bool isEnabled() const override { return false; }
    bool hasToolButton() const override { return false; }
    IPanelWidget* widget() const override { return m_widget; }
    SessionToolbarWidget* toolbarWidget() const { return m_widget; }
    IPanelWidget* createWidget(QWidget* parent) override;
    void setLayoutIndex(int index) override { m_layoutIndex = index; }
    int layoutIndex() const override { return m_layoutIndex; }
    void onStateChanged() override;
    void open() override;
    void close() override;
    bool isOpen() const override { return m_open; }

    void onToolbarAction(int id) override;

    // The look while on (true) or off; setStretchMode(true), fit to window, is zoom's look while off.
    void setPaused(bool paused);
    void setRecording(bool recording);
    void setLocked(bool locked);
    void setStretchMode(bool stretched);
    // For the current role and state, reopened; nothing outside a session.
    void rebuildToolbar();
    int role() const { return m_role; }

private:
    void retranslateTexts();
    void createToolbarWidget();
    void deleteToolbarWidget();
    void buildActions();
    void updateFeatureActions();
    void setRole(int role);
    // In the main window while open and holding a button, out of it otherwise.
    void placeWidget();
    void show(int id, bool on);
    bool recorderRunning() const;

    enum Text { T_PAUSE, T_CONTINUE, T_START_RECORDING, T_STOP_RECORDING, T_LOCK, T_UNLOCK, T_ZOOM_ON, T_ZOOM_OFF,
                TEXT_COUNT };

    int m_layoutIndex = -1;
    // Guarded: a widget under another window's central widget goes with that window.
    QPointer<SessionToolbarWidget> m_widget;
    int m_role = NO_ROLE;
    bool m_recordingShown = true;
    bool m_pauseShown = true;
    bool m_lockShown = true;
    bool m_open = false;
    QString m_texts[TEXT_COUNT];
};
