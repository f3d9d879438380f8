// The presenter's form for pushing an address to one participant or to all who may receive one
// (can_url_push). Built over the participants view and run modally. GUI thread.
#pragma once

#include <QDialog>

class Dlv;
class QComboBox;
class QCustomLineEdit;
class QLabel;
class QPushButton;

class PushUrlDialog : public QDialog {
    Q_OBJECT
public:
    PushUrlDialog(QWidget* parent, Dlv* controller);

    // Offers "All" only on the presenter's own row while this client presents; else that one
    // participant, fixed.
    void setRecipient(int participantId);

    QCustomLineEdit* m_leditUrl;
    QLabel* m_lblTo;
    QComboBox* m_cmbParticipants;
    QPushButton* m_btnSend;

public slots:
    void onBtnSend();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    Dlv* m_controller;
    int m_recipient = 0;
};
