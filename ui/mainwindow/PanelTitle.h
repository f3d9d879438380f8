// The title bar at the top of every panel form: the title label across the whole bar, and a roll
// button and a close button at its trailing end (the right end for left-to-right titles, the
// left end for right-to-left ones). A left press on the label or a click on the roll button
// emits btnRollPanel; a click on the close button emits btnClosePanel. The form is the parent and
// sets the label's text. GUI thread only.
#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

class PanelTitle : public QFrame {
    Q_OBJECT
public:
    explicit PanelTitle(QWidget* parent);
    ~PanelTitle() override;

    QLabel* titleLabel() const { return m_label; }
    QPushButton* rollButton() const { return m_rollButton; }
    QPushButton* closeButton() const { return m_closeButton; }

    // Checked means the panel is unrolled.
    void setRollChecked(bool checked);
    // Runs on the first show and on every language change of the label.
    void layoutButtons();

signals:
    void btnRollPanel();
    void btnClosePanel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_label;
    QPushButton* m_rollButton;
    QPushButton* m_closeButton;
    bool m_layoutPending = true;
};
