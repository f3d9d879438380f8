// The question after a session start that the web service refused for the account's user name
// or password: start with basic features under the built-in account instead? Built on the stack
// by the controller with the main window as parent and run with exec(): accepted is Yes;
// rejected is No, Escape or the window's close button. GUI thread.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class StartFreeAccountSessionDialog : public QDialog {
    Q_OBJECT
public:
    explicit StartFreeAccountSessionDialog(QWidget* parent);

    QLabel* m_lblMessage;
    QPushButton* m_btnYes;
    QPushButton* m_btnNo;

public slots:
    void onBtnYes();
    void onBtnNo();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
};
