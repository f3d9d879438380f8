// Asks the presenter whether a participant may take keyboard and mouse control. Run modally by
// the controller's handler of the request; exec() gives 1 for "Yes, give remote control", 0 for
// Cancel or when the request was withdrawn (done(0)). A translation too wide for the buttons
// widens them and the dialog when shown. GUI thread.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

class QLabel;
class QPushButton;

class RemoteControlRequestDialog : public QDialog {
    Q_OBJECT
public:
    RemoteControlRequestDialog(const QString& participantName, QWidget* parent);

    QPushButton* m_buttonYes;
    QPushButton* m_buttonCancel;
    QLabel* m_labelAdditionalText;
    QLabel* m_labelMainText;
    QLabel* m_lblImageDLV;
    QLabel* m_lblParticipant;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void onButtonYes();
    void onButtonCancel();

private:
    void retranslate();
    void adjustButtonWidths();

    int m_width;
    int m_yesWidth;
    int m_cancelWidth;
    int m_additionalTextWidth;
    QPoint m_cancelPosition;
    QString m_participantName;
};
