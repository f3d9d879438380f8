// The participant list drawer (panel 0): offered while a session runs, to the presenter always and
// to a viewer who presents, organizes or whose session shows the list to viewers. It creates the
// SessionInformationWidget on demand and hands it the panel list's broadcasts, reporting the
// widget's height change to the main window while the panel is open and unrolled. GUI thread only.
#pragma once

#include "ui/mainwindow/Panel.h"

#include "ui/panels/SessionInformationWidget.h"

#include <QPointer>

class SessionInformationWidget;

class SessionInformationPanel : public Panel {
    Q_OBJECT
public:
    SessionInformationPanel();
    ~SessionInformationPanel() override;

    PanelId panelId() const override { return SESSION_INFORMATION_PANEL; }
    QString title() const override;
    QString panelName() const override { return QStringLiteral("session_information_panel"); }
    bool isAllowed() const override;
    bool isEnabled() const override { return isAllowed(); }
    IPanelWidget* widget() const override;
    IPanelWidget* createWidget(QWidget* parent) override;
    void setLayoutIndex(int index) override { m_layoutIndex = index; }
    int layoutIndex() const override { return m_layoutIndex; }
    void onStateChanged() override;
    void onParticipantAdded(ParticipantInfo* entry) override;
    void onParticipantRemoved(ParticipantInfo* entry) override;
    void activeIcon(QPixmap& pixmap) override;
    void icon(QPixmap& pixmap) override;
    bool prepareOpen() override;

    // The controller, after joining (1) or after starting or taking the presenter role (0);
    // reopen notes the widget's place in the main window and opens the panel.
    void setMode(int mode, bool reopen);
    int mode() const { return m_mode; }
    // Dlv::clearSession: both role boxes show nothing.
    void clearRoleCombos();

    SessionInformationWidget* informationWidget() const { return m_widget; }

private:
    template <class Update>
    void keepingHeight(Update update);

    int m_mode = 0;
    int m_layoutIndex = -1;
    // The widget's parent may go first (a test's window, say).
    QPointer<SessionInformationWidget> m_widget;
};
