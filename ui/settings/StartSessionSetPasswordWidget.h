// Page 2 of the start panel: the session password of a profile that asks for one. OK (or Return
// or Enter) starts the session with the typed password, which leaves the field at once.
// GUI thread only.
#pragma once

#include "ui/settings/StartSessionPageWidget.h"

class QCustomLineEdit;
class QLabel;
class QPushButton;

class StartSessionSetPasswordWidget : public StartSessionPageWidget {
    Q_OBJECT
public:
    StartSessionSetPasswordWidget(StartSessionPanel* panel, Dlv* controller, QWidget* parent);

    QLabel* m_lblPassword;
    QCustomLineEdit* m_editPassword;
    QPushButton* m_btnOk;

public slots:
    void onBtnOk();
    void onBtnClose();

protected:
    void retranslate() override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
