// The form in which the user creates or changes a reservation. Created once by the scheduler's
// list, kept, and started with startNew or startEdit; Save hands the record to the list (a copy
// for an update, so a refused update leaves the row as it was). GUI thread only.
#pragma once

#include "config/ReservationData.h"

#include <QDate>
#include <QTime>
#include <QWidget>

#include <functional>

class ConfigurationManager;
class ISchedulerList;
class QCheckBox;
class QComboBox;
class QDateEdit;
class PanelTitle;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QTimeEdit;

class ScheduledSessionEdit : public QWidget {
    Q_OBJECT
public:
    static constexpr int DURATION_COUNT = 17;
    static const int DURATION_MINUTES[DURATION_COUNT];
    static constexpr int MIN_ZONE = -12;
    static constexpr int MAX_ZONE = 13;

    ScheduledSessionEdit(ConfigurationManager& config, ISchedulerList* list, QWidget* parent = nullptr);

    // The record stays the list's; startNew fills it in place on Save, startEdit never writes it.
    void startNew(ReservationData* record);
    void startEdit(ReservationData* record);
    bool isEditing() const { return m_editing; }
    // The editor's own title bar, which stands for the panel's while the editor is shown; its
    // close button discards the form.
    PanelTitle* titleBar() const { return m_frTitle; }

    // Test hook: the computer's local time and whole-hour offset from GMT.
    void setClock(std::function<QDateTime()> now, std::function<int()> gmtOffsetHours);

    QLineEdit* m_Topic;
    QDateEdit* m_Date;
    QTimeEdit* m_Time;
    QComboBox* m_TimeZone;
    QComboBox* m_ExpectedDuration;
    QComboBox* m_RecurrencePattern;
    QLineEdit* m_Name;
    QLineEdit* m_SessionPassword;
    QCheckBox* m_IncludeConferenceCallInformation;
    QRadioButton* m_UseDlvConferenceCallService;
    QRadioButton* m_UseOwnConferenceCallService;
    QTextEdit* m_OwnConferenceCallInformation;
    QPushButton* m_SetAsDefault;
    QPushButton* m_LoadDefault;
    QPushButton* m_Reset;
    QCheckBox* m_RemindMe;
    QLineEdit* m_EmailAddress;
    QPushButton* m_Save;
    QPushButton* m_Cancel;

public slots:
    void saveChangesAndClose();
    void discardChangesAndClose();
    void enableEmailReminder(bool isEnabled);
    void includeCallInfoAndEnableCallInfoSection(bool isCallInfoIncluded);
    void disableExtCallInfoAndEnableCallInfoSection();
    void enableExtCallInfoAndEnableCallInfoSection();
    void onBtnResetCallInfo();
    void onBtnSetAsDefaultCallInfo();
    void onBtnLoadDefaultCallInfo();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildForm();
    void retranslate();
    void resetForm();
    void loadFromRecord();
    void fillForm();
    void readForm();
    void setUseCustomCallInfo(bool on);
    void updateCallInfoSection();
    bool loadDefaultCallInfo();
    void saveDefaultCallInfo(const QString& text);
    void fillInto(ReservationData& record) const;

    ConfigurationManager& m_config;
    ISchedulerList* m_list;
    ReservationData* m_record = nullptr;
    bool m_editing = false;
    std::function<QDateTime()> m_now;
    std::function<int()> m_gmtOffsetHours;

    PanelTitle* m_frTitle;
    QLabel* m_lblTopic;
    QLabel* m_lblDuration;
    QLabel* m_lblRecurrence;
    QLabel* m_lblYourName;
    QLabel* m_lblSessionPassword;
    QLabel* m_lblEmailAddress;

    // The working copy of the form.
    bool m_includeCallInfo = false;
    int m_durationIndex = 2;
    QDate m_date;
    QTime m_time;
    QString m_callInfo;
    QString m_organizer;
    QString m_password;
    QString m_topic;
    int m_profile = 0;
    int m_recurrenceIndex = 0;
    int m_zone = 0;
    bool m_customCallInfo = false;
    bool m_remindMe = false;
    QString m_remindEmail;
};
