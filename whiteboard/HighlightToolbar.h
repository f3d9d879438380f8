// The whiteboard panel's widget: a 250x60 strip of seven buttons under the panel's title bar that
// drives the drawing layer (tool, colour, pen width, text, erasers), grants and withdraws the other
// participants' drawing right and saves the current picture. It owns its three parentless popups
// (tools bar, colour window, pen-width window); the erasers and participants menus are its
// children. GUI thread only.
//
// The participants menu is the presenter's record of who may draw: either "All users" is checked
// and no single entry is, or exactly the checked entries hold the right. Entries of participants
// without the can_multi_user_whiteboard right are listed disabled and never hold it. Grants (71)
// and withdrawals (72) go out through the layer's host at once and are not confirmed.
#pragma once

#include "ui/mainwindow/IPanelWidget.h"

#include <QColor>
#include <QPointer>
#include <QString>

#include <functional>

class ColorWindow;
class LayeredWindow;
class PanelTitle;
class ParticipantInfo;
class PenWidthWindow;
class QAction;
class QMenu;
class QPixmap;
class QPushButton;
class QSignalMapper;
class QToolBar;
class WhiteboardPanel;

class HighlightToolbar : public IPanelWidget {
    Q_OBJECT
public:
    // The save dialog and the report of a failed write; tests replace them.
    struct SaveDialogs {
        // Returns the chosen file ("" when cancelled) and the filter chosen with it.
        std::function<QString(const QString& suggested, const QString& filters, QString* chosenFilter)> askFile;
        std::function<void(const QString& path)> reportFailure;
    };

    HighlightToolbar(WhiteboardPanel* panel, LayeredWindow* layer, QWidget* parent);
    ~HighlightToolbar() override;

    // Rebuilds the participants menu from the participant list, every entry unchecked. On the
    // presenter a rebuild also withdraws the right from everyone listed, so that no viewer goes on
    // drawing while its objects are dropped.
    void updateParticipants();
    void addParticipant(ParticipantInfo* participant);
    void removeParticipant(ParticipantInfo* participant);
    QAction* allUsersAction() const;
    QMenu* participantsMenu() const { return m_participantsMenu; }
    void setParticipantsEnabled(bool enabled);
    // Whether the participant may draw by the menu's marks: its entry is enabled, and it or
    // "All users" is checked.
    bool mayDraw(int participantId) const;

    void setColor(const QColor& colour);
    void setPenWidth(int width);

    // The outline of the colour button's square for a colour.
    static QColor contrastColor(const QColor& colour);
    // The file name saved for an answer of the save dialog: with the chosen filter's suffix
    // (png when the filter names none) when the name has no suffix.
    static QString withSuffix(const QString& fileName, const QString& chosenFilter);
    // ";;PNG (*.png)..." for every image format Qt writes, in its order.
    static QString saveFilters();

    void setSaveDialogs(const SaveDialogs& dialogs) { m_saveDialogs = dialogs; }
    QString defaultSaveFolder() const { return m_defaultFolder; }

    QToolBar* toolsBar() const { return m_toolsBar; }
    ColorWindow* colorWindow() const { return m_colorWindow; }
    PenWidthWindow* penWidthWindow() const { return m_penWidthWindow; }
    QMenu* erasersMenu() const { return m_erasersMenu; }
    QSignalMapper* toolsMapper() const { return m_toolsMapper; }
    PanelTitle* titleBar() const { return m_frTitle; }

    QString balloonKey() const override { return QStringLiteral("SHOW_WHITEBOARD"); }
    QString balloonText() const override;

signals:
    void colorChanged(QColor colour);
    void penWidthChanged(int width);
    void btnCloseClicked();

public slots:
    void onUsedTool(int tool);
    void onBtnToolsClicked();
    void onBtnColorClicked();
    void onBtnWidthClicked();
    void onBtnTextClicked();
    void onBtnErasersClicked();
    void onBtnSaveClicked();
    void onBtnParticipantsClicked();
    void onToolsMapperMapped(int tool);
    void onEraseAllClicked();
    void onEraserClicked();
    void onParticipantActionTriggered(QAction* action);

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildForm();
    void retranslate();
    void setToolPicture(int tool);
    void showColor(const QColor& colour);
    void send(int subType, int participantId);
    int ownParticipantId() const;
    void popUpAt(QWidget* popup, QPushButton* button);
    static QIcon withSubmenuMark(const QPixmap& picture);

    QPushButton* m_btnTools = nullptr;
    QPushButton* m_btnColor = nullptr;
    QPushButton* m_btnStrength = nullptr;
    QPushButton* m_btnText = nullptr;
    QPushButton* m_btnEraser = nullptr;
    QPushButton* m_btnSave = nullptr;
    QPushButton* m_btnParticipants = nullptr;
    PanelTitle* m_frTitle = nullptr;
    LayeredWindow* m_layer;
    QSignalMapper* m_toolsMapper = nullptr;
    QToolBar* m_toolsBar = nullptr;
    ColorWindow* m_colorWindow = nullptr;
    PenWidthWindow* m_penWidthWindow = nullptr;
    QMenu* m_erasersMenu = nullptr;
    QMenu* m_participantsMenu = nullptr;
    QString m_defaultFolder;
    WhiteboardPanel* m_panel;
    SaveDialogs m_saveDialogs;
};
