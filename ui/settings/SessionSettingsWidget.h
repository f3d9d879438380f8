// The presenter's in-session settings: picture quality, instant screen build-up, presenter
// scale, the local preferences, and on the Features page which features the presenter and the
// viewers may use. A feature switch changes the controller's session settings and sends them
// (sub-type 22) to every other participant; nothing else here sends or stores anything.
// GUI thread only.
#pragma once

#include "ui/settings/InSessionPreferencesWidget.h"

class PictureQualitySlider;
class QCheckBox;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class SessionSettings;
class SessionSettingsPanel;

namespace Ui {

class SessionSettingsWidget {
public:
    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);

    PanelTitle* m_frTitle;
    QTabWidget* m_tabWidget;
    QWidget* m_tabPreferences;
    QWidget* m_tabFeatures;
    QGroupBox* m_grpLanguage;
    QCustomComboBox* m_comboLanguage;
    QGroupBox* m_grpQuality;
    PictureQualitySlider* m_sliderQuality;
    QLabel* m_lblHSpeed;
    QLabel* m_lblHQuality;
    QGroupBox* m_grpConfiguration;
    QCheckBox* m_chkPanelAlwaysOnTop;
    QCheckBox* m_chkInstantScreen;
    QCheckBox* m_chkShowBalloons;
    QCheckBox* m_chkCreateConnLog;
    QGroupBox* m_grpZoomPercent;
    QCustomComboBox* m_comboZoomPercent;
    QPushButton* m_btnZoomPercent;
    QLabel* m_lblVersion;
};

} // namespace Ui

class SessionSettingsWidget : public InSessionPreferencesWidget, public Ui::SessionSettingsWidget {
    Q_OBJECT
public:
    // The ten feature switches, in the order of their groups.
    enum Feature {
        PresenterFileTransfer,
        PresenterWhiteboard,
        PresenterRecording,
        PresenterNotifications,
        PresenterChat,
        ViewerFileTransfer,
        ViewerParticipantList,
        ViewerRecording,
        ViewerNotifications,
        ViewerPointer,
        FEATURE_COUNT
    };

    SessionSettingsWidget(SessionSettingsPanel* panel, QWidget* parent);

    // When the controller's session-settings-changed flag is set: clears it, loads the values and
    // builds the Features page again.
    void refresh();
    void loadSettings();
    // The group boxes and feature boxes that the session's user features call for.
    void buildFeatures();
    void onFeatureChanged();
    void sendSessionSettings();
    void onSessionStarted() {}

    QCheckBox* featureBox(Feature feature) const { return m_features[feature]; }
    QGroupBox* presenterGroup() const { return m_presenterGroup; }
    QGroupBox* viewerGroup() const { return m_viewerGroup; }
    int selectedScaleRow() const { return m_scaleRow; }
    int selectedScale() const { return m_scalePercent; }
    void selectScale(int percent);

public slots:
    void onSliderQualityValueChanged(int value);
    void onInstantScreen(bool isEnabled);
    void onChkPresenterFileTransfer(bool isAllowed);
    void onChkPresenterWhiteboard(bool isAllowed);
    void onChkPresenterRecording(bool isAllowed);
    void onChkPresenterNotifications(bool isAllowed);
    void onChkPresenterChat(bool isAllowed);
    void onChkViewerFileTransfer(bool isAllowed);
    void onChkViewerParticipantList(bool isAllowed);
    void onChkViewerRecording(bool isAllowed);
    void onChkViewerNotifications(bool isAllowed);
    void onChkViewerPointer(bool isAllowed);
    void onComboZoomPercentItemClicked(QListWidgetItem* item);
    void onBtnZoomPercent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void compactLayout();
    void retranslate();
    void switchFeature(Feature feature, bool isAllowed);
    // Builds, shrinks or removes one group; returns it (null when it is not due).
    QGroupBox* buildGroup(QGroupBox*& group, QVBoxLayout*& layout, const char* title, int first, int last,
                          bool due);
    void connectFeatures();

    SessionSettingsPanel* m_panel;
    QCheckBox* m_features[FEATURE_COUNT] = {};
    bool m_connected[FEATURE_COUNT] = {};
    QGroupBox* m_presenterGroup = nullptr;
    QGroupBox* m_viewerGroup = nullptr;
    QVBoxLayout* m_presenterLayout = nullptr;
    QVBoxLayout* m_viewerLayout = nullptr;
    QVBoxLayout* m_featuresLayout = nullptr;
    int m_scaleRow = 9;
    int m_scalePercent = 100;
    bool m_firstShow = true;
};
