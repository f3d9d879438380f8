// The viewer's in-session settings: the local preferences, the program version and the about box
// beside the info button. It sends nothing. GUI thread only.
#pragma once

#include "ui/settings/InSessionPreferencesWidget.h"

class DLVInfoDialog;
class QPushButton;
class QTabWidget;
class SettingsPanelViewer;

namespace Ui {

class SessionSettingsViewerWidget {
public:
    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);

    PanelTitle* m_frTitle;
    QTabWidget* m_tabWidget;
    QWidget* m_tabPreferences;
    QGroupBox* m_grpLanguage;
    QCustomComboBox* m_comboLanguage;
    QGroupBox* m_grpConfiguration;
    QCheckBox* m_chkPanelAlwaysOnTop;
    QCheckBox* m_chkShowBalloons;
    QCheckBox* m_chkCreateConnLog;
    QLabel* m_lblVersion;
    QPushButton* m_btnInfo;
};

} // namespace Ui

class SessionSettingsViewerWidget : public InSessionPreferencesWidget, public Ui::SessionSettingsViewerWidget {
    Q_OBJECT
public:
    SessionSettingsViewerWidget(SettingsPanelViewer* panel, QWidget* parent);
    ~SessionSettingsViewerWidget() override;

    void loadSettings();
    DLVInfoDialog* aboutBox() const { return m_infoDialog; }
    // Where the about box goes for a button at buttonTopLeft (screen coordinates): its bottom
    // right corner 4 pixels left of the button's top left, no coordinate below 1.
    static QPoint aboutBoxPosition(const QPoint& buttonTopLeft, const QSize& boxSize);

public slots:
    void onBtnInfo();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();

    SettingsPanelViewer* m_panel;
    DLVInfoDialog* m_infoDialog = nullptr;
};
