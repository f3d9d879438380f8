// A panel widget's help balloon: a frameless speech bubble beside the main window whose pointer
// aims at the middle of the owner's left edge (its right edge when the screen leaves no room on
// the left), with an information icon, the help text, a close button and the check box
// "Show this balloon help tip.". Unticking the box stores the owner's BALLOON_TOOLTIPS key as
// false, so the balloon never shows again; SHOW_HELP_BALLOONS off keeps every balloon hidden.
//
// The owner creates it with itself as owner and parent, keeps it, and deletes and re-creates it
// when the text changes. It starts hidden; the main window offers it when it inserts the owner's
// widget and moves it along when the window moves. The settings store is the controller's, set
// with setSettingsStore; without one no balloon shows. GUI thread only.
#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

class ConfigurationManager;
class IPanelWidget;
class QCheckBox;
class QLabel;
class QPushButton;

class BalloonTooltip : public QWidget {
    Q_OBJECT
public:
    BalloonTooltip(const QString& text, IPanelWidget* owner, QWidget* parent);
    // Hides first, so that the shown list never keeps a deleted balloon.
    ~BalloonTooltip() override;

    // The store the balloons read and write their switches through, or none.
    static void setSettingsStore(ConfigurationManager* store);

    // Places and shows the balloon when shouldShow allows it; while a modal dialog shows, only
    // once that has gone.
    void showBalloon();
    // False for an owner without key, with SHOW_HELP_BALLOONS off or without a store; else the
    // owner's BALLOON_TOOLTIPS key (default true), which the check box then shows.
    bool shouldShow();
    // Position, pointer side and outline from the owner's place now; moves and repaints.
    void reposition();

    // What the last placement built.
    bool pointerOnLeft() const { return m_pointerOnLeft; }
    int pointerLine() const { return m_pointerLine; }
    const QList<QPoint>& outline() const { return m_outline; }

public slots:
    void onChkbShowClicked(bool checked);
    void onBtnCloseClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildOutline();
    void layoutChildren();
    void updateMask();

    IPanelWidget* m_owner;
    QLabel* m_lblIcon;
    QLabel* m_lblText;
    QPushButton* m_btnClose;
    QCheckBox* m_chkbShow;
    int m_height = 0;
    bool m_pointerOnLeft = false;
    int m_pointerLine = 0;
    QList<QPoint> m_outline;
};
