/*
 * Shows a participant the details of a session that has not started yet, with a picture that is
 * downloaded once and then kept on disk. parseSessionXml stores the session description, and
 * setSessionInfo turns it into the picture and the label texts. The picture goes through a text
 * list that ties a short name to the address it came from; a miss queues a download, and the
 * built-in picture stands in until it arrives. For an arrived picture, takeDownloadPath must be
 * called before showDownloadedPicture, because it picks the address the latter compares.
 */
#include "ui/mainwindow/WaitingLoungeDialog.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/QCustomTextEdit.h"

#include "base/String.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QRegularExpression>

namespace {

QString formText(const char* text)
{
    return QCoreApplication::translate("WaitingLoungeClass", text);
}

// A second translation context beside formText; a text looked up in the wrong one comes back
// untranslated.
QString ownText(const char* text)
{
    return QCoreApplication::translate("WaitingLoungeDialog", text);
}

void setClass(QWidget* widget, const char* styleClass)
{
    // A dynamic property that style sheet selectors can match on.
    widget->setProperty("class", QString::fromLatin1(styleClass));
}

QString orBlank(const QString& text)
{
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

// One "name address" line per picture; an address with a blank or a line break could not be
// read back, so such an address is never listed.
bool listable(const QString& address)
{
    // isSpace covers tabs and line breaks. The control category also catches a NUL, at which
    // checkPictureCache cuts the list when reading it. So "a b.png" is refused and "a_b.png" is
    // accepted.
    for (QChar c : address)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    return true;
}

} // namespace

WaitingLoungeDialog::WaitingLoungeDialog(QWidget* parent, const QString& directory)
    : QDialog(parent), m_directory(directory)
{
    setObjectName("WaitingLoungeClass");
    setMinimumSize(622, 592);
    setMaximumSize(622, 592);
    resize(622, 592);
    QFont arial("Arial", 10);
    m_lblPicture = formLabel(this, "m_lblPicture", QRect(10, 10, 600, 294), Qt::AlignCenter);
    m_frSessionInformation = formChild<QFrame>(this, "m_frSessionInformation", QRect(10, 316, 318, 140));
    m_frSessionInformation->setFrameShape(QFrame::StyledPanel);
    m_frSessionInformation->setFrameShadow(QFrame::Raised);
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const Qt::Alignment plain = Qt::AlignLeft | Qt::AlignVCenter;
    // These arrays and the names and tops below run in parallel: entry i of each describes row i.
    // A new row needs an entry at the same place in all of them and a higher loop limit.
    QLabel** captions[] = {&m_lblTopic, &m_lblOrganizer, &m_lblParticipant, &m_lblStart, &m_lblDuration, &m_lblSessionID};
    QLabel** values[] = {&m_lblTopicVar, &m_lblOrganizerVar, &m_lblParticipantVar, &m_lblStartVar, &m_lblDurationVar, &m_lblSessionIDVar};
    const char* captionNames[] = {"m_lblTopic", "m_lblOrganizer", "m_lblParticipant", "m_lblStart", "m_lblDuration", "m_lblSessionID"};
    const char* valueNames[] = {"m_lblTopicVar", "m_lblOrganizerVar", "m_lblParticipantVar", "m_lblStartVar", "m_lblDurationVar", "m_lblSessionIDVar"};
    const int tops[] = {6, 27, 49, 71, 93, 115};
    for (int i = 0; i < 6; ++i) {
        *captions[i] = formLabel(m_frSessionInformation, captionNames[i], QRect(4, tops[i], 120, 20), right);
        *values[i] = formLabel(m_frSessionInformation, valueNames[i], QRect(130, tops[i], 190, 20), plain);
        (*captions[i])->setFont(arial);
        (*values[i])->setFont(arial);
        setClass(*captions[i], "mac label_big");
    }
    m_lblPleaseWait = formLabel(this, "m_lblPleaseWait", QRect(356, 316, 261, 31), plain);
    m_lblPleaseWait->setFont(QFont("Arial", 14));
    setClass(m_lblPleaseWait, "mac wl_lbl_pleasewait");
    m_lblSessionNotStarted = formLabel(this, "m_lblSessionNotStarted", QRect(356, 352, 261, 21), plain);
    m_lblInformation = formLabel(this, "m_lblInformation", QRect(356, 377, 261, 81), Qt::AlignLeft | Qt::AlignTop);
    m_lblInformation->setWordWrap(true);
    m_lblConfereneceCallInfo = formLabel(this, "m_lblConfereneceCallInfo", QRect(10, 472, 601, 16), plain);
    for (QLabel* bold : {m_lblSessionNotStarted, m_lblInformation, m_lblConfereneceCallInfo}) {
        bold->setFont(arial);
        setClass(bold, "mac label_big");
    }
    m_frameCallInfo = formChild<QFrame>(this, "m_frameCallInfo", QRect(9, 491, 603, 93));
    m_frameCallInfo->setFrameShape(QFrame::StyledPanel);
    m_frameCallInfo->setFrameShadow(QFrame::Raised);
    m_editCallInfo = formChild<QCustomTextEdit>(m_frameCallInfo, "m_editCallInfo", QRect(1, 1, 601, 91));
    m_editCallInfo->setReadOnly(true);

    const Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
        | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    // Exactly these: Qt would add the system menu hint.
    overrideWindowFlags(flags);
    m_lblPicture->setAlignment(Qt::AlignCenter);
    setWindowTitle(QCoreApplication::translate("QObject", "Orvane"));
    setClass(m_frSessionInformation, "framecontainter waitinglounge");
    setClass(m_frameCallInfo, "textboxframe waitinglounge");
    setClass(m_editCallInfo, "textbox waitinglounge");
    // Needs the frames and the caption in place, because it works out the height from their
    // geometry.
    setCallInfoVisible(false);

    if (m_directory.isEmpty())
        if (Dlv* controller = Dlv::instance())
            m_directory = controller->configurationManager().applicationDirectory();
    m_listPath = m_directory;
    if (!m_listPath.endsWith('/'))
        m_listPath += '/';
    m_listPath += "wlurls.txt";
    retranslateUi();
}

QLabel* WaitingLoungeDialog::label(const char* name) const
{
    return findChild<QLabel*>(QString::fromLatin1(name));
}

void WaitingLoungeDialog::retranslateUi()
{
    m_lblTopic->setText(formText("Topic:"));
    m_lblOrganizer->setText(formText("Organizer:"));
    m_lblParticipant->setText(formText("Participant:"));
    m_lblStart->setText(formText("Start:"));
    m_lblDuration->setText(formText("Duration:"));
    m_lblSessionID->setText(formText("Session ID:"));
    m_lblPleaseWait->setText(formText("Please wait."));
    Dlv::setBoldLabelText(m_lblSessionNotStarted, formText("The session has not started yet."));
    // The text is escaped before the line break becomes <br/>; in the other order the tag itself
    // would be escaped and shown as text.
    m_lblInformation->setText("<b>"
                              + formText("You will be connected automatically\nwhen the organizer starts the session.")
                                    .toHtmlEscaped()
                                    .replace('\n', "<br/>")
                              + "</b>");
    Dlv::setBoldLabelText(m_lblConfereneceCallInfo, formText("Conference Call Information"));
}

void WaitingLoungeDialog::parseSessionXml(const char* text)
{
    // An empty answer keeps the description already held. Any other text replaces it completely,
    // so no element of an earlier session shows through.
    if (!text || !*text)
        return;
    m_description.clear();
    m_description.parse(text);
}

void WaitingLoungeDialog::setSessionInfo()
{
    updateLoungePicture();
    updateSessionTexts();
}

QString WaitingLoungeDialog::text(const char* element) const
{
    // For fields stored as plain UTF-8. Topic, organizer and call_info go through fromHexUnicode
    // instead.
    return QString::fromUtf8(m_description.child(element).text.c_str());
}

void WaitingLoungeDialog::setCallInfoVisible(bool visible)
{
    // QRect::bottom() is the last row inside, hence the extra ones. With the constructor's
    // rectangles the gap is 472 - 455 - 1 = 16, so the dialog is 456 + 16 = 472 high without the
    // call information, ending exactly where its caption begins, and 584 + 16 = 600 high with it.
    const int gap = m_lblConfereneceCallInfo->geometry().top() - m_frSessionInformation->geometry().bottom() - 1;
    const int bottom = visible ? m_frameCallInfo->geometry().bottom() + 1 : m_frSessionInformation->geometry().bottom() + 1;
    setFixedHeight(bottom + gap);
    // Without the call information the edit lies below the dialog's edge; disabled, it cannot take
    // the keyboard focus there.
    m_editCallInfo->setEnabled(visible);
}

QString WaitingLoungeDialog::durationText(int minutes)
{
    // 135 gives "2 hours 15 min", 60 gives "1 hour" and 45 gives "45 min" before translation. Zero
    // or a negative number gives an empty text, which the caller shows as a blank.
    const int h = minutes / 60, m = minutes % 60;
    QStringList parts;
    if (h == 1)
        parts << "1" << ownText("hour");
    else if (h > 1)
        parts << QString::number(h) << ownText("hours");
    if (h >= 1 && m > 0)
        parts << QString::number(m) << ownText("min");
    else if (h == 0 && m > 0)
        parts << QString::number(m) << ownText("min");
    return parts.join(' ');
}

QString WaitingLoungeDialog::sessionIdText(const QString& key)
{
    if (key.isEmpty())
        return QStringLiteral(" ");
    // A key that already has a dash is taken as grouped and left alone.
    if (key.contains('-'))
        return key;
    QString shown = key;
    // The second test counts the dash just inserted: "123456789" becomes "123-456789" and then
    // "123-456-789", while "123456" stops at "123-456". Keys of up to four characters stay whole.
    if (shown.size() > 4)
        shown.insert(3, '-');
    if (shown.size() > 7)
        shown.insert(7, '-');
    return shown;
}

QString WaitingLoungeDialog::startText(const QString& utc, const QTimeZone& zone)
{
    QDateTime start = QDateTime::fromString(utc, "yyyyMMddHHmmss");
    if (!start.isValid())
        return QString();
    // Parsing yields these digits as local time. This relabels them as UTC without moving them;
    // the conversion below does the moving, so 14:30 becomes 16:30 in a zone two hours ahead.
    start.setTimeZone(QTimeZone::utc());
    // The zone's offset on that date, summer time and half-hour zones included.
    const QDateTime local = start.toTimeZone(zone.isValid() ? zone : QTimeZone::systemTimeZone());
    const QDate d = local.date();
    const QTime t = local.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d ", d.year(), d.month(), d.day(), t.hour(), t.minute());
}

void WaitingLoungeDialog::updateSessionTexts()
{
    setWindowTitle(QCoreApplication::translate("QObject", "Orvane"));
    const QString topic = fromHexUnicode(m_description.child("topic").text);
    const QString organizer = fromHexUnicode(m_description.child("organizer").text);
    const QString externalInfo = fromHexUnicode(m_description.child("call_info").text);
    const int minutes = m_description.child("duration").text.toInt();
    const bool include = m_description.child("include_call_info").toBool();
    const bool external = m_description.child("use_external_call_info").toBool();
    const QString start = startText(text("start_time"));
    Dlv* controller = Dlv::instance();
    // Without a controller the name is empty and its label shows a blank.
    const QString participant = controller ? controller->screenName() : QString();
    const QString duration = durationText(minutes);
    const QString key = sessionIdText(text("key"));
    QString callInfo = QStringLiteral(" ");
    if (include) {
        if (external) {
            callInfo = externalInfo;
        } else {
            QFile builtIn(":/call_info.txt");
            QByteArray bytes;
            if (builtIn.open(QIODevice::ReadOnly))
                bytes = builtIn.readAll();
            // The built-in text ends at its first zero byte, if it has one.
            const int nul = bytes.indexOf('\0');
            callInfo = QString::fromUtf8(nul >= 0 ? bytes.left(nul) : bytes);
        }
        // Stands after both branches, so the organizer's text and the built-in one can both use
        // the placeholder. It receives the key with its dashes, as the label shows it.
        callInfo.replace("<session_key>", key);
    }
    // Topic and organizer come from the organizer's account: shown as typed, never as markup.
    Dlv::setBoldLabelText(m_lblTopicVar, orBlank(topic));
    Dlv::setBoldLabelText(m_lblOrganizerVar, orBlank(organizer));
    Dlv::setBoldLabelText(m_lblParticipantVar, orBlank(participant));
    Dlv::setBoldLabelText(m_lblStartVar, orBlank(start));
    Dlv::setBoldLabelText(m_lblDurationVar, orBlank(duration));
    Dlv::setBoldLabelText(m_lblSessionIDVar, key);
    // Plain text, so tags inside the call information appear as typed.
    m_editCallInfo->setPlainText(orBlank(callInfo));
    setCallInfoVisible(include);
}

// ---- The picture and its cache ----

QString WaitingLoungeDialog::pictureName(const QString& address)
{
    const int slash = address.lastIndexOf('/');
    const int dot = address.lastIndexOf('.');
    // Takes the part after the last slash up to the last dot. A dot before the slash belongs to a
    // folder or host and does not count: "img/room.v2.png" gives "room.v2" and "a.b/room" gives
    // "room".
    const QString name = dot > slash ? address.mid(slash + 1, dot - slash - 1) : address.mid(slash + 1);
    // The name becomes part of a file name and of a list line: plain characters only, and no
    // leading dot that would make "..", a hidden file or a path.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,99}$"));
    if (plain.match(name).hasMatch())
        return name;
    // Names with other characters or more than 100 of them become "u" and 24 hash digits of the
    // whole address. The same address always gives the same name, so the cached file is found
    // again.
    return "u" + QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex().left(24));
}

QString WaitingLoungeDialog::picturePathFor(const QString& address) const
{
    if (address.isEmpty())
        return QString();
    QString path = m_directory;
    if (!path.endsWith('/'))
        path += '/';
    // Addresses that end in the same name share one file; the list records which address the name
    // stands for. An address ending in "room.png" gives "wl_room.bin".
    return path + "wl_" + pictureName(address) + ".bin";
}

QString WaitingLoungeDialog::loungePicturePath()
{
    // Adds an empty element when the description has none, so that it can be read below; the path
    // is then empty too.
    if (m_description.findChild("wl_url") < 0)
        m_description.children.add(new XMLItem("wl_url"));
    m_picturePath = picturePathFor(text("wl_url"));
    return m_picturePath;
}

void WaitingLoungeDialog::requestDownload(const QString& address)
{
    // Queued before the download starts, so the address is already there when the result comes.
    // Results are matched by order alone: takeDownloadPath and downloadFailed both take the oldest
    // entry.
    m_downloads.append(address);
    // A callback, when set, takes the place of the controller's communication thread.
    if (m_download) {
        m_download(address);
        return;
    }
    if (Dlv* controller = Dlv::instance())
        controller->commThread().downloadFile(String(address.toUtf8().constData()), 0);
}

void WaitingLoungeDialog::checkPictureCache(const QString& address)
{
    // Stays true on every way out except one: the address is listed and its file exists.
    // updateLoungePicture then loads the file; otherwise it uses the built-in picture.
    m_picturePending = true;
    if (address.isEmpty())
        return;
    if (!listable(address)) {
        if (Dlv* controller = Dlv::instance())
            controller->log("WaitingLoungeDialog: picture address with blanks or line breaks ignored");
        return;
    }
    const QString name = pictureName(address);
    QFile list(m_listPath);
    // Creates an empty list on first use, so the read below has a file to open.
    if (!list.exists() && list.open(QIODevice::WriteOnly))
        list.close();
    QByteArray content;
    if (list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        content = list.readAll();
        list.close();
    }
    const int nul = content.indexOf('\0');
    if (nul >= 0)
        content.truncate(nul);
    QStringList lines = QString::fromUtf8(content).split('\n');
    int found = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList parts = lines[i].split(' ');
        // Skips blank or incomplete lines as well as other pictures; they are written back
        // unchanged.
        if (parts.size() < 2 || parts[0] != name)
            continue;
        // The list is already right here, so only a missing file leads to a new download and
        // nothing is rewritten.
        if (parts[1] == address) {
            if (QFile::exists(picturePathFor(address)))
                m_picturePending = false;
            else
                requestDownload(address);
            return;
        }
        // The name is known but for another address: its line is replaced below, since both
        // addresses share one file.
        found = i;
        break;
    }
    // Only that picture's line changes; the same address elsewhere in the list stays.
    if (found >= 0)
        lines[found] = name + " " + address;
    else {
        // A list ending in a line break splits into a last empty entry: "a x\n" gives "a x" and
        // "". Dropping it keeps a blank line from appearing before the new one.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        lines.append(name + " " + address);
    }
    requestDownload(address);
    QString written = lines.join('\n');
    if (!written.endsWith('\n'))
        written += '\n';
    if (list.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
        list.write(written.toUtf8());
        list.close();
    }
}

QSize WaitingLoungeDialog::fitSize(const QSize& picture, const QSize& label)
{
    // A picture smaller in both directions is shown at its own size and not enlarged.
    if (picture.width() < label.width() && picture.height() < label.height())
        return picture;
    // Keeps zero sizes out of the divisions below.
    if (picture.isEmpty() || label.isEmpty())
        return picture;
    const double rw = double(picture.width()) / label.width();
    const double rh = double(picture.height()) / label.height();
    const double aspect = double(picture.width()) / picture.height();
    // The side that exceeds the label more sets the scale. For a 600 x 294 label, a 1200 x 400
    // picture has ratios 2 and 1.36 and becomes 600 x 200; a 400 x 588 one is bound by its height
    // and becomes 200 x 294. Adding 0.5 rounds to the nearest pixel.
    if (rw > rh)
        return QSize(label.width(), int(label.width() / aspect + 0.5));
    if (rw < rh)
        return QSize(int(aspect * label.height() + 0.5), label.height());
    return label;
}

QPixmap WaitingLoungeDialog::fitPicture(const QPixmap& picture) const
{
    const QSize size = fitSize(picture.size(), m_lblPicture->size());
    if (size == picture.size())
        return picture;
    // The size already keeps the proportions, so Qt is told to use it exactly.
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void WaitingLoungeDialog::updateLoungePicture()
{
    const QString address = text("wl_url");
    checkPictureCache(address);
    QPixmap picture;
    if (!m_picturePending)
        picture.load(picturePathFor(address));
    // Catches both a picture still to be downloaded and a cached file that cannot be read as an
    // image.
    if (picture.isNull())
        picture.load(":/images/waitinglounge.png");
    m_picture = fitPicture(picture);
    m_lblPicture->setPixmap(m_picture);
}

QString WaitingLoungeDialog::takeDownloadPath()
{
    // Remembers the address for showDownloadedPicture. With nothing queued, both the address and
    // the returned path are empty.
    m_finishedAddress = m_downloads.isEmpty() ? QString() : m_downloads.takeFirst();
    return picturePathFor(m_finishedAddress);
}

void WaitingLoungeDialog::showDownloadedPicture()
{
    // A picture of an earlier description stays in the cache but is not shown for this one.
    if (m_finishedAddress.isEmpty() || m_finishedAddress != text("wl_url"))
        return;
    // Cleared so that a second call without a new takeDownloadPath does nothing.
    m_finishedAddress.clear();
    m_picturePending = false;
    // Goes through the cache check again, which now finds the address listed and loads the file if
    // it is there.
    updateLoungePicture();
}

void WaitingLoungeDialog::downloadFailed()
{
    // Drops the oldest request, so the next result is matched with its own address and not with
    // the failed one.
    if (!m_downloads.isEmpty())
        m_downloads.removeFirst();
}

void WaitingLoungeDialog::closeEvent(QCloseEvent* event)
{
    // The join is no longer wanted: its cancel is the user's, not a failure to report.
    if (Dlv* controller = Dlv::instance()) {
        controller->clearJoinCancelIsFailure();
        controller->leaveSession();
    }
    QDialog::closeEvent(event);
}

void WaitingLoungeDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslateUi();
        // The duration holds translated words, so the values are built again from the stored
        // description. The picture is left alone, which avoids another cache check and download.
        updateSessionTexts();
    }
    QDialog::changeEvent(event);
}
