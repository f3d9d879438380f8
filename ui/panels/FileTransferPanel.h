// The file-transfer drawer (panel 9): offered in a session whose settings allow file transfer to
// users and to the local user's role. The main window creates its widget with the panels, so that
// the widget hears every transfer from start-up. GUI thread only.
#pragma once

#include "ui/mainwindow/Panel.h"
#include "ui/panels/FileTransferWidget.h"

#include <QPointer>


class FileTransferPanel : public Panel {
    Q_OBJECT
public:
    FileTransferPanel();
    ~FileTransferPanel() override;

    PanelId panelId() const override { return FILE_TRANSFER_PANEL; }
    QString title() const override;
    QString panelName() const override { return QStringLiteral("file_transfer"); }
    bool isAllowed() const override;
    bool isEnabled() const override { return isAllowed(); }
    IPanelWidget* widget() const override;
    IPanelWidget* createWidget(QWidget* parent) override;
    void onStateChanged() override;
    void onParticipantAdded(ParticipantInfo* entry) override;
    void onParticipantRemoved(ParticipantInfo* entry) override;
    void activeIcon(QPixmap& pixmap) override;
    void icon(QPixmap& pixmap) override;

    FileTransferWidget* fileTransferWidget() const { return m_widget; }

private:
    QPointer<FileTransferWidget> m_widget;
};
