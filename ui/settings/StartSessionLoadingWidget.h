// Page 0 of the start panel: the loading animation while the profile list is awaited. Its
// profile check makes sure a profile exists before the start page shows. GUI thread only.
#pragma once

#include "ui/settings/StartSessionPageWidget.h"

class QLabel;
class QMovie;

class StartSessionLoadingWidget : public StartSessionPageWidget {
    Q_OBJECT
public:
    StartSessionLoadingWidget(StartSessionPanel* panel, QWidget* parent);

    // Adds a local standard profile when the list is still empty, then opens the start page.
    void checkProfiles();

    QLabel* m_lblImageLoading;

public slots:
    void onBtnClose();

private:
    QMovie* m_movie;
};
