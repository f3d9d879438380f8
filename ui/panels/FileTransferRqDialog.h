// Asks the user about files a participant offers: lists them with their sizes, proposes a folder,
// lets the user browse for another and offers to remember the folder for that participant. It
// only collects the answer; the file-transfer widget accepts or declines the offer. GUI thread.
//
// Offered names are the peer's word: only their last component is shown, checked and used, "."
// and ".." (and names whose place in the folder is a link or no regular file) are refused, and
// bidirectional controls are shown as visible codes so that a name cannot pose as another.
#pragma once

#include "session/FileRequestInfo.h"

#include "base/Array.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QCustomLineEdit;
class QLabel;
class QMessageBox;
class QPushButton;
class QTreeWidget;

class FileTransferRqDialog : public QDialog {
    Q_OBJECT
public:
    explicit FileTransferRqDialog(QWidget* parent);

    void setRequest(int senderId, const Array<FileRequestInfo>& files);
    void setLocation(const QString& directory);
    // The folder in the location box (own separators).
    QString location() const;
    bool alwaysApply() const;
    // Whether the user agreed, on accepting, that the files replace those of their names.
    bool replaceAgreed() const { return m_replaceAgreed; }

    // The name a file is saved under: the offered name's last component, leading dots made "_";
    // empty for "." and "..".
    static QString savedName(const QString& offeredName);
    // Whether the file may be written at all: a usable name whose place in folder is free or a
    // regular file (a link there could lead outside the folder).
    static bool isAcceptable(const QString& folder, const FileRequestInfo& file);
    // The name with bidirectional and invisible format controls replaced by "<U+XXXX>".
    static QString visibleName(const QString& name);
    // True when an acceptable offered file would replace one already in folder.
    static bool replacesAny(const QString& folder, const Array<FileRequestInfo>& files);
    // The one replace question; true when the user answers Yes.
    static bool confirmReplace(QWidget* parent);
    // The same question as a box the caller shows and deletes (Yes is its default button).
    static QMessageBox* replaceQuestion(QWidget* parent);

public slots:
    void onBtnBrowse();
    void onAccept();
    void onReject();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void showInfo();

    QString m_location;
    Array<FileRequestInfo> m_offer;
    QString m_senderName;
    bool m_replaceAgreed = false;
    // Where a press that closed the offered folders went; its release follows it there.
    QPointer<QWidget> m_pressedThrough;
    QLabel* m_lblInfo;
    QTreeWidget* m_treeFiles;
    QCustomLineEdit* m_editLocation;
    QPushButton* m_btnBrowse;
    QCheckBox* m_chkAlwaysApply;
    QPushButton* m_btnAccept;
    QPushButton* m_btnDecline;
};
