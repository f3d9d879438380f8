// The client's one main window: a fixed-width (250) vertical strip whose fixed height always
// equals the sum of the heights of the widgets stacked in it. From the top: the top notification
// widgets (the control bar with the action toolbar, then the session toolbar), the open panels'
// widgets (the one opened last on top, rolled-up ones at their title height), the bottom
// notification widgets (the company logo). Every insert, removal, roll, notification change and
// reported panel height change gives the window its new fixed height at once.
//
// Created once by the application object, which then calls createPanels; closing it never ends
// the program (outside a session it goes to the tray, in a session it asks whether to leave or
// end the session). Where the desktop has no system tray, hiding would leave the user no way
// back, so the window is minimised instead of hidden. GUI thread only; the controller reaches it
// through Dlv::mainWindow.
#pragma once

#include "ui/mainwindow/PanelList.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSignalMapper>

class IPanelWidget;
class QAction;
class QToolBar;
class QVBoxLayout;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    // Deletes the panels before the window's own widgets, the panel widgets among them, go.
    ~MainWindow() override;

    // The one main window while it exists; panels reach it so, with or without a controller.
    static MainWindow* instance();

    // Creates the panels in their fixed order, wires the tool buttons, collects the screen edges
    // for snapping and fills the action toolbar.
    void createPanels();
    PanelList& panelList() { return m_panels; }

    // What a tool button does: opens a closed panel (outside a session closing the one open
    // before), rolls up an unrolled one, unrolls a rolled-up one.
    void togglePanel(Panel* panel);
    void setCurrentPanel(Panel* panel) { m_currentPanel = panel; }
    Panel* currentPanel() const { return m_currentPanel; }

    // Panel::open and Panel::unroll: the widget at full height directly below the top
    // notification widgets.
    void insertPanelWidget(Panel* panel, IPanelWidget* widget);
    // Panel::close (closing) and Panel::rollUp (reduce to the title height).
    void removePanelWidget(Panel* panel, IPanelWidget* widget, bool closing);
    // The panel's widget changed its height from oldHeight to newHeight; ignored while rolled up.
    void panelHeightChanged(Panel* panel, int oldHeight, int newHeight);
    // Counts delta in the content and window heights without resizing; the caller resizes.
    void adjustHeight(int delta);
    // Widgets that stay out of the panel stack; nothing for none or a widget already placed (or,
    // on removal, not placed).
    void addNotificationWidget(QWidget* widget, bool atTop);
    void removeNotificationWidget(QWidget* widget, bool atTop);
    // -1 when the widget is not in the window's layout.
    int panelWidgetIndex(QWidget* widget) const;
    // Moves the window up, or rolls up the lowest panels, so that its bottom stays on the primary
    // screen's available area; stops without a word when everything is rolled up and it still
    // does not fit.
    void keepOnScreen();
    // After the content shrank: back down towards where keepOnScreen found the window, as far as
    // the available area allows.
    void returnToPlace();
    void bringToFront();
    // Hides the window, or minimises it in minimise mode and where there is no system tray.
    void hideWindow();
    // Closes every open panel whose widget is in the stack; notification widgets stay.
    void closeAllPanels();
    void closeAllPanelsIfIdle();
    void disableToolbarActions();
    void enableToolbarActions();
    // On while a session runs: hiding minimises, and a minimised window stays minimised.
    void setMinimizeMode(bool minimize);
    // Keeps the stays-on-top hint through later flag changes of minimise mode.
    void setAlwaysOnTop(bool onTop);
    // Other windows covering this one; this platform cannot tell, so never.
    bool isMainWindowObscured() const { return false; }

    QToolBar* toolbar() const { return m_toolbar; }
    int contentHeight() const { return m_contentHeight; }

public slots:
    // Puts the tool buttons of the allowed panels into the action toolbar in list order and,
    // after the first show, closes and removes the panels that are no longer allowed.
    void updateActionButtons();

    // The application's session mode; 0 where no application object of the client runs.
    virtual int sessionMode() const;
    // Asks whether to quit (viewing) or end the session, over this window; Yes leaves or ends it.
    void confirmLeaveOrEnd(bool viewing);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private slots:
    void onPanelAction(int index);

private:
    void setWindowHeight();
    void takeOutOfToolbar(Panel* panel);
    Panel* allowedPanelOf(QWidget* widget) const;

    QSignalMapper m_mapper;
    QVBoxLayout* m_mainLayout;
    PanelList m_panels;
    int m_contentHeight = 0;
    int m_windowHeight = 0;
    int m_decorationHeight = 0;
    // Where the window's frame stood before keepOnScreen moved it up (-1: it was not moved, or
    // the user has placed it since), and the top it was moved to.
    int m_placedTop = -1;
    int m_movedTop = -1;
    bool m_firstShowPending = true;
    int m_topCount = 0;
    int m_bottomCount = 0;
    bool m_minimizeMode = false;
    bool m_geometrySaved = false;
    QByteArray m_savedGeometry;
    QWidget* m_constructionParent;
    Qt::WindowFlags m_constructionFlags;
    Panel* m_currentPanel = nullptr;
    // The panel whose widget is being shown: keepOnScreen leaves it unrolled.
    Panel* m_showingPanel = nullptr;
    QToolBar* m_toolbar = nullptr;
    QList<QPointer<QAction>> m_rememberedActions;
};
