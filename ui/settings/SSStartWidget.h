// The start page's Start Session button, enabled once the profiles are in. GUI thread only.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class StartSessionInstantSessionsWidget;

class SSStartWidget : public QWidget {
    Q_OBJECT
public:
    explicit SSStartWidget(StartSessionInstantSessionsWidget* page);

    void focusButton();
    void enable();
    void disable();
    // Enabled exactly while the store has profiles.
    void updateEnabled();

    QPushButton* m_btnStartSession;
    QLabel* m_lblStar;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    StartSessionInstantSessionsWidget* m_page;
};
