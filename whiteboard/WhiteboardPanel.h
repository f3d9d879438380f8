// The whiteboard's drawer (panel 15). Offered in a session whose presenter and user features both
// allow the whiteboard: always to the presenter, to a viewer only while it holds the drawing right,
// which the controller sets from the presenter's grants and withdrawals. Its widget is the drawing
// toolbar of a WhiteboardWidget built for the local role; a change of role rebuilds it, reset, on
// the next close. The main window does not create this panel. GUI thread only.
#pragma once

#include "ui/mainwindow/Panel.h"

#include <QColor>
#include <QPointer>

#include "whiteboard/WhiteboardWidget.h"

class WhiteboardPanel : public Panel {
    Q_OBJECT
public:
    WhiteboardPanel();
    ~WhiteboardPanel() override;

    PanelId panelId() const override { return WHITEBOARD_PANEL; }
    QString title() const override;
    QString panelName() const override { return QStringLiteral("whiteboard"); }
    // When the role changed since the widget was built, the rebuild (close) is queued: callers
    // walk the panels asking this and may hold the widget.
    bool isAllowed() const override;
    bool isEnabled() const override { return isAllowed(); }
    // The widget's toolbar; none before the first createWidget.
    IPanelWidget* widget() const override;
    IPanelWidget* createWidget(QWidget* parent) override;
    void setLayoutIndex(int index) override { m_layoutIndex = index; }
    int layoutIndex() const override { return m_layoutIndex; }
    void onParticipantAdded(ParticipantInfo* participant) override;
    void onParticipantRemoved(ParticipantInfo* participant) override;
    void activeIcon(QPixmap& pixmap) override;
    void icon(QPixmap& pixmap) override;
    // Also rebuilds the widget, reset, when the local role changed since it was built.
    void close() override;

    void setDrawingAllowed(bool allowed) { m_drawingAllowed = allowed; }
    bool drawingAllowed() const { return m_drawingAllowed; }
    // The local participant's colour, the layer's first pen colour; invalid without a controller.
    QColor ownColor();

    WhiteboardWidget* whiteboardWidget() const { return m_widget; }
    bool builtForPresenter() const { return m_builtForPresenter; }

private:
    void rebuildWidget();

    QPointer<WhiteboardWidget> m_widget;
    int m_layoutIndex = -1;
    bool m_builtForPresenter = false;
    bool m_drawingAllowed = false;
    QPointer<QWidget> m_parent;
    QColor m_ownColor;
    mutable bool m_rebuildQueued = false;
};
