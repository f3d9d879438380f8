// The widget of the idle settings panel: language, presenter scale, panel on top, help balloons,
// connection log, pause text, recording folder, web proxy and the manual update check. Every
// value is stored when it changes (a pick, a toggle, a click) or, for the text fields, when the
// field loses the focus; there is no save step. GUI thread only.
#pragma once

#include "ui/mainwindow/IPanelWidget.h"

class PanelTitle;
class QCheckBox;
class QCustomComboBox;
class QCustomLineEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidgetItem;
class QPushButton;
class QTabWidget;
class SettingsPanel;

namespace Ui {

// The form at its design size (250x590); the widget's layout step tightens it.
class SettingsWidget {
public:
    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);

    PanelTitle* m_frTitle;
    QTabWidget* m_tabWidget;
    QWidget* tabPreferences;
    QGroupBox* m_grpLanguage;
    QCustomComboBox* m_comboLanguage;
    QGroupBox* m_grpConfiguration;
    QCheckBox* m_chkDisableAero;
    QCheckBox* m_chkPanelAlwaysOnTop;
    QCheckBox* m_chkAutoStart;
    QCheckBox* m_chkShowBalloons;
    QCheckBox* m_chkCreateConnLog;
    QGroupBox* m_grpZoomPercent;
    QCustomComboBox* m_comboZoomPercent;
    QGroupBox* m_grpPauseText;
    QCustomLineEdit* m_editPauseText;
    QGroupBox* m_grpRecLocation;
    QLineEdit* m_editRecLocation;
    QPushButton* m_btnBrowseRecLocation;
    QGroupBox* m_grpProxyInf;
    QLabel* m_lblProxyAddr;
    QLineEdit* m_editProxyAddr;
    QLabel* m_lblProxyPort;
    QLineEdit* m_editProxyPort;
    QLabel* m_lblProxyType;
    QCustomComboBox* m_comboProxyType;
    QPushButton* m_btnCheckForUpdates;
    QFrame* m_line;
    QLabel* m_lblVersion;
};

} // namespace Ui

class SettingsWidget : public IPanelWidget, public Ui::SettingsWidget {
    Q_OBJECT
public:
    // The highest port the proxy field takes: ports are 16-bit.
    static constexpr int MAX_PROXY_PORT = 65535;

    SettingsWidget(SettingsPanel* panel, QWidget* parent);

    // Every control from the settings; the balloon keys are left alone.
    void loadValues();
    // The controller's call when an update check has ended.
    void enableCheckForUpdates();
    void retranslate();

    int zoomValue() const { return m_zoomValue; }
    int languageRow() const { return m_languageRow; }

public slots:
    void onBtnClose();
    void onBtnSave();
    void onBtnBrowse();
    void onBtnCheckForUpdates();
    void onChkDisableAeroEffect(bool checked);
    void setPanelAlwaysOnTop(bool isOnTop);
    void setAutoStart(bool checked);
    void onChkShowBalloonsClicked(bool checked);
    void createConnectionLog(bool doLog);
    void onMenuLanguage(int index);
    void onComboLanguageItemClicked(QListWidgetItem* item);
    void onComboZoomPercentItemClicked(QListWidgetItem* item);
    void onComboProxyTypeItemClicked(QListWidgetItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layoutStep();
    void storeField(QObject* field);
    void selectZoom(int percent);

    SettingsPanel* m_panel;
    int m_zoomRow = 9;
    int m_zoomValue = 100;
    int m_languageRow = 0;
};
