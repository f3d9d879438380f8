/*
 * Shows an offer of files and collects the answer: the folder, whether to reuse it, and whether
 * existing files may be replaced. The caller sets the request and the location, shows the dialog,
 * and reads location, alwaysApply and replaceAgreed once it has finished. Accepting runs through
 * onAccept, which tests or creates the folder before the dialog closes. The static name and folder
 * tests are shared with the file-transfer widget, so that both judge an offered file alike. One
 * dialog serves one offer, as an agreement to replace is not taken back.
 */
#include "ui/panels/FileTransferRqDialog.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/panels/ParticipantList.h"

#include "config/TextHelpers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>

namespace {

// A negative size is raised to 0 before the cast: as an unsigned number, -1 would read as the
// largest size there is.
QString byteSize(int64_t bytes)
{
    const String text = formatByteSize(uint64_t(qMax<int64_t>(bytes, 0)), false);
    return QString::fromUtf8(text.c_str(), text.length());
}

bool isFormatControl(char32_t c)
{
    return c == 0x061C || c == 0x200B || c == 0x200C || c == 0x200D || c == 0x200E || c == 0x200F
        || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// filePath returns an absolute name unchanged, so name must be a bare file name; both callers pass
// the result of savedName.
QString inFolder(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name);
}

} // namespace

FileTransferRqDialog::FileTransferRqDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FileTransferRqDialog"));
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowStaysOnTopHint);
    setFixedSize(362, 254);
    m_lblInfo = formLabel(this, "m_lblInfo", QRect(10, 10, 340, 31), Qt::AlignLeft | Qt::AlignVCenter);
    // The label holds the sender's name, so markup in it is shown as typed instead of being
    // rendered.
    m_lblInfo->setTextFormat(Qt::PlainText);
    m_lblInfo->setTextInteractionFlags(Qt::NoTextInteraction);
    m_treeFiles = formChild<QTreeWidget>(this, "m_treeFiles", QRect(10, 50, 340, 111));
    m_treeFiles->setColumnCount(2);
    m_treeFiles->setHeaderHidden(true);
    m_treeFiles->setRootIsDecorated(false);
    m_treeFiles->setSelectionMode(QAbstractItemView::NoSelection);
    m_treeFiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_treeFiles->setColumnWidth(0, 250);
    m_treeFiles->setColumnWidth(1, 50);
    m_editLocation = formChild<QCustomLineEdit>(this, "m_editLocation", QRect(12, 167, 314, 21));
    auto* folders = new QFileSystemModel(this);
    // Folders without files, so the completer proposes nothing that could not be a target. The
    // model reads no folder before setRootPath is called.
    folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    folders->setRootPath(QString());
    auto* completer = new QCompleter(folders, this);
    m_editLocation->setCompleter(completer);
    // Filters before the completer, which closes its list on a press outside it and drops the press.
    completer->popup()->installEventFilter(this);
    m_btnBrowse = formChild<QPushButton>(this, "m_btnBrowse", QRect(329, 165, 24, 24));
    m_btnBrowse->setIcon(QIcon(":/images/decoration/folder.png"));
    m_chkAlwaysApply = formChild<QCheckBox>(this, "m_chkAlwaysApply", QRect(10, 194, 340, 18));
    m_btnAccept = formChild<QPushButton>(this, "m_btnAccept", QRect(10, 220, 90, 24));
    m_btnDecline = formChild<QPushButton>(this, "m_btnDecline", QRect(260, 220, 90, 24));
    // Enter in the folder box accepts into the typed folder: left to itself, the dialog would make
    // the button after the focused one, Decline, the default as it opens.
    m_btnAccept->setDefault(true);
    connect(m_btnBrowse, &QPushButton::clicked, this, &FileTransferRqDialog::onBtnBrowse);
    connect(m_btnAccept, &QPushButton::clicked, this, &FileTransferRqDialog::onAccept);
    connect(m_btnDecline, &QPushButton::clicked, this, &FileTransferRqDialog::onReject);
    setLocation(QDir::homePath());
    retranslate();
    setWindowOpacity(0.99);
    Dlv::centerWidget(this, true, true);
    m_btnAccept->setFocus();
}

QString FileTransferRqDialog::savedName(const QString& offeredName)
{
    // The session layer saves under this name: the dialog shows and checks the same.
    return FileRequestInfo::savedName(offeredName);
}

// Name and size come first, as they rule a file out in any folder; then its place is tested. A
// free place or a regular file will do, a folder of that name will not.
bool FileTransferRqDialog::isAcceptable(const QString& folder, const FileRequestInfo& file)
{
    const QString name = savedName(file.name);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || file.size < 0)
        return false;
    const QFileInfo target(inFolder(folder, name));
    // Comes before exists(), which follows links and is false for one whose target is missing:
    // such a link would otherwise pass as a free place.
    if (target.isSymLink())
        return false;
    return !target.exists() || target.isFile();
}

QString FileTransferRqDialog::visibleName(const QString& name)
{
    QString out;
    // Walks whole code points, so a character stored as two UTF-16 units is copied intact. The
    // control 0x202E, for example, comes out as the visible text U+202E in angle brackets.
    for (char32_t c : name.toUcs4()) {
        if (isFormatControl(c))
            out += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// Files that would be refused are left out: a folder standing where a file would go is not
// replaced, so it raises no question.
bool FileTransferRqDialog::replacesAny(const QString& folder, const Array<FileRequestInfo>& files)
{
    for (int i = 0; i < files.size(); ++i)
        if (isAcceptable(folder, files[i]) && QFileInfo::exists(inFolder(folder, savedName(files[i].name))))
            return true;
    return false;
}

QMessageBox* FileTransferRqDialog::replaceQuestion(QWidget* parent)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QString(),
                                tr(" File(s) with the same filename already exist in this location. Do you wish to "
                                   "replace them?"),
                                QMessageBox::Yes | QMessageBox::No, parent);
    box->setDefaultButton(QMessageBox::Yes);
    box->setWindowOpacity(0.99);
    return box;
}

// Blocks in an event loop of its own until answered. Escape or closing the box counts as No.
bool FileTransferRqDialog::confirmReplace(QWidget* parent)
{
    std::unique_ptr<QMessageBox> box(replaceQuestion(parent));
    return box->exec() == QMessageBox::Yes;
}

void FileTransferRqDialog::setRequest(int senderId, const Array<FileRequestInfo>& files)
{
    const ParticipantInfo* sender = ParticipantList::instance()->findById(senderId);
    // The sender may have left while its offer waited; the offer still names someone.
    m_senderName = sender ? sender->name : tr("A participant");
    m_offer = files;
    m_treeFiles->clear();
    for (int i = 0; i < files.size(); ++i) {
        auto* row = new QTreeWidgetItem(m_treeFiles);
        const QString name = savedName(files[i].name);
        // A name that is refused outright ("." or "..") shows as offered, beside its refusal.
        const QString shown = name.isEmpty() ? QFileInfo(files[i].name).fileName() : name;
        row->setText(0, visibleName(shown));
        row->setToolTip(0, visibleName(shown));
        // Judged here without a folder; acceptOffer in the file-transfer widget tests the place
        // itself once the folder is known.
        const bool usable = !name.isEmpty() && files[i].size >= 0;
        row->setText(1, usable ? byteSize(files[i].size) : tr("refused"));
    }
    showInfo();
    m_btnAccept->setFocus();
}

void FileTransferRqDialog::showInfo()
{
    // Sizes below zero count as nothing, so files of 100, -1 and 50 bytes total 150, while the
    // file count includes all three.
    int64_t total = 0;
    for (int i = 0; i < m_offer.size(); ++i)
        total += qMax<int64_t>(m_offer[i].size, 0);
    m_lblInfo->setText(tr("%1 wants to transfer %2 file(s) to your computer.\nThe total size of all files is %3")
                           .arg(visibleName(m_senderName))
                           .arg(m_offer.size())
                           .arg(byteSize(total)));
}

void FileTransferRqDialog::setLocation(const QString& directory)
{
    m_location = directory;
    m_editLocation->setText(QDir::toNativeSeparators(directory));
}

// Typed text reaches m_location only in onAccept; after Decline this still gives the folder last
// set or browsed to.
QString FileTransferRqDialog::location() const
{
    return m_location;
}

bool FileTransferRqDialog::alwaysApply() const
{
    return m_chkAlwaysApply->isChecked();
}

void FileTransferRqDialog::onBtnBrowse()
{
    const QString chosen =
        QFileDialog::getExistingDirectory(this, tr("Select directory"), m_location, QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty())
        setLocation(chosen);
}

// Has three ends: accepted, rejected because the user will not replace files, or still open
// because the folder could not be made. The typed text is taken over first, as location() and the
// tests read m_location.
void FileTransferRqDialog::onAccept()
{
    m_location = QDir::fromNativeSeparators(m_editLocation->text().trimmed());
    const QFileInfo folder(m_location);
    // An existing folder may hold files of the same names; one made by mkpath below is new, so no
    // question is asked for it.
    if (!m_location.isEmpty() && folder.isDir()) {
        if (replacesAny(m_location, m_offer)) {
            if (!confirmReplace(this)) {
                // No to replacing turns down the whole offer, not just the files that clash.
                reject();
                return;
            }
            m_replaceAgreed = true;
        }
        accept();
        return;
    }
    // Accepting a folder that is not there would only lose the files later.
    if (m_location.isEmpty() || !QDir().mkpath(m_location)) {
        QMessageBox box(QMessageBox::Warning, tr("File Transfer"),
                        tr("The folder \"%1\" cannot be created. Please choose another location.")
                            .arg(QDir::toNativeSeparators(m_location)),
                        QMessageBox::Ok, this);
        box.setWindowOpacity(0.99);
        box.exec();
        return;
    }
    accept();
}

void FileTransferRqDialog::onReject()
{
    reject();
}

// Handles one click in two halves: the press reaches the completer's list and is replayed on the
// widget under it, then an application-wide filter catches the release and sends it to the same
// widget. Qt runs the filter installed last first, so this one sees the press before the
// completer's own.
bool FileTransferRqDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (m_pressedThrough && event->type() == QEvent::MouseButtonRelease) {
        // The release of the press that closed the offered folders, wherever the display sent it.
        QWidget* target = m_pressedThrough;
        // Both are undone before the replay: sendEvent passes through application filters too, and
        // this one would catch its own release again.
        m_pressedThrough = nullptr;
        qApp->removeEventFilter(this);
        auto* release = static_cast<QMouseEvent*>(event);
        QMouseEvent replayed(QEvent::MouseButtonRelease, target->mapFromGlobal(release->globalPosition()),
                             release->globalPosition(), release->button(), release->buttons(), release->modifiers());
        QCoreApplication::sendEvent(target, &replayed);
        return true;
    }
    QWidget* popup = m_editLocation->completer() ? m_editLocation->completer()->popup() : nullptr;
    if (watched != popup || event->type() != QEvent::MouseButtonPress || popup->underMouse())
        return QDialog::eventFilter(watched, event);
    // A press outside the offered folders closes them and still counts where it was made (on
    // Accept, say): the user clicks once, not once to close the list and once more. The display
    // keeps sending the press's release to the closed list, so it is passed on too.
    auto* press = static_cast<QMouseEvent*>(event);
    const QPoint global = press->globalPosition().toPoint();
    // Hidden first, so that widgetAt finds the widget beneath instead of the list.
    popup->hide();
    QWidget* target = QApplication::widgetAt(global);
    if (target && target->window() == this) {
        QMouseEvent replayed(QEvent::MouseButtonPress, target->mapFromGlobal(press->globalPosition()),
                             press->globalPosition(), press->button(), press->buttons(), press->modifiers());
        QCoreApplication::sendEvent(target, &replayed);
        m_pressedThrough = target;
        qApp->installEventFilter(this);
    }
    return true;
}

void FileTransferRqDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void FileTransferRqDialog::retranslate()
{
    setWindowTitle(tr("File Transfer"));
    m_chkAlwaysApply->setText(tr("Always apply to files transferred by this user"));
    m_btnAccept->setText(tr("Accept"));
    m_btnDecline->setText(tr("Decline"));
    if (!m_senderName.isEmpty())
        showInfo();
}
