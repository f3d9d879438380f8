// Page 6 of the start panel: the viewing direction of a profile that asks at the start (Show,
// View, View && Control). It keeps the key, password and name of the start it completes; OK
// creates the session in the chosen direction. The choice stays between starts. GUI thread only.
#pragma once

#include "ui/settings/StartSessionPageWidget.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class StartSessionViewingDirectionWidget : public StartSessionPageWidget {
    Q_OBJECT
public:
    StartSessionViewingDirectionWidget(StartSessionPanel* panel, Dlv* controller, QWidget* parent);

    void setSessionParameters(const QString& key, const QString& password, const QString& name);
    void sessionParameters(QString& key, QString& password, QString& name) const;

    QLabel* m_lblViewingDirection;
    QGroupBox* m_groupBox;
    QRadioButton* m_rbShow;
    QRadioButton* m_rbView;
    QRadioButton* m_rbViewAndControl;
    QPushButton* m_btnOK;

public slots:
    void onBtnOkClicked();
    void onBtnCloseClicked();

protected:
    void retranslate() override;

private:
    QString m_key;
    QString m_password;
    QString m_name;
};
