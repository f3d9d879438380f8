// The session toolbar's strip: 250x28, a background picture and a tool bar of 22x22 icon actions,
// each carrying its action id as data. A triggered action goes to the listener. GUI thread only.
#pragma once

#include "ui/mainwindow/IPanelWidget.h"

#include <QToolBar>

class QAction;
class QLabel;
class QPixmap;
class SessionToolbarPanel;

class SessionToolbarWidget : public IPanelWidget {
    Q_OBJECT
public:
    class ToolBarListener {
    public:
        virtual ~ToolBarListener() = default;
        virtual void onToolbarAction(int) {}
    };

    SessionToolbarWidget(QWidget* parent, SessionToolbarPanel* panel);

    void addAction(const QPixmap& pixmap, int id, const QString& tooltip);
    // Before the first action carrying beforeId; appended when none does.
    void insertAction(const QPixmap& pixmap, int id, const QString& tooltip, int beforeId);
    void updateAction(const QPixmap& pixmap, int id, const QString& tooltip);
    // Out of the tool bar; the widget keeps the action.
    void removeAction(int id);
    QAction* findAction(int id) const;
    void removeAllActions();
    void setListener(ToolBarListener* listener) { m_listener = listener; }
    QToolBar& toolBar() { return m_toolBar; }

public slots:
    void onActionClicked(QAction* action);
    // The viewer window's fit-to-window flag.
    void onZoomChanged(bool stretched);

protected:
    void changeEvent(QEvent* event) override;

private:
    QAction* makeAction(const QPixmap& pixmap, int id, const QString& tooltip);

    QLabel* m_lblBackground;
    QToolBar m_toolBar;
    SessionToolbarPanel* m_panel;
    ToolBarListener* m_listener = nullptr;
};
