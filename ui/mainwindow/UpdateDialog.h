// The download of an update package, with its progress; nothing in the program opens it (the
// update check sends the user to the update address instead). GUI thread.
//
// The constructor shows the dialog and starts its own download thread, which gets a copy of the
// record. The thread reaches the dialog only through queued signals. Cancel, the close of the
// window, a failure: the thread is stopped and waited for, then the application quits when the
// record's quit flag (UpdateInfo::mandatory) is set, else the dialog closes. A completed download
// quits the application so that the package can be installed.
#pragma once

#include "config/AutoUpdate.h"
#include "config/DownloadUpdatesThread.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The dialog's form; texts in the context "UpdateDialogClass".
struct UpdateDialogClass {
    QLabel* lblUpdateTitle;
    QProgressBar* progressUpdate;
    QPushButton* btnCancel;
    QLabel* lblUpdateProgress;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    // Test hook: where the package goes instead of the program's data directory; before construction.
    static void setDownloadDirectoryForTests(const QString& directory);

    UpdateDialog(QWidget* parent, const UpdateInfo* record);
    ~UpdateDialog() override;

    UpdateDialogClass ui;
    DownloadUpdatesThread& thread() { return m_thread; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void onBtnCancelClicked();
    void onProgressUpdateValueChanged(int value);
    void onDownloadCompleted(QString file);
    void onDownloadFailed();
    void onUpdateProgressRange(int maximum);
    void onUpdateProgress(int value);

private:
    void finish();

    DownloadUpdatesThread m_thread;
    bool m_quit;
    bool m_finishing = false;
};
