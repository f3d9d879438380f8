// Tells that the session has ended, with a link to the organizer software's download page.
// Run modally over the main window by the controller's clearSession; the result is not used.
// GUI thread.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class SessionEndNotificationDialog : public QDialog {
    Q_OBJECT
public:
    explicit SessionEndNotificationDialog(QWidget* parent);

    // The address shown without its scheme (http:// or https://).
    static QString linkTitle(const QString& address);
    static QString downloadAddress();

    QLabel* m_lblTrialOffer;
    QLabel* m_lnkTrial;
    QPushButton* m_btnOk;
    QLabel* label;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void onBtnOk();

private:
    void retranslate();

    int m_width;
    int m_height;
};
