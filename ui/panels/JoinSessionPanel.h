// The panel through which a participant joins a session: the join form, and while the join runs
// the connecting widget in its place. Offered only outside a session. The form checks the input
// and hands the join to the controller; the controller switches the panel between its two widgets
// (setMode), sets the connecting text and reports a failed join into the form. GUI thread only.
#pragma once

#include "ui/mainwindow/Panel.h"

#include <QPointer>

class Dlv;
class JoinConnectingWidget;
class JoinSessionWidget;

class JoinSessionPanel : public Panel {
    Q_OBJECT
public:
    enum Mode { CONNECTING = 0, FORM = 1 };

    JoinSessionPanel();
    // Deletes both widgets that were made.
    ~JoinSessionPanel() override;

    // The controller's join panel, or none.
    static JoinSessionPanel* find(const Dlv* controller);

    PanelId panelId() const override { return JOIN_SESSION_PANEL; }
    QString title() const override;
    QString panelName() const override { return QStringLiteral("join_session"); }
    // Outside a session only.
    bool isAllowed() const override;
    bool isEnabled() const override { return isAllowed(); }
    // The widget of the current mode.
    IPanelWidget* widget() const override;
    IPanelWidget* createWidget(QWidget* parent) override;
    void setLayoutIndex(int index) override { m_layoutIndex = index; }
    int layoutIndex() const override { return m_layoutIndex; }
    // Starts loading the profiles while there are none; always opens.
    bool prepareOpen() override;
    void onSettingsChanged() override;

    // Closes the open panel, switches to mode and, with reopen, opens the new widget where the
    // old one stood.
    void setMode(int mode, bool reopen);
    int mode() const { return m_mode; }
    void setConnectingText(bool awaitingPresenter);
    // The profiles are in: the form's Join Session button works from now on.
    void enableJoin();
    bool isJoinEnabled() const { return m_joinEnabled; }

    JoinSessionWidget* form() const;
    JoinConnectingWidget* connectingWidget() const;

private:
    QPointer<JoinConnectingWidget> m_connecting;
    QPointer<JoinSessionWidget> m_form;
    int m_mode = FORM;
    int m_layoutIndex = -1;
    bool m_joinEnabled = false;
};
