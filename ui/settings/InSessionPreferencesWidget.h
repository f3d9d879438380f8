// What both in-session settings widgets offer of the local preferences: the language, panel on
// top, help balloons and connection log. The language and the two switches apply to the running
// program only; nothing but the balloon switch is written to the settings file (the idle
// settings panel is where the others are stored). GUI thread only.
#pragma once

#include "ui/mainwindow/IPanelWidget.h"

class Panel;
class PanelTitle;
class QCheckBox;
class QCustomComboBox;
class QGroupBox;
class QLabel;
class QListWidgetItem;

class InSessionPreferencesWidget : public IPanelWidget {
    Q_OBJECT
public:
    explicit InSessionPreferencesWidget(QWidget* parent) : IPanelWidget(parent) {}

    int languageRow() const { return m_languageRow; }
    // Shows that row of the controller's language list; a row outside it is ignored.
    void selectLanguage(int row);

public slots:
    void onBtnClose();
    void onChkPanelAlwaysOnTop(bool isOnTop);
    void onChkShowBalloons(bool checked);
    void onChkCreateConnLog(bool doLog);
    void onMenuLanguage(int index);
    void onComboLanguageItemClicked(QListWidgetItem* item);

protected:
    // The controls the subclass's form made.
    struct Controls {
        PanelTitle* title;
        QGroupBox* language;
        QGroupBox* configuration;
        QCustomComboBox* languages;
        QCheckBox* onTop;
        QCheckBox* balloons;
        QCheckBox* connectionLog;
        QLabel* version;
    };
    // Hands the title bar to the panel, fills the language list and connects it and the title's
    // close button.
    void setUpPreferences(Panel* panel, const Controls& controls);
    void connectPreferences();
    // The current language, the group enabled, the three boxes from the settings.
    void loadPreferences();
    // The texts of the shared controls, the version label and the title bar's text.
    void retranslatePreferences(const char* context);

private:
    Panel* m_panel = nullptr;
    Controls m_controls{};
    int m_languageRow = 0;
};
