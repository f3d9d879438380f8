// The remote keyboard panel's form (250x60): a title bar and three buttons whose labels follow
// the presenter's platform code. A press sends its position (0, 1, 2; Alt+F4 is 4) as a 32-bit
// big-endian code in module message 70 to the presenter. GUI thread only.
#pragma once

#include "ui/mainwindow/IPanelWidget.h"

class PanelTitle;
class QLabel;
class QPushButton;
class RemoteKeyboardPanel;

class RemoteKeyboardWidget : public IPanelWidget {
    Q_OBJECT
public:
    static constexpr int ALT_F4 = 4;

    RemoteKeyboardWidget(RemoteKeyboardPanel* panel, QWidget* parent);

    QString balloonKey() const override;
    QString balloonText() const override;
    // Only while the presenter runs Linux, where the combinations do nothing yet.
    BalloonTooltip* balloon() const override;

    // Nothing without a presenter in the participant list.
    void sendKeyCombination(int code);
    void sendAltF4() { sendKeyCombination(ALT_F4); }
    // "w", "m" and "l" have their labels ("l": disabled "n/a"); any other code disables the
    // buttons and keeps their labels.
    void updateLabels(const QString& platform);
    const QString& platform() const { return m_platform; }

    QPushButton* button(int code) const;

public slots:
    void onBtnCtrlAltDel() { sendKeyCombination(0); }
    void onBtnAltEsc() { sendKeyCombination(1); }
    void onBtnWinE() { sendKeyCombination(2); }
    void onBtnClose();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();

    RemoteKeyboardPanel* m_panel;
    QString m_platform = QStringLiteral("w");
    PanelTitle* m_frTitle;
    QPushButton* m_btnCtrlAltDel;
    QPushButton* m_btnAltEsc;
    QPushButton* m_btnWinE;
    QLabel* m_lblImgPresenter;
    QLabel* m_lblImgRemoteCtrl;
};
