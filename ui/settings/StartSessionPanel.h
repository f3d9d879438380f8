// The panel from which the user starts a session as presenter: one panel showing exactly one of
// seven page widgets, each made on first need and owned here. The pages' buttons and the
// controller switch pages while a start proceeds (showPage); pages 4 and 5 share one widget
// whose mode follows the page at every createWidget. Offered only outside a session.
// GUI thread only.
//
// No meta-object of its own: the panel answers to Panel's, so callers find it with find().
#pragma once

#include "ui/mainwindow/Panel.h"

#include <QPointer>

class Dlv;
class SSTodayWidget;
class StartSessionAuthenticationFailedWidget;
class StartSessionInstantSessionsWidget;
class StartSessionLoadingWidget;
class StartSessionSetPasswordWidget;
class StartSessionStartingWidget;
class StartSessionViewingDirectionWidget;

enum StartSessionPage {
    START_PAGE_LOADING = 0,
    START_PAGE_STARTING = 1,
    START_PAGE_SET_PASSWORD = 2,
    START_PAGE_INSTANT_SESSIONS = 3,
    START_PAGE_WRONG_PASSWORD = 4,
    START_PAGE_WRONG_USERNAME = 5,
    START_PAGE_VIEWING_DIRECTION = 6,
};

class StartSessionPanel : public Panel {
public:
    StartSessionPanel();
    // Deletes every page widget that was made.
    ~StartSessionPanel() override;

    // The controller's start panel, or none.
    static StartSessionPanel* find(const Dlv* controller);

    PanelId panelId() const override { return START_SESSION_PANEL; }
    QString title() const override;
    QString panelName() const override { return QStringLiteral("start_session"); }
    // Outside a session only.
    bool isAllowed() const override;
    bool isEnabled() const override { return isAllowed(); }
    // The current page's widget; none before it was made or for a page outside 0..6.
    IPanelWidget* widget() const override;
    IPanelWidget* createWidget(QWidget* parent) override;
    void setLayoutIndex(int index) override { m_layoutIndex = index; }
    int layoutIndex() const override { return m_layoutIndex; }
    // Acts only on the first notification after an opening.
    void onSettingsChanged() override;
    // Waits for the profiles (loading them when there are none); always true.
    bool prepareOpen() override;

    // Closes the open panel and stores the page; with activate opens it again where the old
    // page stood. Without, the page shows at the next opening.
    void showPage(int page, bool activate);
    int currentPage() const { return m_page; }
    // The start page's list of today's sessions; none before it exists.
    SSTodayWidget* todayWidget() const;
    // The Start Session button may be used (the profiles are in); safe before the button exists.
    void enableStart();
    void disableStart();
    bool isReady() const { return m_ready; }
    bool isProfilesPending() const { return m_profilesPending; }

    StartSessionLoadingWidget* loadingWidget() const;
    StartSessionStartingWidget* startingWidget() const;
    StartSessionSetPasswordWidget* setPasswordWidget() const;
    StartSessionInstantSessionsWidget* instantSessionsWidget() const;
    StartSessionAuthenticationFailedWidget* authenticationFailedWidget() const;
    StartSessionViewingDirectionWidget* viewingDirectionWidget() const;

private:
    QPointer<StartSessionLoadingWidget> m_loading;
    QPointer<StartSessionStartingWidget> m_starting;
    QPointer<StartSessionSetPasswordWidget> m_setPassword;
    QPointer<StartSessionInstantSessionsWidget> m_instantSessions;
    QPointer<StartSessionAuthenticationFailedWidget> m_authenticationFailed;
    QPointer<StartSessionViewingDirectionWidget> m_viewingDirection;
    int m_page = START_PAGE_INSTANT_SESSIONS;
    int m_layoutIndex = -1;
    bool m_profilesPending = false;
    bool m_ready = false;
};
