// The profile manager's widget: the account's profiles in a list (list mode,
// 260 pixels high) or the editor of one profile (edit mode, 535 pixels). Save
// and Delete go to the web service through the settings store (requests 11 and
// 12); the store's reply handlers report the outcome and refill the list
// (reloadProfiles). Which profile is the default and which is selected lives
// only in the settings file. GUI thread only.
//
// The Features page is built per editing from the account's features: a box
// exists only for a feature the account has. Saving writes every box that
// exists; a feature without its box keeps the profile's stored value, so an
// editing under a smaller account changes nothing it cannot show. The
// application group is never shown, but its boxes carry the profile's five
// flags through an edit.
#pragma once

#include "ui/mainwindow/IPanelWidget.h"

#include <QPoint>

class BalloonTooltip;
class Panel;
class PanelTitle;
class PictureQualitySlider;
class Profile;
class QButtonGroup;
class QCheckBox;
class QCustomLineEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

class ProfileManagerWidget : public IPanelWidget {
    Q_OBJECT
public:
    static constexpr int LIST_MODE_HEIGHT = 260;
    static constexpr int EDIT_MODE_HEIGHT = 535;
    // Item data of a row beside its id (Qt::UserRole).
    static constexpr int StandardRole = Qt::UserRole + 1;

    ProfileManagerWidget(Panel* panel, QWidget* parent);

    void reloadProfiles();
    void showListMode();
    void showEditMode();
    bool isListMode() const { return m_listMode; }
    // The first row with that id becomes current; none matching leaves the
    // current row.
    void selectProfileRow(int id);
    void colorRows();

    QString balloonKey() const override;
    QString balloonText() const override;

    // The Features page's groups and boxes; null while absent.
    QGroupBox* presenterGroup() const { return m_presenter.group; }
    QGroupBox* viewerGroup() const { return m_viewer.group; }
    QGroupBox* directionGroup() const { return m_direction.group; }
    QCheckBox* presenterBox(int flag) const { return m_presenter.boxes[flag]; }
    QCheckBox* viewerBox(int flag) const { return m_viewer.boxes[flag]; }
    QRadioButton* directionButton(int direction) const { return m_direction.buttons[direction]; }

    // The form.
    PanelTitle* m_frTitle;
    QFrame* m_frameProfileList;
    QListWidget* m_Profiles;
    QToolButton* m_New;
    QToolButton* m_Delete;
    QToolButton* m_makeDefault;
    QToolButton* m_Edit;
    QFrame* m_frameProfileEdit;
    QLabel* m_lblProfileName;
    QCustomLineEdit* m_lineEditProfileName;
    QTabWidget* m_tabWidget;
    QWidget* m_tabPreferences;
    QWidget* m_tabFeatures;
    QPushButton* m_Save;
    QPushButton* m_Cancel;
    QGroupBox* m_grpQuality;
    QLabel* m_lblHSpeed;
    PictureQualitySlider* m_sliderQuality;
    QLabel* m_lblHQuality;
    QGroupBox* m_grpApplication;
    QCheckBox* m_chkNewApps;
    QCheckBox* m_chkDesktop;
    QCheckBox* m_chkTaskbar;
    QCheckBox* m_chkWallpaper;
    QCheckBox* m_chkDLV;
    QGroupBox* m_grpConfiguration;
    QCheckBox* m_chkInsScrBuildup;
    QCheckBox* m_chkSetSesPass;
    QCheckBox* m_chkAutoStartRec;

public slots:
    void onBtnCreateProfile();
    void onBtnDeleteProfile();
    void onBtnClose();
    void onBtnSaveProfile();
    void onBtnCancelProfileEdit();
    void onBtnMakeDefault();
    void onItemClicked(QListWidgetItem* item);
    void onBtnEditProfile(bool createMode);
    void onBtnEditProfile();
    void onProfileNameChanged(QString text);
    void onItemSelectionChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    // A group of the Features page with its boxes (check boxes, or the radio
    // buttons of the viewing direction); every member null while the group is
    // absent.
    struct FeatureGroup {
        QGroupBox* group = nullptr;
        QVBoxLayout* layout = nullptr;
        QCheckBox* boxes[5] = {};
        QRadioButton* buttons[4] = {};
        QButtonGroup* buttonGroup = nullptr;
    };

    void buildForm();
    void retranslate();
    void rebuildBalloon();
    void hideApplicationGroup();
    // A null profile gives every option its default.
    void loadEditor(const Profile* profile);
    void buildFeatures(const Profile* profile);
    void buildCheckGroup(FeatureGroup& group, const char* title, const bool due[5], const char* const texts[5],
                         const bool values[5]);
    void buildDirectionGroup(bool due, int direction);
    void dropGroup(FeatureGroup& group);
    QGroupBox* makeGroup(FeatureGroup& group, const char* title);
    void storeEditor(Profile* profile);
    void setModeHeight(int height);

    Panel* m_panel;
    bool m_listMode = true;
    int m_listFrameY = 0;
    int m_editFrameY = 0;
    int m_listModeHeight = LIST_MODE_HEIGHT;
    int m_editModeHeight = EDIT_MODE_HEIGHT;
    QPoint m_applicationPos;
    QPoint m_configurationPos;
    FeatureGroup m_presenter;
    FeatureGroup m_viewer;
    FeatureGroup m_direction;
    QVBoxLayout* m_featuresLayout = nullptr;
    BalloonTooltip* m_balloon = nullptr;
};
