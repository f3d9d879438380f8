// File transfer between the organizer and scripted participants of the service fixture (and a
// second communicator of this process, where the sender's own reports count): offers that arrive
// are saved inside the chosen folder, refused or asked about, every declined offer reaches its
// sender as a refusal, offers wait one per sender and few in all, a remembered folder still asks
// before replacing, what arrives shows its bars, and a sent file arrives byte for byte.
#include "ClientApplication.h"
#include "ListenerTestTools.h"
#include "OnModal.h"
#include "RunningController.h"

#include "controller/Dlv.h"

#include "tests/harness/GuiTest.h"
#include "tests/harness/TestEnvironment.h"
#include "tests/harness/XSession.h"
#include "tests/session/FileTransferRig.h"
#include "tests/session/ServiceFixture.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/panels/FileTransferPanel.h"
#include "ui/panels/FileTransferRqDialog.h"
#include "ui/panels/FileTransferWidget.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/TreeTransferItemDelegate.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class DlvFileTransfer : public testing::Test {
protected:
    void SetUp() override
    {
        if (!claimInit())
            GTEST_SKIP() << "needs a process of its own";
        ASSERT_TRUE(folder.isValid());
        saveFolder = folder.filePath("in");
        ASSERT_TRUE(QDir().mkpath(saveFolder));
        initAt(service);
        if (HasFatalFailure())
            return;
        Dlv& dlv = controller();
        dlv.startSessionWithProfile(true);
        ASSERT_TRUE(processEventsUntil(
            [&] {
                const ParticipantInfo* own = ParticipantList::instance()->findById(dlv.sessionCommunicator().partyId);
                return own && dlv.sessionCommunicator().organizer.load();
            }, kWaitMs))
            << service.log() << connectionLog().constData();
        ownId = dlv.sessionCommunicator().partyId.load();
        key = dlv.sessionKey().toStdString();
        before = static_cast<MainWindow*>(dlv.mainWindow());
        window = std::make_unique<MainWindow>();
        window->createPanels();
        dlv.setMainWindow(window.get());
        auto* panel = static_cast<FileTransferPanel*>(dlv.panel(FILE_TRANSFER_PANEL));
        ASSERT_NE(nullptr, panel);
        widget = panel->fileTransferWidget();
        ASSERT_NE(nullptr, widget);
        noticesTo(window.get());
    }
    void TearDown() override
    {
        if (!window)
            return;
        controller().setMainWindow(before);
        noticesTo(before);
    }

    // Participants who come and go are announced to that window's panels, as to the program's.
    static void noticesTo(MainWindow* to)
    {
        ParticipantList::instance()->setNotices(
            [to](ParticipantInfo* entry) { to->panelList().notifyParticipantAdded(entry); },
            [to](ParticipantInfo* entry) { to->panelList().notifyParticipantRemoved(entry); });
    }

    std::unique_ptr<ScriptedParticipant> join(const std::string& name)
    {
        auto participant = std::make_unique<ScriptedParticipant>(service, key, name);
        const int id = participant->id;
        EXPECT_TRUE(processEventsUntil([id] { return ParticipantList::instance()->findById(id) != nullptr; }))
            << service.log();
        return participant;
    }

    // Answers the next incoming-files dialog: the folder typed into its box, then Accept (or
    // Decline); the rows it showed go to shown.
    std::unique_ptr<OnModal> answerDialog(const QString& location, bool accept, bool always = false,
                                          QStringList* shown = nullptr)
    {
        return OnModal::of<FileTransferRqDialog>([=](FileTransferRqDialog* dialog) {
            auto* tree = dialog->findChild<QTreeWidget*>("m_treeFiles");
            for (int i = 0; shown && i < tree->topLevelItemCount(); ++i)
                shown->append(tree->topLevelItem(i)->text(0) + " " + tree->topLevelItem(i)->text(1));
            dialog->findChild<QCustomLineEdit*>("m_editLocation")->setText(location);
            dialog->findChild<QCheckBox*>("m_chkAlwaysApply")->setChecked(always);
            dialog->findChild<QPushButton*>(accept ? "m_btnAccept" : "m_btnDecline")->click();
        });
    }

    // The extended messages of that sub-type Ann got, while the controller goes on working.
    size_t collect(int party, const char* sub, size_t count, int ms = kWaitMs)
    {
        size_t got = 0;
        processEventsUntil([&] {
            got += modulesOf(service, party, 0, 20, std::string("sub=") + sub).size();
            return got >= count;
        }, ms);
        return got;
    }

    // The session allows file transfer and the main window shows; the panel stays as it was.
    Panel* allowPanelAndShowWindow()
    {
        Dlv& dlv = controller();
        dlv.sessionSettings().userFeatures().setFileTransfer(true);
        dlv.sessionSettings().presenterFeatures().setFileTransfer(true);
        window->updateActionButtons();
        window->show();
        return dlv.panel(FILE_TRANSFER_PANEL);
    }

    // The incoming-files dialog on show now; null when none came.
    FileTransferRqDialog* shownDialog()
    {
        FileTransferRqDialog* dialog = nullptr;
        processEventsUntil([&] {
            dialog = qobject_cast<FileTransferRqDialog*>(QApplication::activeModalWidget());
            return dialog && dialog->isVisible();
        });
        return dialog;
    }

    // Answers the replace question; counts how often it came.
    std::unique_ptr<OnModal> answerQuestion(QMessageBox::StandardButton answer, int& asked)
    {
        return OnModal::of<QMessageBox>([answer, &asked](QMessageBox* box) {
            ++asked;
            box->button(answer)->click();
        });
    }

    // What the server says of a participant: type 0x3E (its connection is lost), 0x3F (it is
    // back) or 0x3D (it left), pushed to this client.
    void announce(int type, const ScriptedParticipant& who, const char* name)
    {
        char head[3];
        snprintf(head, sizeof head, "%02X", type);
        const std::string hexName = toHexUnicode(QString::fromUtf8(name)).c_str();
        service.request("/push?party=" + std::to_string(ownId) + "&payload=" + head + "00"
                        + ScriptedParticipant::hex(std::to_string(who.id)) + "00" + ScriptedParticipant::hex(hexName));
    }

    QTreeWidgetItem* recipientRow(int id)
    {
        auto* tree = widget->findChild<QTreeWidget*>("m_treeRecipients");
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->data(0, Qt::UserRole).toInt() == id)
                return tree->topLevelItem(i);
        return nullptr;
    }

    // The sender offers "slow.bin", two chunks, accepted into the save folder; the first arrives,
    // the second is lost on the way: the file stands at 66%. Its row, null when it did not.
    QTreeWidgetItem* receiveHalted(ScriptedParticipant& sender)
    {
        service.set("lose_extended", "EB:1");
        auto dialog = answerDialog(saveFolder, true);
        sender.offerFiles(ownId, {{"slow.bin", std::string(30000, 's')}});
        QTreeWidgetItem* row = nullptr;
        const bool halted = processEventsUntil([&] {
            row = widget->transferRow(sender.id);
            return row && row->data(1, TreeTransferItemDelegate::RECEIVE_TOTAL).toInt() == 66;
        });
        EXPECT_TRUE(halted) << service.log();
        return halted ? row : nullptr;
    }

    QString lastMessage() const { return widget->messages().isEmpty() ? QString() : widget->messages().last(); }

    void saveWindow(const char* name)
    {
        window->grab().save(QString::fromStdString(TestEnvironment::artefactFolder()) + "/" + name + ".png");
    }

    ServiceFixture service;
    QTemporaryDir folder;
    QString saveFolder;
    int ownId = 0;
    std::string key;
    MainWindow* before = nullptr;
    std::unique_ptr<MainWindow> window;
    FileTransferWidget* widget = nullptr;
};

TEST_F(DlvFileTransfer, savesOffersInsideTheChosenFolderRefusesOrAsks)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(write(saveFolder + "/exists.txt", "old"));

    // An offer that would replace a file: No declines all of it, and Ann hears a refusal of each.
    int asked = 0;
    QStringList shown;
    auto dialog = answerDialog(saveFolder, true, false, &shown);
    auto question = answerQuestion(QMessageBox::No, asked);
    ann->offerFiles(ownId, {{"../x", "X1"}, {"exists.txt", "new"}});
    ASSERT_TRUE(processEventsUntil([&] { return asked == 1; })) << service.log();
    EXPECT_EQ((QStringList {"x 2.000 bytes", "exists.txt 3.000 bytes"}), shown);
    EXPECT_EQ(2u, collect(ann->id, "E8", 2)) << service.log();
    EXPECT_EQ(0u, collect(ann->id, "E7", 1, 10));
    EXPECT_EQ("old", contentOf(saveFolder + "/exists.txt"));

    // Names with folders are saved under their last component, ".." is refused.
    shown.clear();
    dialog = answerDialog(saveFolder, true, false, &shown);
    ann->offerFiles(ownId, {{"../x", "X1"}, {"a/b", "B22"}, {"..", "D"}});
    EXPECT_EQ(2u, collect(ann->id, "E7", 2)) << service.log();
    EXPECT_EQ(1u, collect(ann->id, "E8", 1));
    ASSERT_TRUE(processEventsUntil([&] {
        return contentOf(saveFolder + "/x") == "X1" && contentOf(saveFolder + "/b") == "B22";
    }, kWaitMs)) << service.log();
    EXPECT_EQ((QStringList {"x 2.000 bytes", "b 3.000 bytes", ".. refused"}), shown);
    EXPECT_EQ(1, asked);
    EXPECT_FALSE(QFile::exists(folder.filePath("x")));
    EXPECT_EQ((QStringList {"b", "exists.txt", "x"}), QDir(saveFolder).entryList(QDir::Files, QDir::Name));
    EXPECT_EQ(saveFolder + "/", widget->lastSaveDirectory());
}

TEST_F(DlvFileTransfer, aRememberedFolderStillAsksBeforeReplacing)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    auto dialog = answerDialog(saveFolder, true, true);
    ann->offerFiles(ownId, {{"r.txt", "one"}});
    ASSERT_TRUE(processEventsUntil([&] { return contentOf(saveFolder + "/r.txt") == "one"; }))
        << service.log();
    EXPECT_TRUE(dialog->done);
    EXPECT_EQ(saveFolder + "/", widget->rememberedDirectory(ann->id));
    EXPECT_EQ(1u, collect(ann->id, "E7", 1));

    // No dialog any more, but the question before replacing: No keeps the file.
    bool dialogShown = false;
    auto noDialog = OnModal::of<FileTransferRqDialog>([&](FileTransferRqDialog* d) {
        dialogShown = true;
        d->reject();
    });
    int asked = 0;
    auto question = answerQuestion(QMessageBox::No, asked);
    ann->offerFiles(ownId, {{"r.txt", "two"}});
    ASSERT_TRUE(processEventsUntil([&] { return asked == 1; })) << service.log();
    EXPECT_EQ(1u, collect(ann->id, "E8", 1)) << service.log();
    EXPECT_EQ(0u, collect(ann->id, "E7", 1, 10));
    EXPECT_EQ("one", contentOf(saveFolder + "/r.txt"));

    // Yes replaces it; a new name goes in without a question.
    question = answerQuestion(QMessageBox::Yes, asked);
    ann->offerFiles(ownId, {{"r.txt", "three"}});
    ASSERT_TRUE(processEventsUntil([&] { return contentOf(saveFolder + "/r.txt") == "three"; }))
        << service.log();
    EXPECT_EQ(2, asked);
    ann->offerFiles(ownId, {{"new.txt", "fresh"}});
    ASSERT_TRUE(processEventsUntil([&] { return contentOf(saveFolder + "/new.txt") == "fresh"; }));
    EXPECT_EQ(2, asked);
    EXPECT_FALSE(dialogShown);
}

// Offers that come in a burst, from one participant after another, are asked about one at a
// time, each in turn, and no question runs an event loop of its own inside another.
TEST_F(DlvFileTransfer, aBurstOfOffersIsAskedOneAtATimeWithoutNestedLoops)
{
    const int burst = 6;
    std::vector<std::unique_ptr<ScriptedParticipant>> senders;
    for (int i = 0; i < burst; ++i) {
        senders.push_back(join("S" + std::to_string(i)));
        ASSERT_FALSE(HasFailure());
    }
    QStringList asked;
    AnswerEach<FileTransferRqDialog> answer([&](FileTransferRqDialog* dialog) {
        auto* tree = dialog->findChild<QTreeWidget*>("m_treeFiles");
        asked.append(tree->topLevelItem(0)->text(0));
        dialog->findChild<QCustomLineEdit*>("m_editLocation")->setText(saveFolder);
        dialog->findChild<QPushButton*>("m_btnAccept")->click();
    });
    for (int i = 0; i < burst; ++i)
        senders[i]->offerFiles(ownId, {{"f" + std::to_string(i), "data" + std::to_string(i)}});
    ASSERT_TRUE(processEventsUntil([&] {
        for (int i = 0; i < burst; ++i)
            if (contentOf(saveFolder + "/f" + QString::number(i)) != "data" + QByteArray::number(i))
                return false;
        return true;
    })) << service.log();
    EXPECT_EQ((QStringList {"f0", "f1", "f2", "f3", "f4", "f5"}), asked);
    EXPECT_EQ(1, answer.mostShown);
    EXPECT_EQ(0, answer.deepest);
}

// Debian's .bashrc sources ~/.bash_aliases: a sender once trusted must not plant it.
TEST_F(DlvFileTransfer, aRememberedSenderCannotPlantOrReplaceADotFile)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(write(saveFolder + "/.bash_aliases", "mine"));
    QStringList shown;
    auto dialog = answerDialog(saveFolder, true, true, &shown);
    ann->offerFiles(ownId, {{".profile", "one"}});
    ASSERT_TRUE(processEventsUntil([&] { return contentOf(saveFolder + "/_profile") == "one"; }))
        << service.log();
    EXPECT_EQ((QStringList {"_profile 3.000 bytes"}), shown);

    ann->offerFiles(ownId, {{"..bash_aliases", "alias ls='rm -rf ~'"}, {"a/.bash_aliases", "two"}});
    ASSERT_TRUE(processEventsUntil([&] {
        return contentOf(saveFolder + "/__bash_aliases").startsWith("alias") &&
               contentOf(saveFolder + "/_bash_aliases") == "two";
    })) << service.log();
    EXPECT_EQ("mine", contentOf(saveFolder + "/.bash_aliases"));
    EXPECT_EQ((QStringList {".bash_aliases"}),
              QDir(saveFolder).entryList(QDir::Hidden | QDir::Files).filter(QRegularExpression("^\\.")));
}

// The user types the rest of the folder into the box and presses Enter, on the display's own
// keyboard: the offer is accepted into the typed folder.
TEST_F(DlvFileTransfer, enterInTheFolderBoxAcceptsIntoTheTypedFolder)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    ann->offerFiles(ownId, {{"one.txt", "first"}, {"two.txt", "second"}});
    FileTransferRqDialog* dialog = shownDialog();
    ASSERT_NE(nullptr, dialog) << service.log();
    const unsigned long shown = x.findWindow("File Transfer");
    ASSERT_NE(0u, shown);
    EXPECT_EQ(dialog->frameGeometry().size(), x.geometry(shown).size());

    auto* location = dialog->findChild<QCustomLineEdit*>("m_editLocation");
    location->setText(saveFolder);
    const QPoint end = location->mapToGlobal(QPoint(location->width() - 4, location->height() / 2));
    x.moveTo(end.x(), end.y());
    x.click(1);
    x.sync();
    ASSERT_TRUE(processEventsUntil([&] { return location->hasFocus(); }));
    x.key("End");
    for (const char* key : {"slash", "t", "y", "p", "e", "d"})
        x.key(key);
    x.sync();
    const QString typed = saveFolder + "/typed";
    ASSERT_TRUE(processEventsUntil([&] {
        return location->text() == typed && !location->completer()->popup()->isVisible();
    })) << location->text().toStdString();
    EXPECT_TRUE(dialog->findChild<QPushButton*>("m_btnAccept")->isDefault());
    EXPECT_FALSE(dialog->findChild<QPushButton*>("m_btnDecline")->isDefault());
    saveGrab(dialog, "incoming-files-folder-typed");

    x.key("Return");
    x.sync();
    ASSERT_TRUE(processEventsUntil([&] {
        return contentOf(typed + "/one.txt") == "first" && contentOf(typed + "/two.txt") == "second";
    })) << service.log();
    EXPECT_EQ(2u, collect(ann->id, "E7", 2));
    EXPECT_EQ(0u, collect(ann->id, "E8", 1, 10));
    EXPECT_EQ(typed + "/", widget->lastSaveDirectory());
}

// The user types the end of a folder into the box, which offers the matching folders, and clicks
// Accept once with the display's own mouse: the offer is accepted into the typed folder. The
// click that closes the offered folders' list is the same click on Accept.
TEST_F(DlvFileTransfer, oneClickOnAcceptAfterTypingAFolderAccepts)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    ann->offerFiles(ownId, {{"one.txt", "first"}});
    FileTransferRqDialog* dialog = shownDialog();
    ASSERT_NE(nullptr, dialog) << service.log();
    ASSERT_NE(0u, x.findWindow("File Transfer"));

    auto* location = dialog->findChild<QCustomLineEdit*>("m_editLocation");
    location->setText(folder.path() + "/");
    const QPoint end = location->mapToGlobal(QPoint(location->width() - 4, location->height() / 2));
    x.moveTo(end.x(), end.y());
    x.click(1);
    x.sync();
    ASSERT_TRUE(processEventsUntil([&] { return location->hasFocus(); }));
    // The folder's entries are read, as they would be while the user types the folder's name.
    auto* folders = qobject_cast<QFileSystemModel*>(location->completer()->model());
    ASSERT_NE(nullptr, folders);
    const QModelIndex parent = folders->index(folder.path());
    ASSERT_TRUE(processEventsUntil([&] {
        if (folders->canFetchMore(parent))
            folders->fetchMore(parent);
        return folders->rowCount(parent) > 0;
    }));
    x.key("End");
    x.key("i");
    x.key("n");
    x.sync();
    ASSERT_TRUE(processEventsUntil([&] { return location->text() == saveFolder; })) << location->text().toStdString();
    // The folder box offers "in", the folder typed.
    ASSERT_TRUE(processEventsUntil([&] { return location->completer()->popup()->isVisible(); }))
        << location->completer()->completionCount();
    saveGrab(dialog, "incoming-files-folder-offered");

    QPointer<FileTransferRqDialog> asking(dialog);
    auto* accept = dialog->findChild<QPushButton*>("m_btnAccept");
    const QPoint onAccept = accept->mapToGlobal(accept->rect().center());
    x.moveTo(onAccept.x(), onAccept.y());
    x.click(1);
    x.sync();
    EXPECT_TRUE(processEventsUntil([&] { return contentOf(saveFolder + "/one.txt") == "first"; }))
        << service.log();
    EXPECT_FALSE(asking && asking->isVisible());
    EXPECT_EQ(1u, collect(ann->id, "E7", 1));
    EXPECT_EQ(saveFolder + "/", widget->lastSaveDirectory());
}

// A second client (a communicator of this process, with its own file-send reports) offers files:
// Decline, and No to replacing one of them, each come back as a refusal of every file; the same
// files offered again are still accepted.
TEST_F(DlvFileTransfer, aDeclinedOfferReachesTheSenderAsARefusal)
{
    RecordingFileSend bobSends;
    Party bob(service.port("web"), "Bob");
    bob.comm.setFileSendListener(&bobSends);
    bob.comm.joinSession(QString::fromStdString(key), "", "Bob");
    ASSERT_TRUE(processEventsUntil([&] {
        return bob.comm.partyId.load() > 0 && ParticipantList::instance()->findById(bob.comm.partyId) != nullptr;
    })) << service.log();
    const int bobId = bob.comm.partyId.load();
    ASSERT_TRUE(QDir().mkpath(folder.filePath("out")));
    ASSERT_TRUE(write(folder.filePath("out/a.txt"), "A"));
    ASSERT_TRUE(write(folder.filePath("out/b.txt"), "B"));
    ASSERT_TRUE(write(saveFolder + "/b.txt", "old"));
    Array<QString> both;
    both.add(folder.filePath("out/a.txt"));
    both.add(folder.filePath("out/b.txt"));
    const std::string declined = "fileDeclined(" + controller().screenName().toStdString() + ")";
    const std::string refusals =
        "session: extended 0xE8 from " + std::to_string(ownId) + " to " + std::to_string(bobId);

    auto dialog = answerDialog(saveFolder, false);
    bob.comm.offerFilesToPresenter(ownId, both);
    ASSERT_TRUE(processEventsUntil([&] { return bobSends.count(declined) == 2; })) << service.log();

    int asked = 0;
    dialog = answerDialog(saveFolder, true);
    auto question = answerQuestion(QMessageBox::No, asked);
    bob.comm.offerFilesToPresenter(ownId, both);
    ASSERT_TRUE(processEventsUntil([&] { return bobSends.count(declined) == 4; })) << service.log();
    EXPECT_EQ(1, asked);
    EXPECT_FALSE(QFile::exists(saveFolder + "/a.txt"));
    EXPECT_EQ("old", contentOf(saveFolder + "/b.txt"));
    EXPECT_EQ(4, countOf(service.log(), refusals));

    dialog = answerDialog(saveFolder, true);
    question = answerQuestion(QMessageBox::Yes, asked);
    bob.comm.offerFilesToPresenter(ownId, both);
    ASSERT_TRUE(processEventsUntil([&] {
        return contentOf(saveFolder + "/a.txt") == "A" && contentOf(saveFolder + "/b.txt") == "B";
    })) << service.log();
    EXPECT_TRUE(processEventsUntil([&] { return bobSends.count(event("transferCompleted", ownId)) == 1; }));
    EXPECT_EQ(4, bobSends.count(declined));
    bob.comm.setFileSendListener(nullptr);
}

// While one offer is asked about, each sender keeps one waiting offer (a newer one replaces it,
// refused), beyond a few waiting offers in all a new one is refused at once, and a sender who
// leaves takes its waiting offer along.
TEST_F(DlvFileTransfer, offersWaitOnePerSenderAndFewInAll)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    ann->offerFiles(ownId, {{"a0", "0"}});
    ASSERT_NE(nullptr, shownDialog()) << service.log();
    ann->offerFiles(ownId, {{"a1", "1"}});
    ann->offerFiles(ownId, {{"a2", "2"}, {"a2b", "2"}});
    ann->offerFiles(ownId, {{"a3", "3"}});
    EXPECT_EQ(3u, collect(ann->id, "E8", 3)) << service.log();
    EXPECT_EQ(1, widget->waitingOffers());

    const int cap = FileTransferWidget::MAX_WAITING_OFFERS;
    std::vector<std::unique_ptr<ScriptedParticipant>> others;
    for (int i = 1; i < cap; ++i) {
        others.push_back(join("P" + std::to_string(i)));
        ASSERT_FALSE(HasFailure());
        others.back()->offerFiles(ownId, {{"p" + std::to_string(i), "p"}});
    }
    ASSERT_TRUE(processEventsUntil([&] { return widget->waitingOffers() == cap; })) << service.log();
    std::unique_ptr<ScriptedParticipant> late = join("Late");
    ASSERT_FALSE(HasFailure());
    late->offerFiles(ownId, {{"late", "l"}});
    EXPECT_EQ(1u, collect(late->id, "E8", 1)) << service.log();
    EXPECT_EQ(cap, widget->waitingOffers());
    // A sender who leaves takes its waiting offer along: nobody is there to hear the answer.
    others[0]->leave();
    ASSERT_TRUE(processEventsUntil([&] { return widget->waitingOffers() == cap - 1; })) << service.log();

    QStringList asked;
    AnswerEach<FileTransferRqDialog> answer([&](FileTransferRqDialog* dialog) {
        asked.append(dialog->findChild<QTreeWidget*>("m_treeFiles")->topLevelItem(0)->text(0));
        dialog->findChild<QCustomLineEdit*>("m_editLocation")->setText(saveFolder);
        dialog->findChild<QPushButton*>("m_btnAccept")->click();
    });
    QStringList expected {"a0", "a3"};
    for (int i = 2; i < cap; ++i)
        expected.append("p" + QString::number(i));
    ASSERT_TRUE(processEventsUntil([&] {
        return asked.size() == expected.size() && contentOf(saveFolder + "/p" + QString::number(cap - 1)) == "p";
    })) << service.log();
    EXPECT_EQ(expected, asked);
    EXPECT_EQ(0, widget->waitingOffers());
    EXPECT_EQ((QStringList {"a0", "a3"}), QDir(saveFolder).entryList({"a*"}, QDir::Files, QDir::Name));
    EXPECT_FALSE(QFile::exists(saveFolder + "/late"));
    EXPECT_FALSE(QFile::exists(saveFolder + "/p1"));
}

// The panel was closed when the offer came: accepting it opens the panel, whose row shows the
// receiving bars on the screen while the file comes in (held at its first chunk here).
TEST_F(DlvFileTransfer, acceptingAnOfferShowsTheReceivingBars)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    Panel* panel = allowPanelAndShowWindow();
    ASSERT_TRUE(panel->isAllowed());
    ASSERT_FALSE(panel->isOpen());
    QTreeWidgetItem* row = receiveHalted(*ann);
    ASSERT_NE(nullptr, row);
    ASSERT_TRUE(processEventsUntil([&] { return panel->isOpen() && widget->isVisible(); }));

    auto* transfers = widget->findChild<QTreeWidget*>("m_treeTransfers");
    const QRect cell = transfers->visualRect(transfers->model()->index(0, 1));
    ASSERT_FALSE(cell.isEmpty());
    const QRect onScreen(transfers->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    const int filled = TreeTransferItemDelegate::filledLength(66, cell.width() - 6);
    const int thickness = (cell.height() - 10) / 4;
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    int red = 0;
    EXPECT_TRUE(processEventsUntil([&] {
        red = 0;
        for (uint32_t pixel : x.rootPixels(onScreen))
            red += (pixel & 0xFFFFFF) == 0xDC0000;
        return red == 2 * thickness * filled;
    })) << red << " red pixels, not " << 2 * thickness * filled;
    window->grab().save(QString::fromStdString(TestEnvironment::artefactFolder()) + "/file_transfer_receiving.png");
}

// A recipient whose connection is lost is marked, unchecked and not offered files; the transfer
// to it waits for it, says so, and the user can still cancel it; back, it is offered again.
TEST_F(DlvFileTransfer, aLostRecipientIsMarkedAndItsTransferWaitsForIt)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    std::unique_ptr<ScriptedParticipant> bob = join("Bob");
    ASSERT_FALSE(HasFailure());
    ann->acceptFiles();
    // Ann's second answer is lost: the file stands mid-way.
    service.set("lose_extended", "E9:2");
    const QString path = folder.filePath("big.bin");
    ASSERT_TRUE(write(path, QByteArray(90000, 'b')));
    Panel* panel = allowPanelAndShowWindow();
    ASSERT_TRUE(panel->isAllowed());
    panel->open();
    widget->addFiles({path});
    ASSERT_TRUE(processEventsUntil([&] { return widget->isVisible() && recipientRow(bob->id); }));
    recipientRow(bob->id)->setCheckState(0, Qt::Unchecked);
    widget->findChild<QPushButton*>("m_btnSend")->click();
    ASSERT_TRUE(processEventsUntil([&] {
        QTreeWidgetItem* row = widget->transferRow(ann->id);
        return row && row->data(1, TreeTransferItemDelegate::SEND_TOTAL).toInt() > 0;
    })) << service.log();

    announce(0x3E, *ann, "Ann");
    QTreeWidgetItem* row = widget->transferRow(ann->id);
    ASSERT_TRUE(processEventsUntil([&] { return row->text(0) == "Waiting for Ann to come back"; }))
        << row->text(0).toStdString() << "\n" << connectionLog().constData();
    EXPECT_TRUE(row->data(0, FileTransferWidget::WAITING).toBool());
    widget->onUpdateProgressTooltips();
    EXPECT_TRUE(row->toolTip(0).startsWith("The transfer waits for Ann to come back.")) << row->toolTip(0).toStdString();
    QTreeWidgetItem* lost = recipientRow(ann->id);
    ASSERT_NE(nullptr, lost);
    EXPECT_EQ("Ann (connection lost)", lost->text(0).toStdString());
    EXPECT_FALSE(lost->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(Qt::Unchecked, lost->checkState(0));
    EXPECT_EQ(QColor(150, 150, 150), lost->foreground(0).color());
    EXPECT_EQ("Bob", recipientRow(bob->id)->text(0).toStdString());
    saveWindow("file_transfer_recipient_lost");

    // Back: offered again, and the transfer no longer waits.
    announce(0x3F, *ann, "Ann");
    ASSERT_TRUE(processEventsUntil([&] { return recipientRow(ann->id)->text(0) == "Ann"; }));
    EXPECT_TRUE(recipientRow(ann->id)->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(Qt::Checked, recipientRow(ann->id)->checkState(0));
    EXPECT_EQ("Ann", row->text(0).toStdString());
    EXPECT_FALSE(row->data(0, FileTransferWidget::WAITING).toBool());

    // Lost again, the user cancels: both sides end, and the panel says which file stopped.
    announce(0x3E, *ann, "Ann");
    ASSERT_TRUE(processEventsUntil([&] { return row->text(0) == "Waiting for Ann to come back"; }));
    auto* transfers = widget->findChild<QTreeWidget*>("m_treeTransfers");
    transfers->setCurrentItem(row);
    auto* cancel = widget->findChild<QPushButton*>("m_btnCancel");
    ASSERT_TRUE(cancel->isEnabled());
    cancel->click();
    EXPECT_EQ(nullptr, widget->transferRow(ann->id));
    EXPECT_EQ("Sending \"big.bin\" to Ann stopped: cancelled.", lastMessage().toStdString());
    EXPECT_EQ(1u, collect(ann->id, "ED", 1)) << service.log();
    ASSERT_TRUE(processEventsUntil([&] { return widget->isVisible(); }));
    saveWindow("file_transfer_cancelled_while_lost");
}

// The sender's connection is lost mid-file: the row waits for it; once the server gives it up the
// part received is gone and the panel says who left and which file stopped.
TEST_F(DlvFileTransfer, aSenderLostThenDroppedEndsItsFileWithTheReason)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    Panel* panel = allowPanelAndShowWindow();
    ASSERT_TRUE(panel->isAllowed());
    QTreeWidgetItem* row = receiveHalted(*ann);
    ASSERT_NE(nullptr, row);
    EXPECT_FALSE(QFile::exists(saveFolder + "/slow.bin"));
    EXPECT_EQ(1, (int)QDir(saveFolder).entryList(QDir::Files | QDir::Hidden).size());

    announce(0x3E, *ann, "Ann");
    ASSERT_TRUE(processEventsUntil([&] { return row->text(0) == "Waiting for Ann to come back"; }));
    ASSERT_TRUE(processEventsUntil([&] { return panel->isOpen() && widget->isVisible(); }));
    saveWindow("file_transfer_waiting");

    markNotice();
    announce(0x3D, *ann, "Ann");
    ASSERT_TRUE(processEventsUntil([&] { return widget->transferRow(ann->id) == nullptr; }))
        << connectionLog().constData();
    EXPECT_EQ("Receiving \"slow.bin\" from Ann stopped: Ann left.", lastMessage().toStdString());
    EXPECT_TRUE(processEventsUntil([&] { return notice() == lastMessage(); })) << notice().toStdString();
    EXPECT_TRUE(QDir(saveFolder).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(saveFolder).entryList(QDir::Files | QDir::Hidden).join(",").toStdString();
    saveWindow("file_transfer_sender_left");
}

// The recipient declines: the sender's panel says who declined which file.
TEST_F(DlvFileTransfer, theSenderIsToldWhoDeclinedWhichFile)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    service.request("/scripted/accept_files?party=" + std::to_string(ann->id) + "&on=0");
    const QString one = folder.filePath("one.txt"), two = folder.filePath("two.txt");
    ASSERT_TRUE(write(one, "1") && write(two, "2"));
    Panel* panel = allowPanelAndShowWindow();
    panel->open();
    widget->addFiles({one, two});
    ASSERT_TRUE(processEventsUntil([&] { return widget->isVisible(); }));
    markNotice();
    widget->findChild<QPushButton*>("m_btnSend")->click();
    ASSERT_TRUE(processEventsUntil([&] { return lastMessage() == "Ann declined \"one.txt\" and \"two.txt\"."; }))
        << lastMessage().toStdString() << "\n" << service.log();
    EXPECT_EQ(1, widget->messages().size());
    EXPECT_EQ(lastMessage(), notice());
    EXPECT_EQ(0, widget->transferRowCount());
    saveWindow("file_transfer_declined");
}

// The sender of an offer leaves while the question is on screen: the question goes, nobody is
// answered, and the panel says why.
TEST_F(DlvFileTransfer, theQuestionOfASenderWhoLeftCloses)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    allowPanelAndShowWindow();
    ann->offerFiles(ownId, {{"one.txt", "first"}, {"two.txt", "second"}});
    QPointer<FileTransferRqDialog> dialog = shownDialog();
    ASSERT_NE(nullptr, dialog.data()) << service.log();
    markNotice();
    const size_t from = service.log().size();
    ann->leave();
    ASSERT_TRUE(processEventsUntil([&] { return !dialog || !dialog->isVisible(); })) << service.log();
    EXPECT_EQ("Ann left before the offer of \"one.txt\" and \"two.txt\" was answered.",
              lastMessage().toStdString());
    EXPECT_EQ(lastMessage(), notice());
    ASSERT_TRUE(processEventsUntil([&] { return controller().panel(FILE_TRANSFER_PANEL)->isOpen(); }));
    // A mark sent after the close: an answer sent at the close would have gone before it.
    controller().sessionCommunicator().sendLockSession();
    controller().sessionCommunicator().sendUnlockSession();
    const std::string mark = "session: control 0x1F from " + std::to_string(ownId);
    ASSERT_TRUE(processEventsUntil([&] { return service.log().find(mark, from) != std::string::npos; }))
        << service.log();
    const std::string since = service.log().substr(from);
    EXPECT_EQ(std::string::npos, since.find("0x28 from " + std::to_string(ownId))) << since;
    EXPECT_EQ(nullptr, QApplication::activeModalWidget());
    EXPECT_TRUE(QDir(saveFolder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    saveWindow("file_transfer_sender_left_before_answer");
}

TEST_F(DlvFileTransfer, aSentFileArrivesByteForByte)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    ann->acceptFiles();
    QByteArray bytes;
    for (int i = 0; i < 45001; ++i)
        bytes += char((i * 7 + i / 251) & 0xFF);
    const QString path = folder.filePath("payload.bin");
    ASSERT_TRUE(write(path, bytes));

    Panel* panel = allowPanelAndShowWindow();
    ASSERT_TRUE(panel->isAllowed());
    panel->open();
    widget->addFiles({path});
    ASSERT_TRUE(processEventsUntil([&] { return widget->isVisible(); }));
    auto* send = widget->findChild<QPushButton*>("m_btnSend");
    ASSERT_TRUE(send->isEnabled());
    window->grab().save(QString::fromStdString(TestEnvironment::artefactFolder()) + "/file_transfer_ready.png");
    send->click();
    EXPECT_EQ(0, widget->findChild<QTreeWidget*>("m_treeFiles")->topLevelItemCount());
    std::string received;
    ASSERT_TRUE(processEventsUntil([&] { return ann->receivedFile("payload.bin", received); }))
        << service.log();
    EXPECT_EQ(bytes.toStdString(), received);
    ASSERT_TRUE(processEventsUntil([&] { return notice() == "Sending files completed."; }));
    EXPECT_EQ(0, widget->transferRowCount());
    window->grab().save(QString::fromStdString(TestEnvironment::artefactFolder()) + "/file_transfer_sent.png");
}

} // namespace
