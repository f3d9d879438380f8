// The company logo strip at the bottom of the main window: the account's own logo (the file the
// download manager keeps under PFN_COMPANY_LOGO) or, during a session, the one an organizer sent.
// No tool button; it opens and closes as the main window's bottom notification widget. GUI thread.
#pragma once

#include "ui/mainwindow/Panel.h"

class CompanyLogoWidget;

class CompanyLogoPanel : public Panel {
    Q_OBJECT
public:
    CompanyLogoPanel();

    PanelId panelId() const override { return COMPANY_LOGO_PANEL; }
    QString title() const override;
    QString panelName() const override { return QStringLiteral("company_logo"); }
    // The account grants its own logo and the file exists, or a session logo is shown.
    bool isAllowed() const override;
    bool isEnabled() const override { return isAllowed(); }
    bool hasToolButton() const override { return false; }
    bool isOpen() const override { return m_shown; }
    IPanelWidget* widget() const override;
    IPanelWidget* createWidget(QWidget* parent) override;
    void open() override;
    void close() override;

    // Tests the file again; the result is kept.
    bool refreshLogoAvailable() const;
    void setLogoAvailable(bool available) { m_logoAvailable = available; }
    bool isSessionLogoShown() const { return m_sessionLogoShown; }
    void setSessionLogoShown(bool shown) { m_sessionLogoShown = shown; }
    // The path PFN_COMPANY_LOGO names; empty without a controller.
    static QString logoFile();

private:
    CompanyLogoWidget* m_widget = nullptr;
    mutable bool m_logoAvailable = false;
    bool m_sessionLogoShown = false;
    bool m_shown = false;
};
