// A form asking whether to open a link the presenter sent; its buttons are connected to nothing
// and nothing in the program opens it (the URL-push dialogs handle links). GUI thread.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class UrlReceivedNotificationDialog : public QDialog {
    Q_OBJECT
public:
    explicit UrlReceivedNotificationDialog(QWidget* parent);

    QLabel* m_lblTitle;
    QLabel* m_lblLink;
    QPushButton* m_btnYes;
    QPushButton* m_btnNo;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
};
