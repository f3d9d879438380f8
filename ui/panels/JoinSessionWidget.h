// The join panel's form: session ID, name and the Join Session button, with a red error area
// below the button after a failed join. 170 pixels high, 210 while an error shows; the error
// stays until the form's next layout (at the latest its next show). GUI thread only.
#pragma once

#include "ui/mainwindow/IPanelWidget.h"

class DisplayNameLineEdit;
class JoinSessionPanel;
class PanelTitle;
class QLabel;
class QPushButton;
class SessionIdLineEdit;

class JoinSessionWidget : public IPanelWidget {
    Q_OBJECT
public:
    static constexpr int HEIGHT_WITHOUT_ERROR = 170;
    static constexpr int HEIGHT_WITH_ERROR = 210;

    JoinSessionWidget(JoinSessionPanel* panel, QWidget* parent);

    QString balloonKey() const override;
    QString balloonText() const override;

    // Called by the controller's join-failure handler with code 1 and the failure text.
    void showError(int code, const QString& text);
    void updateErrorArea();

    QPushButton* joinButton() const { return m_btnJoinSession; }

    PanelTitle* m_frTitle;
    QLabel* m_lblSessionId;
    SessionIdLineEdit* m_editSessionId;
    QLabel* m_lblYourName;
    DisplayNameLineEdit* m_editYourName;
    QPushButton* m_btnJoinSession;
    QLabel* m_lblErrorMessage;

public slots:
    // The Join Session button, Return and Enter.
    void onBtnJoinMeeting();
    void onSessionKeyChanged(QString text);
    void onBtnClose();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    void showErrorLabel(bool show);

    JoinSessionPanel* m_panel;
    QString m_errorText;
    int m_errorCode = 0;
    int m_fullHeight = HEIGHT_WITH_ERROR;
    // The ID's last digit moved the focus to the name: digits typed on are more of the ID's (one
    // too many, pasted from elsewhere) and are dropped, until another key, a click or the focus
    // leaving the name.
    bool m_idTypedOn = false;
};
