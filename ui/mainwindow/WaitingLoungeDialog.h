// The window of a participant who joined a scheduled session before the organizer started it:
// the organizer's picture, the session's topic, organizer, start, duration and ID, and the
// conference-call information when the session has it. The controller keeps one for the whole
// run, fills it from each session description (controller event 22) and hides it when the join
// succeeds or is cancelled; closing it gives up waiting.
//
// The picture comes from the description's "wl_url" and is cached in the program directory as
// "wl_<name>.bin", listed in "wlurls.txt" (one "name address" line per picture). GUI thread only.
#pragma once

#include "base/XMLItem.h"

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>

class QCustomTextEdit;
class QFrame;
class QLabel;

class WaitingLoungeDialog : public QDialog {
public:
    // directory: where the picture cache lives; empty takes the program directory.
    explicit WaitingLoungeDialog(QWidget* parent, const QString& directory = QString());

    // Null or empty text changes nothing; otherwise replaces the stored description.
    void parseSessionXml(const char* text);
    void setSessionInfo();
    void updateLoungePicture();
    void updateSessionTexts();
    // The cached picture of the current description; null without a picture address.
    QString loungePicturePath();
    // The download manager, when a lounge download has finished: where its bytes belong (downloads
    // finish in the order asked), empty when none was asked. showDownloadedPicture then shows it
    // only when it is still the current description's picture.
    QString takeDownloadPath();
    void showDownloadedPicture();
    void downloadFailed();
    void setCallInfoVisible(bool visible);

    static QString durationText(int minutes);
    static QString sessionIdText(const QString& key);
    // "yyyyMMddHHmmss" in UTC to the local "yyyy-MM-dd HH:mm " by the zone's rules for that date.
    static QString startText(const QString& utc, const QTimeZone& zone = QTimeZone::systemTimeZone());
    // The name a picture address is cached under: the part after its last "/" up to its last ".",
    // when that is a plain file name; otherwise one derived from the whole address.
    static QString pictureName(const QString& address);
    static QSize fitSize(const QSize& picture, const QSize& label);
    QPixmap fitPicture(const QPixmap& picture) const;

    // Test hook: how a download is asked for (by default the web-service thread, tag 0).
    void setDownloaderForTests(std::function<void(const QString&)> download) { m_download = std::move(download); }
    bool isPicturePending() const { return m_picturePending; }
    const QPixmap& picture() const { return m_picture; }
    const QString& listPath() const { return m_listPath; }
    QLabel* label(const char* name) const;
    QCustomTextEdit* callInfoEdit() const { return m_editCallInfo; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    void checkPictureCache(const QString& address);
    QString picturePathFor(const QString& address) const;
    void requestDownload(const QString& address);
    QString text(const char* element) const;

    QPixmap m_picture;
    XMLItem m_description;
    QString m_picturePath;
    QString m_directory;
    QString m_listPath;
    bool m_picturePending = true;
    // Addresses asked for and not yet answered, oldest first.
    QStringList m_downloads;
    QString m_finishedAddress;
    std::function<void(const QString&)> m_download;

    QLabel* m_lblPicture;
    QFrame* m_frSessionInformation;
    QLabel* m_lblTopic;
    QLabel* m_lblOrganizer;
    QLabel* m_lblParticipant;
    QLabel* m_lblStart;
    QLabel* m_lblDuration;
    QLabel* m_lblSessionID;
    QLabel* m_lblTopicVar;
    QLabel* m_lblOrganizerVar;
    QLabel* m_lblParticipantVar;
    QLabel* m_lblStartVar;
    QLabel* m_lblDurationVar;
    QLabel* m_lblSessionIDVar;
    QLabel* m_lblPleaseWait;
    QLabel* m_lblSessionNotStarted;
    QLabel* m_lblInformation;
    QLabel* m_lblConfereneceCallInfo;
    QFrame* m_frameCallInfo;
    QCustomTextEdit* m_editCallInfo;
};
