// Asks a viewer whether to take over the presenter role (and, when the request says so, to let
// the requester control the keyboard and mouse). Run modally by the controller's handler of the
// request; exec() gives 1 for Yes, 0 for No or when the request was withdrawn (done(0)).
// "Back Monitor" shows the application selection inside the dialog and hides it again. GUI
// thread.
#pragma once

#include <QDialog>

class IPanelWidget;
class Panel;
class QLabel;
class QPushButton;

class BecomePresenterRequestDialog : public QDialog {
    Q_OBJECT
public:
    explicit BecomePresenterRequestDialog(bool remoteControlRequested);

    // The application-selection widget inside changed its height.
    void panelHeightChanged(int oldHeight, int newHeight);

    QLabel* m_lblQuestion;
    QPushButton* m_btnNo;
    QPushButton* m_btnYes;
    QLabel* label_2;
    QPushButton* m_btnApplicationSelection;
    QWidget* m_widgetApplicationSelection;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void onBtnOk();
    void onBtnCancel();
    void onBtnApplicationSelection();

private:
    void retranslate();
    void placeAndFocus();
    void showApplicationSelection();

    Panel* m_applicationSelectionPanel = nullptr;
    IPanelWidget* m_applicationSelectionWidget = nullptr;
    bool m_applicationSelectionShown = false;
    int m_heightWithSelection = 0;
    int m_heightBeforeSelection = 0;
    bool m_remoteControlRequested;
};
