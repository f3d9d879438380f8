// Page 1 of the start panel: "Starting session..." while the session is being created. Its close
// button cancels the start without a connection-failure notice. GUI thread only.
#pragma once

#include "ui/settings/StartSessionPageWidget.h"

class QLabel;
class QMovie;

class StartSessionStartingWidget : public StartSessionPageWidget {
    Q_OBJECT
public:
    StartSessionStartingWidget(StartSessionPanel* panel, Dlv* controller, QWidget* parent);

    QLabel* m_lblImageLoading;
    QLabel* m_lblStartingSession;

public slots:
    void onBtnClose();

protected:
    void retranslate() override;

private:
    QMovie* m_movie;
};
