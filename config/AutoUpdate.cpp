/*
 * Decides from a manifest whether a newer program version is offered and talks to the user about
 * it. checkForUpdates only queues the request; the answer comes back later through
 * onManifestReply, which compares versions and goes on to promptUpdate or showNoUpdate. Versions
 * are compared as digit texts, so the length of a number does not matter. The manifest record
 * passes from readManifest to promptUpdate by ownership, and userInitiated decides whether a
 * negative answer is shown at all.
 */
#include "AutoUpdate.h"

#include "CommThread.h"
#include "IConfigHost.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace {

QString productName()
{
    return QCoreApplication::translate("AutoUpdate", "Orvane");
}

QString textOf(const XMLItem& manifest, const char* name)
{
    return QString::fromUtf8(manifest.child(name).text.c_str());
}

// The digits of a part without leading zeros; false when the part is not a decimal number.
bool numberPart(const QString& part, QString& digits)
{
    if (part.isEmpty())
        return false;
    // Compared with the ASCII digits themselves, so digits of other scripts are refused as well.
    for (QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    // Stops before the last digit so that zero keeps one: 0045 becomes 45 and 000 becomes 0.
    int first = 0;
    while (first < part.size() - 1 && part[first] == QLatin1Char('0'))
        ++first;
    digits = part.mid(first);
    return true;
}

// -1, 0 or 1 for two numbers given as digits without leading zeros, of any length.
int compareNumbers(const QString& a, const QString& b)
{
    // Without leading zeros the longer text is the larger number, as with 10 against 9. At equal
    // length the order of the characters is the order of the numbers, and no conversion can
    // overflow.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    int order = QString::compare(a, b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Control characters of outside text would break the log's lines.
QString printable(QString text)
{
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    }
    return text;
}

bool splitVersion(const QString& text, QStringList& numbers)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    // An empty part, as in 4..5 or 4.5., makes the whole version invalid. On false the list may
    // already hold the parts before it, so callers must not use it.
    for (const QString& part : trimmed.split(QLatin1Char('.'))) {
        QString digits;
        if (!numberPart(part, digits))
            return false;
        numbers.append(digits);
    }
    return true;
}

} // namespace

AutoUpdate::AutoUpdate(CommThread& requests, QObject* parent) : QObject(parent), m_requests(requests) {}

AutoUpdate::~AutoUpdate()
{
    // onDlgDestroyed sets the pointer to null when the dialog goes first, which makes this delete
    // do nothing.
    delete updateDialog;
}

void AutoUpdate::checkForUpdates()
{
    m_requests.checkForUpdates();
}

UpdateInfo* AutoUpdate::readManifest(const XMLItem& manifest)
{
    auto* info = new UpdateInfo;
    info->version = textOf(manifest, "version");
    info->mandatory = manifest.child("mandatory").toBool();
    info->url = textOf(manifest, "url");
    info->web = textOf(manifest, "web");
    info->localFile = textOf(manifest, "local_file");
    return info;
}

bool AutoUpdate::isNewerVersion(const QString& offered, const QString& own)
{
    QStringList a, b;
    if (!splitVersion(offered, a) || !splitVersion(own, b))
        return false;
    for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
        int order = compareNumbers(i < a.size() ? a[i] : QStringLiteral("0"), i < b.size() ? b[i] : QStringLiteral("0"));
        if (order != 0)
            return order > 0;
    }
    return false;
}

bool AutoUpdate::isWebAddress(const QString& address)
{
    // Trimmed and parsed strictly, exactly as promptUpdate does when it opens the address, so the
    // text checked and the text opened are the same.
    QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void AutoUpdate::onManifestReply(const XMLItem& manifest)
{
    std::unique_ptr<UpdateInfo> info(readManifest(manifest));
    // A version that cannot be read counts as not newer and ends in showNoUpdate.
    if (isNewerVersion(info->version, IConfigHost::instance().programVersion()))
        promptUpdate(info.release());
    else
        showNoUpdate();
}

void AutoUpdate::onManifestFailed()
{
    IConfigHost::instance().enableUpdateCheckButton();
}

void AutoUpdate::promptUpdate(UpdateInfo* record)
{
    std::unique_ptr<UpdateInfo> info(record);
    IConfigHost& host = IConfigHost::instance();
    QString text = info->mandatory
                       ? tr("There is a new version available! It contains important new features that require an "
                            "update.\n[app_name] will quit if you cancel the update.")
                             .replace(QLatin1String("[app_name]"), productName())
                       : tr("There is a new version available!\nWould you like to upgrade now?");
    QMessageBox box(QMessageBox::Information, productName(), text, QMessageBox::NoButton, host.mainWindow());
    box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* ok = box.addButton(tr("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    // Blocks in an event loop of its own until the box is closed; the host stays in use
    // afterwards.
    box.exec();
    // Without its page an update cannot be had: a mandatory one then ends nothing, else a forged
    // manifest on the plain-HTTP path would end the program at every start.
    bool quit = info->mandatory;
    // Closing the box without pressing a button lands here too, so it counts as a refusal.
    if (box.clickedButton() != ok) {
        host.enableUpdateCheckButton();
    } else if (!isWebAddress(info->web)) {
        // A forged manifest could name a local file or a program's scheme here.
        host.log(QStringLiteral("AutoUpdate: the update page is not an http or https address; not opened: ") +
                 printable(info->web.left(200)));
        quit = false;
    } else if (!QDesktopServices::openUrl(QUrl(info->web.trimmed(), QUrl::StrictMode))) {
        host.log(QStringLiteral("AutoUpdate: the update page could not be opened: ") + printable(info->web.left(200)));
        quit = false;
    }
    // Still true for a mandatory update that was refused and for one whose page was opened; only
    // the two failed openings above reset it.
    if (quit)
        host.quitApplication();
}

void AutoUpdate::showNoUpdate()
{
    // A check the user did not ask for ends without a message.
    if (!userInitiated)
        return;
    userInitiated = false;
    IConfigHost& host = IConfigHost::instance();
    auto* box = new QMessageBox(QMessageBox::Information, productName(), tr("There is no new version available!"),
                                QMessageBox::Ok, host.mainWindow());
    // show returns at once, so the box lives on the heap and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    host.enableUpdateCheckButton();
}

void AutoUpdate::onDlgDestroyed()
{
    updateDialog = nullptr;
}
