// The start page's top part: the panel's title bar and, with two or more profiles, the combo of
// profiles sorted by name with the standard one first. Shown, it lists them again and shows the
// default profile; a pick is stored at once. 65 pixels high, or only the title bar. GUI thread.
#pragma once

#include <QWidget>

class PanelTitle;
class QCustomComboBox;
class StartSessionInstantSessionsWidget;
class StartSessionPanel;

class SSProfileWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int FULL_HEIGHT = 65;

    SSProfileWidget(StartSessionPanel* panel, StartSessionInstantSessionsWidget* page);

    void reloadProfiles();
    void selectDefaultProfile();
    int currentProfileId() const;
    QString currentProfileName() const;
    int titleHeight() const;
    bool isComboShown() const { return m_comboShown; }

    PanelTitle* m_frTitle;
    QCustomComboBox* m_comboProfile;

public slots:
    void onComboSelectedItemChanged(int index);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    StartSessionInstantSessionsWidget* m_page;
    StartSessionPanel* m_panel;
    bool m_comboShown = false;
};
