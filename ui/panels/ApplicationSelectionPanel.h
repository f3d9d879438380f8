// The "Back Monitor" panel: the presenter's live preview of what the viewers see. Offered to the
// presenter of a session whose user features allow application selection. GUI thread only.
#pragma once

#include "ui/mainwindow/Panel.h"

class ApplicationSelectionWidget;

class ApplicationSelectionPanel : public Panel {
    Q_OBJECT
public:
    ApplicationSelectionPanel();

    PanelId panelId() const override { return APPLICATION_SELECTION_PANEL; }
    QString title() const override;
    QString panelName() const override { return QStringLiteral("application_selection"); }
    bool isAllowed() const override;
    bool isEnabled() const override { return isAllowed(); }
    IPanelWidget* widget() const override;
    IPanelWidget* createWidget(QWidget* parent) override;
    // Closes a panel that is not allowed; otherwise gives the widget back to the main window
    // with its title bar.
    bool prepareOpen() override;
    ApplicationSelectionWidget* selectionWidget() const { return m_widget; }

    // The panel of the running controller's main window, or null.
    static ApplicationSelectionPanel* find();

private:
    ApplicationSelectionWidget* m_widget = nullptr;
};
