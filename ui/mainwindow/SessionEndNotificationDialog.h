// Tells that the session has ended, with a link to the organizer software's download page; a
// placeholder page (config/TextHelpers.h) is left out with the offer that leads to it, and the
// dialog is as short as its notice. Run modally over the main window by the controller's
// clearSession; the result is not used. GUI thread.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class SessionEndNotificationDialog : public QDialog {
    Q_OBJECT
public:
    // The built-in download page unless another is given.
    explicit SessionEndNotificationDialog(QWidget* parent, const QString& download = downloadAddress());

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
