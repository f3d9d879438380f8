// The application-selection panel's form (250 x 433 as designed; built down to the title bar and
// the preview): a curtain listener that turns every outgoing frame into a 230-pixel-wide preview
// with the pause sign over it while the session is paused. The window list, Show All, Hide All,
// the colour button and the monitor boxes stay hidden.
//
// Threads: showPreview and the other listener operations come from the curtain manager under its
// lock, on the GUI thread or on the presenter's screen channel thread. showPreview scales on the
// caller's thread into its own buffer and posts controller event 117 with the picture (at most
// one waiting); every other notification is carried out later on the GUI thread, in the order the
// manager sent them. Everything else: GUI thread.
#pragma once

#include "screenshare/CurtainManager.h"
#include "ui/mainwindow/IPanelWidget.h"
#include "ui/mainwindow/PreviewPicture.h"

#include <QPixmap>
#include <QSignalMapper>

#include <functional>

class ApplicationSelectionPanel;
class PanelTitle;
class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class ApplicationSelectionWidget : public IPanelWidget, public CurtainManager::EventListener {
    Q_OBJECT
public:
    static constexpr int FORM_WIDTH = 250;
    static constexpr int TITLE_HEIGHT = 23;
    static constexpr int PREVIEW_WIDTH = 230;

    ApplicationSelectionWidget(ApplicationSelectionPanel* panel, QWidget* parent);
    ~ApplicationSelectionWidget() override;

    QString balloonKey() const override;
    QString balloonText() const override;
    BalloonTooltip* balloon() const override { return nullptr; }

    // The target of a frame of width x height: the preview width and the height of that aspect,
    // truncated.
    static QSize fitPreviewRect(int width, int height);

    // Event 117's handler: shows the posted picture and lets the next one be posted.
    void updatePreview(const QPixmap& pixmap);
    void paintPauseSign();
    // A child of parent, with or without its title bar (the become-presenter dialog borrows it
    // without).
    void attachTo(QWidget* parent, bool showTitle);
    int previewHeight() const { return m_previewHeight; }
    bool isPausePainted() const { return m_pausePainted; }
    bool isPreviewPending() const { return m_preview.isPending(); }

    // CurtainManager::EventListener.
    bool isActive() override { return m_listening; }
    void entryAdded(int id, const QString& name, const QString& description, const QIcon& icon, bool visible,
                    bool available) override;
    void entryRemoved(int index) override;
    void entryChanged(int index, const QString& name, const QString& description, const QIcon& icon) override;
    void entryVisibilityChanged(int index, bool visible) override;
    void setListEnabled(bool enabled) override;
    void clearEntries() override;
    void showPreview(const VideoFrame& frame) override;
    void setCurtainColor(int rgb) override;

    // The form's children, for the panel's owners and tests.
    QLabel* previewLabel() const { return m_grPreview; }
    QTreeWidget* applicationList() const { return m_treeApplications; }
    QPushButton* colorButton() const { return m_btnColor; }
    PanelTitle* titleBar() const { return m_frTitle; }

public slots:
    void onBtnClose();
    void onBtnShowAll();
    void onBtnHideAll();
    void onBtnColor();
    void OnListCheckBoxChecked(QTreeWidgetItem* item, int column);
    void onScreenCountChanged() {}

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layoutMonitorButtons();
    void retranslateUi();
    void moveMonitorButtons(int dy);
    // Height changes go to the main window, or to the become-presenter dialog holding the widget.
    void reportHeightChange(int oldHeight);
    // Notifications touch the list only on the GUI thread.
    void onGuiThread(std::function<void()> work);
    void colorButtonWith(int rgb);

    ApplicationSelectionPanel* m_panel;
    QWidget* m_createdUnder;
    PreviewPicture m_preview;
    int m_previewHeight = 0;
    int m_margin = 0;
    int m_fullHeight = 0;
    bool m_listening = false;
    bool m_building = true;
    bool m_pausePainted = false;
    QSignalMapper m_monitorMapper;

    PanelTitle* m_frTitle;
    QTreeWidget* m_treeApplications;
    QPushButton* m_btnShowAll;
    QPushButton* m_btnHideAll;
    QPushButton* m_btnColor;
    QLabel* m_grPreview;
    QCheckBox* m_monitors[4];
};
