// Tells the user who accepted the presenter role that the hand-over is running. Not modal and
// without buttons: the controller shows it, then hides and deletes it when the switch is done,
// so each switch builds a new one. GUI thread.
#pragma once

#include <QDialog>

class QLabel;
class QMovie;

class PresenterSwitchProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit PresenterSwitchProgressDialog(QWidget* parent);

    QLabel* m_lblImageLoading;
    QLabel* m_lblConnectingSession;
    QMovie* movie() const { return m_movie; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QMovie* m_movie;
};
