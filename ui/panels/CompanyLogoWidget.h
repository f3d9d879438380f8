// The company logo panel's widget: 250x61, a divider line on top and the logo centred in the
// 250x56 area below it. GUI thread only.
#pragma once

#include "ui/mainwindow/IPanelWidget.h"

#include <QPixmap>

class CompanyLogoPanel;
class QLabel;

class CompanyLogoWidget : public IPanelWidget {
    Q_OBJECT
public:
    CompanyLogoWidget(CompanyLogoPanel* panel, QWidget* parent);

    // Smaller than the area on both sides: unchanged; else fitted to the area keeping its
    // proportions, rounded to whole pixels.
    static QPixmap scaleToFit(const QPixmap& pixmap);
    static QSize fittedSize(const QSize& size);
    static const QSize LOGO_AREA;

    // The controller's session logo, shown until restoreOwnLogo.
    void showSessionLogo();
    // Back to the own logo when the panel is still allowed; else the panel closes.
    void restoreOwnLogo();
    // What the logo label shows now.
    QPixmap shownLogo() const;

public slots:
    // The download manager has a new own logo. A session logo on show stays until the session ends.
    void onCompanyLogoReady();

private:
    CompanyLogoPanel* m_panel;
    QPixmap m_ownLogo;
    QLabel* m_lblLogo;
    QLabel* m_lblDivider;
};
