// Asked when the organizer quits: return to the session, end it for everybody, or hand the
// organizer role to a listed participant and leave. The dialog carries out the choice itself;
// exec() returns 1 after ending or leaving, 0 for Cancel or returning. GUI thread; built on the
// stack of the controller's handler with a null parent.
#pragma once

#include <QDialog>

class Dlv;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;

class OrganizerSwitchRequestDialog : public QDialog {
    Q_OBJECT
public:
    enum Action { RETURN_TO_SESSION = 0, END_FOR_ALL = 1, SWITCH_ORGANIZER = 2 };

    OrganizerSwitchRequestDialog(Dlv* controller, QWidget* parent);

    int action() const { return m_action; }

    QLabel* label;
    QLabel* label_2;
    QListWidget* m_listParticipants;
    QPushButton* m_btnCancel;
    QPushButton* m_btnOk;
    QWidget* layoutWidget;
    QRadioButton* m_radioButton1;
    QRadioButton* m_radioButton2;
    QRadioButton* m_radioButton3;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void onBtnOk();
    void onBtnCancel();
    void onRadio1();
    void onRadio2();
    void onRadio3();
    void onCurrentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void onItemSelectionChanged();
    void onItemDoubleClicked(QListWidgetItem* item);
    void retranslate();

private:
    void fillParticipantList();
    void passRoleToCurrentParticipant();
    void chooseSwitch();

    Dlv* m_controller;
    int m_action = RETURN_TO_SESSION;
};
