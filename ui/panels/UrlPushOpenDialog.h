// What a participant sees when the presenter pushes an address: the address that would open,
// and Yes and No. Opens only web, FTP and mail addresses, never a local file: the text comes
// from another participant. Deletes itself when closed; not modal. GUI thread.
#pragma once

#include <QDialog>
#include <QUrl>

class QLabel;
class QPushButton;

class UrlPushOpenDialog : public QDialog {
    Q_OBJECT
public:
    explicit UrlPushOpenDialog(QWidget* parent = nullptr);

    void setUrl(const QString& url);
    const QString& url() const { return m_url; }

    // The address the text stands for: a scheme and colon kept as given; a host name gets
    // "ftp://" when its first label is ftp, else "http://". Empty when the result would be
    // anything but http, https, ftp or mailto. A mailto keeps its address, subject and body only.
    static QUrl normalizeUrl(const QString& text);
    static bool isOpenable(const QUrl& url);

    QLabel* m_lblInfo;
    QLabel* m_lblLink;
    QPushButton* m_btnYes;
    QPushButton* m_btnNo;

public slots:
    void onBtnYes();
    void onBtnNo();
    void onLinkActivated(const QString& link);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void updateLinkLabel();
    // False, with the reason shown, when the text is not an address this client opens.
    bool openAddress(const QString& text);

    QString m_url;
};
