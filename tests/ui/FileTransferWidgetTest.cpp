// The file-transfer widget, its incoming-files dialog, its progress bars and its drop rule on a
// private display, without a controller: transfers are driven through the widget's slots as the
// session layer's signals would drive them.
#include "tests/ui/UiTest.h"

#include "tests/controller/OnModal.h"

#include "session/FileTransferMessages.h"
#include "ui/panels/FileTransferPanel.h"
#include "ui/panels/FileTransferRqDialog.h"
#include "ui/panels/FileTransferWidget.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/TransferTreeWidget.h"
#include "ui/panels/TreeTransferItemDelegate.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>

namespace {

// ---- Progress bars ----

struct BarCase {
    const char* name;
    // Percentages, a pair for each direction: the file being transferred first, then the whole
    // transfer. The four bars stand in the same order from top to bottom.
    int sendCurrent, sendTotal, receiveCurrent, receiveTotal;
    // Green or red pixels of each bar, from column 3; -1: the bar shows no grey remainder either.
    int filled[4];
};

void PrintTo(const BarCase& c, std::ostream* os)
{
    *os << c.name;
}

class TreeTransferBars : public testing::TestWithParam<BarCase> {};

// A 71 x 30 cell: bars are 65 pixels long and 5 high at rows 3-7, 9-13, 16-20 and 22-26.
TEST_P(TreeTransferBars, paintsEachBarPixelByPixel)
{
    const BarCase& c = GetParam();
    // Format_RGB32 keeps no meaningful alpha, which is why the comparisons below set the alpha
    // byte of each pixel before they compare it with an opaque qRgb value.
    QImage image(71, 30, QImage::Format_RGB32);
    // A colour that no bar uses, so a pixel left unpainted can be told from one painted in any bar
    // colour.
    const QRgb background = qRgb(1, 2, 3);
    image.fill(background);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter painter(&image);
        TreeTransferItemDelegate::paintBars(&painter, image.rect(), c.sendCurrent, c.sendTotal, c.receiveCurrent,
                                            c.receiveTotal);
    }
    const int rows[4][2] = {{3, 7}, {9, 13}, {16, 20}, {22, 26}};
    for (int y = 0; y < 30; ++y) {
        // Stays -1 in the rows between and around the bars, where the background has to survive.
        int bar = -1;
        for (int b = 0; b < 4; ++b)
            if (y >= rows[b][0] && y <= rows[b][1])
                bar = b;
        for (int x = 0; x < 71; ++x) {
            QRgb expected = background;
            // Columns 3 to 67 are the 65 pixels of a bar; three columns on either side of it stay
            // background.
            if (bar >= 0 && x >= 3 && x <= 67) {
                const bool sending = bar < 2;
                const int filled = c.filled[bar];
                // The grey remainder of both bars of a direction depends on that direction's total
                // alone, so a current percentage without a total is drawn with nothing behind it.
                const bool hasTotal = sending ? c.sendTotal > 0 : c.receiveTotal > 0;
                if (filled > 0 && x < 3 + filled)
                    expected = sending ? qRgb(0, 180, 0) : qRgb(220, 0, 0);
                else if (hasTotal)
                    expected = qRgb(240, 240, 240);
            }
            // ASSERT and not EXPECT: a bar in the wrong place would otherwise report up to 2130
            // pixels one by one.
            ASSERT_EQ(expected, image.pixel(x, y) | 0xFF000000u) << "x " << x << " y " << y;
        }
    }
}

// A bar fills 65 * percent / 100 pixels, rounded down: 50 gives 32, 99 gives 64. Two limits apply:
// 1 percent would give 0 but still shows one pixel, and 150 percent stops at 65.
INSTANTIATE_TEST_SUITE_P(
    Values, TreeTransferBars,
    testing::Values(BarCase {"one percent is one pixel", 1, 50, 0, 0, {1, 32, 0, 0}},
                    BarCase {"full and over full", 100, 150, 0, 0, {65, 65, 0, 0}},
                    BarCase {"no total shows no grey", 40, 0, 0, 0, {26, 0, 0, 0}},
                    BarCase {"receiving in red below", 0, 0, 10, 20, {0, 0, 6, 13}},
                    BarCase {"both directions", 50, 10, 99, 100, {32, 6, 64, 65}}),
    [](const testing::TestParamInfo<BarCase>& info) {
        // GoogleTest takes only letters, digits and underscores in a test name, so the spaces of
        // the readable case names are replaced. The cast keeps isalnum defined for characters with
        // a negative value.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum((unsigned char)ch))
                ch = '_';
        return name;
    });

// The delegate gets its four percentages from item data roles in column 1. Only two of them are
// set here, and the absent ones have to count as 0.
TEST(TreeTransferItemDelegate, readsTheRowValuesOfTheProgressColumn)
{
    REQUIRE_UI(uiDisplay());
    QTreeWidget tree;
    tree.setColumnCount(2);
    auto* row = new QTreeWidgetItem(&tree);
    row->setData(1, TreeTransferItemDelegate::SEND_CURRENT, 40);
    row->setData(1, TreeTransferItemDelegate::RECEIVE_TOTAL, 100);
    QImage image(71, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    {
        QPainter painter(&image);
        TreeTransferItemDelegate delegate;
        delegate.paint(&painter, option, tree.model()->index(0, 1));
    }
    // 40 percent fill 26 pixels, columns 3 to 28, so column 28 is the last green one of the
    // sending file's bar.
    EXPECT_EQ(qRgb(0, 180, 0), image.pixel(3 + 25, 5) | 0xFF000000u);
    // 100 percent reach column 67, the last of the bar for the whole receiving transfer.
    EXPECT_EQ(qRgb(220, 0, 0), image.pixel(67, 24) | 0xFF000000u);
    // The receiving current-file bar has its total: grey from column 3 on.
    EXPECT_EQ(qRgb(240, 240, 240), image.pixel(3, 18) | 0xFF000000u);
}

// ---- The widget ----

Array<FileRequestInfo> offer(const std::vector<std::pair<QString, int64_t>>& files);

// A file-transfer panel with its widget in a plain window, and the child controls found by object
// name. The participant list is one shared instance, so it is emptied before and after each test.
// The raw pointers own nothing.
struct Rig {
    Rig()
    {
        ParticipantList::instance()->clear();
        panel = std::make_unique<FileTransferPanel>();
        window = std::make_unique<QWidget>();
        widget = static_cast<FileTransferWidget*>(panel->createWidget(window.get()));
        files = widget->findChild<TransferTreeWidget*>("m_treeFiles");
        transfers = widget->findChild<QTreeWidget*>("m_treeTransfers");
        recipients = widget->findChild<QTreeWidget*>("m_treeRecipients");
        send = widget->findChild<QPushButton*>("m_btnSend");
    }
    // Runs before the members are destroyed, so the list is emptied while the widget still exists.
    // After that the window goes before the panel, as the reverse of their declaration.
    ~Rig() { ParticipantList::instance()->clear(); }

    void join(int id, const QString& name, bool mayTransfer = true)
    {
        auto* entry = new ParticipantInfo(id, name);
        // Set before the entry reaches the list and the widget, so that the recipient row is built
        // with the right in place.
        entry->canFileTransfer = mayTransfer;
        ParticipantList::instance()->add(entry);
        widget->addRecipient(entry);
    }

    std::unique_ptr<FileTransferPanel> panel;
    std::unique_ptr<QWidget> window;
    FileTransferWidget* widget = nullptr;
    TransferTreeWidget* files = nullptr;
    QTreeWidget* transfers = nullptr;
    QTreeWidget* recipients = nullptr;
    QPushButton* send = nullptr;
};

// A path already listed is skipped, whether it came from an earlier call or from the same one. A
// row shows the bare file name and keeps the whole path in its tooltip.
TEST(FileTransferWidget, dropsPathsAlreadyListedOrRepeatedInOneCall)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    EXPECT_EQ(QSize(250, 240), rig.widget->size());
    rig.widget->addFiles({"/tmp/a.txt", "/tmp/b.txt", "/tmp/a.txt"});
    ASSERT_EQ(2, rig.files->topLevelItemCount());
    EXPECT_EQ("a.txt", rig.files->topLevelItem(0)->text(0).toStdString());
    EXPECT_EQ("/tmp/a.txt", rig.files->topLevelItem(0)->toolTip(0).toStdString());
    rig.widget->addFiles({"/tmp/b.txt", "/tmp/c.txt"});
    EXPECT_EQ(3, rig.files->topLevelItemCount());

    // Send waits for a recipient who may receive files; one without the right cannot be checked.
    EXPECT_FALSE(rig.send->isEnabled());
    // Files are listed already, so the button now depends on the recipients alone. A participant
    // without the right gets a disabled, unchecked row that does not count.
    rig.join(7, "Mute", false);
    EXPECT_FALSE(rig.send->isEnabled());
    EXPECT_FALSE(rig.recipients->topLevelItem(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(Qt::Unchecked, rig.recipients->topLevelItem(0)->checkState(0));
    // A recipient with the right starts out checked, so Send becomes available without a click.
    rig.join(8, "Ann");
    EXPECT_TRUE(rig.send->isEnabled());
}

// Two participants of the same name keep their own rows; a row stays while either direction runs.
TEST(FileTransferWidget, keysRowsByParticipantAndKeepsThemUntilBothDirectionsEnd)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    rig.join(5, "Guest");
    rig.join(6, "Guest");
    rig.widget->onSendTransferStarted(5);
    rig.widget->onReceiveTransferStarted(6);
    ASSERT_EQ(2, rig.transfers->topLevelItemCount());
    // Each transfer row adds 30 pixels to the widget's 240, and the height it reports for its
    // expanded state has to agree with the one it has.
    EXPECT_EQ(240 + 60, rig.widget->height());
    EXPECT_EQ(240 + 60, rig.widget->expandedHeight());
    EXPECT_EQ(60, rig.transfers->height());
    EXPECT_FALSE(rig.transfers->isHidden());

    // The last two arguments are percentages, the whole transfer before the current file: 30 and
    // 40 land in SEND_TOTAL and SEND_CURRENT.
    rig.widget->onSendTotalProgressUpdate(5, 1, "/home/me/one", 1, 30, 40);
    rig.widget->onReceiveTotalProgressUpdate(6, 1, "two", 1, 70, 80);
    QTreeWidgetItem* five = rig.widget->transferRow(5);
    QTreeWidgetItem* six = rig.widget->transferRow(6);
    // Both participants are called Guest, so rows looked up by name would be one and the same.
    ASSERT_TRUE(five && six && five != six);
    EXPECT_EQ(40, five->data(1, TreeTransferItemDelegate::SEND_CURRENT).toInt());
    EXPECT_EQ(30, five->data(1, TreeTransferItemDelegate::SEND_TOTAL).toInt());
    EXPECT_EQ(0, five->data(1, TreeTransferItemDelegate::RECEIVE_TOTAL).toInt());
    EXPECT_EQ(70, six->data(1, TreeTransferItemDelegate::RECEIVE_TOTAL).toInt());
    EXPECT_EQ(80, six->data(1, TreeTransferItemDelegate::RECEIVE_CURRENT).toInt());

    rig.widget->onUpdateProgressTooltips();
    // The text is compared exactly, down to the two spaces before the sending percentage. The
    // tooltip stands on both columns, so one row is checked on column 1 and the other on column 0.
    EXPECT_EQ("Sending file: /home/me/one  40%\nTotal progress: 30%", five->toolTip(1).toStdString());
    EXPECT_EQ("Receiving file: two 80%\nTotal progress: 70%", six->toolTip(0).toStdString());

    // Guest 5 also sends to us; finishing our sending leaves the row for the receiving.
    rig.widget->onReceiveTransferStarted(5);
    rig.widget->onReceiveTotalProgressUpdate(5, 1, "three", 1, 10, 10);
    // Still two: the second direction joins the row that participant 5 already has.
    EXPECT_EQ(2, rig.transfers->topLevelItemCount());
    rig.widget->onSendTransferCompleted(5);
    ASSERT_EQ(five, rig.widget->transferRow(5));
    // The finished direction goes back to 0, so its bars disappear and its lines drop out of the
    // tooltip while the receiving goes on.
    EXPECT_EQ(0, five->data(1, TreeTransferItemDelegate::SEND_TOTAL).toInt());
    rig.widget->onUpdateProgressTooltips();
    EXPECT_EQ("Receiving file: three 10%\nTotal progress: 10%", five->toolTip(0).toStdString());
    rig.widget->onReceiveTransferCompleted(5);
    EXPECT_EQ(nullptr, rig.widget->transferRow(5));
    // Only the row of participant 6 is left.
    EXPECT_EQ(240 + 30, rig.widget->height());

    // Signals for participants without a row, or unknown ones, change nothing.
    rig.widget->onSendTransferCompleted(5);
    rig.widget->onSendTotalProgressUpdate(5, 1, "x", 1, 1, 1);
    rig.widget->onSendTransferStarted(99);
    EXPECT_EQ(1, rig.transfers->topLevelItemCount());

    // The second Guest is renamed: its rows change, the first Guest's stay.
    ParticipantList::instance()->setName(6, "Gil");
    rig.widget->renameParticipant("Guest", "Gil");
    EXPECT_EQ("Gil", six->text(0).toStdString());
    EXPECT_EQ("Guest", rig.recipients->topLevelItem(0)->text(0).toStdString());
    EXPECT_EQ("Gil", rig.recipients->topLevelItem(1)->text(0).toStdString());

    rig.join(9, "Cy");
    rig.widget->onSendTransferStarted(9);
    rig.widget->addFiles({"/tmp/a.txt"});
    // -1 stands for all participants: the running rows go, the files chosen for sending go with
    // them, and the widget shrinks back to its bare height.
    rig.widget->cancelTransfers(-1);
    EXPECT_EQ(0, rig.transfers->topLevelItemCount());
    EXPECT_TRUE(rig.transfers->isHidden());
    EXPECT_EQ(0, rig.files->topLevelItemCount());
    EXPECT_EQ(240, rig.widget->height());
}

// A transfer that stops is said below the transfers: which files, with whom, and why, in the
// words of the side that shows it; the last few messages stay, and the panel grows with them.
TEST(FileTransferWidget, saysWhichTransferStoppedAndWhy)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    rig.join(5, "Ann");
    rig.join(6, "Bob");
    auto* messages = rig.widget->findChild<QLabel*>("m_lblMessages");
    ASSERT_NE(nullptr, messages);
    EXPECT_TRUE(messages->isHidden());
    rig.widget->onSendTransferStarted(5);
    rig.widget->onSendTotalProgressUpdate(5, 2, "/home/me/a.bin", 1, 10, 20);
    rig.widget->onReceiveTransferStarted(6);
    rig.widget->onReceiveTotalProgressUpdate(6, 1, "b.bin", 1, 10, 20);
    // Two rows are open here, so this is 240 + 60; the height after the first stop is worked out
    // from it.
    const int withRows = rig.widget->height();

    // FILE_FAILURE_BY_PEER is a flag combined with the reason. It turns the sentence round: the
    // full disk is Ann's, not the user's own.
    rig.widget->onSendFilesCanceledForUser(5, {"a.bin", "c.bin"}, FILE_DISK_FULL | FILE_FAILURE_BY_PEER);
    EXPECT_EQ(nullptr, rig.widget->transferRow(5));
    ASSERT_EQ(1, rig.widget->messages().size());
    EXPECT_EQ("Sending \"a.bin\" and \"c.bin\" to Ann stopped: the disk of Ann is full.",
              rig.widget->messages().last().toStdString());
    EXPECT_FALSE(messages->isHidden());
    EXPECT_EQ(rig.widget->messages().last(), messages->text());
    // One row goes and the message label comes, with 10 pixels of spacing added to its own height.
    EXPECT_EQ(withRows - FileTransferWidget::ROW_HEIGHT + messages->height() + 10, rig.widget->height());
    EXPECT_EQ(rig.widget->height(), rig.widget->expandedHeight());

    // No files named: the row's current one.
    rig.widget->onReceivefilesCanceledForUser(6, {}, FILE_CANCELLED | FILE_FAILURE_BY_PEER);
    EXPECT_EQ("Receiving \"b.bin\" from Bob stopped: Bob cancelled.", rig.widget->messages().last().toStdString());
    EXPECT_EQ(0, rig.widget->transferRowCount());

    // The same reason reads differently by side: FILE_WRITE_FAILED alone means the file could not
    // be saved here, and with the peer flag that Ann could not save it.
    struct Case {
        bool sending;
        int failure;
        const char* said;
    } cases[] = {
        {false, FILE_DISK_FULL, "Receiving \"x\" from Ann stopped: the disk is full."},
        {false, FILE_WRITE_FAILED, "Receiving \"x\" from Ann stopped: the file could not be saved."},
        {true, FILE_READ_FAILED, "Sending \"x\" to Ann stopped: the file could not be read."},
        {true, FILE_WRITE_FAILED | FILE_FAILURE_BY_PEER, "Sending \"x\" to Ann stopped: Ann could not save the file."},
        {true, FILE_PARTICIPANT_LEFT, "Sending \"x\" to Ann stopped: Ann left."},
        {false, FILE_BROKEN, "Receiving \"x\" from Ann stopped: Ann sent damaged data."},
        {true, FILE_CANCELLED, "Sending \"x\" to Ann stopped: cancelled."},
    };
    for (const Case& c : cases) {
        if (c.sending) {
            // Each round starts the transfer anew, because the stop before it ended that direction
            // and a stop without a running transfer leaves no message.
            rig.widget->onSendTransferStarted(5);
            rig.widget->onSendFilesCanceledForUser(5, {"x"}, c.failure);
        } else {
            rig.widget->onReceiveTransferStarted(5);
            rig.widget->onReceivefilesCanceledForUser(5, {"x"}, c.failure);
        }
        EXPECT_EQ(c.said, rig.widget->messages().last().toStdString());
    }
    // Two messages came before the loop and seven from it. The check holds as long as MAX_MESSAGES
    // is no more than nine; a larger limit needs more cases.
    EXPECT_EQ(FileTransferWidget::MAX_MESSAGES, rig.widget->messages().size());
    // A stop reported for a direction that does not run says nothing.
    rig.widget->onSendFilesCanceledForUser(5, {"y"}, FILE_CANCELLED);
    EXPECT_EQ("Sending \"x\" to Ann stopped: cancelled.", rig.widget->messages().last().toStdString());

    // The user's own cancel of a participant's transfers is said too; cancelling all forgets them.
    rig.widget->onSendTransferStarted(6);
    // The progress update is what gives the row its current file. The cancel below names no file,
    // so the message takes this one, reduced to its last component.
    rig.widget->onSendTotalProgressUpdate(6, 1, "/tmp/z.bin", 1, 10, 20);
    rig.widget->cancelTransfers(6);
    EXPECT_EQ("Sending \"z.bin\" to Bob stopped: cancelled.", rig.widget->messages().last().toStdString());
    rig.window->show();
    rig.widget->show();
    saveGrab(rig.widget, "file-transfer-messages");
    // Unlike the cancel of one participant, this adds no message and removes the earlier ones, so
    // the label hides and its height is given back.
    rig.widget->cancelTransfers(-1);
    EXPECT_TRUE(rig.widget->messages().isEmpty());
    EXPECT_TRUE(messages->isHidden());
    EXPECT_EQ(240, rig.widget->height());
}

// A participant whose connection is lost is offered no files: its recipient row is marked,
// unchecked and disabled, and its transfer row says that it waits for it; back, both are as before.
TEST(FileTransferWidget, aLostParticipantIsOfferedNothingAndItsRowWaits)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    rig.join(5, "Ann");
    rig.join(6, "Bob");
    rig.widget->addFiles({"/tmp/a.txt"});
    rig.widget->onSendTransferStarted(5);
    // This pointer is used to the end of the test: refilling the recipients and renaming must
    // change the transfer row in place and not replace it.
    QTreeWidgetItem* row = rig.widget->transferRow(5);
    ASSERT_NE(nullptr, row);
    ParticipantInfo* ann = ParticipantList::instance()->findById(5);
    // Setting the flag alone tells the widget nothing; refillRecipients carries it into the
    // recipient rows and the transfer row.
    ann->connectionLost = true;
    rig.widget->refillRecipients();
    ASSERT_EQ(2, rig.recipients->topLevelItemCount());
    // Recipient rows are fetched from the tree again after every refill, since an older item
    // pointer may no longer be valid.
    QTreeWidgetItem* lost = rig.recipients->topLevelItem(0);
    EXPECT_EQ("Ann (connection lost)", lost->text(0).toStdString());
    EXPECT_FALSE(lost->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(Qt::Unchecked, lost->checkState(0));
    EXPECT_EQ(QColor(150, 150, 150), lost->foreground(0).color());
    EXPECT_FALSE(lost->toolTip(0).isEmpty());
    EXPECT_EQ(Qt::Checked, rig.recipients->topLevelItem(1)->checkState(0));
    // Bob is still checked and a file is listed, so losing Ann does not block sending to the
    // others.
    EXPECT_TRUE(rig.send->isEnabled());
    EXPECT_EQ("Waiting for Ann to come back", row->text(0).toStdString());
    EXPECT_TRUE(row->data(0, FileTransferWidget::WAITING).toBool());
    rig.widget->onUpdateProgressTooltips();
    // Only the beginning is fixed; what the tooltip says after that sentence is left open here.
    EXPECT_TRUE(row->toolTip(0).startsWith("The transfer waits for Ann to come back.")) << row->toolTip(0).toStdString();

    // A new name keeps the marks.
    ParticipantList::instance()->setName(5, "Annie");
    rig.widget->renameParticipant("Ann", "Annie");
    EXPECT_EQ("Annie (connection lost)", rig.recipients->topLevelItem(0)->text(0).toStdString());
    EXPECT_EQ("Waiting for Annie to come back", row->text(0).toStdString());

    ann->connectionLost = false;
    rig.widget->refillRecipients();
    EXPECT_EQ("Annie", rig.recipients->topLevelItem(0)->text(0).toStdString());
    EXPECT_TRUE(rig.recipients->topLevelItem(0)->flags() & Qt::ItemIsEnabled);
    // The mark was taken away while the connection was lost, and it comes back without the user
    // checking the row again.
    EXPECT_EQ(Qt::Checked, rig.recipients->topLevelItem(0)->checkState(0));
    EXPECT_EQ("Annie", row->text(0).toStdString());
    EXPECT_FALSE(row->data(0, FileTransferWidget::WAITING).toBool());
}

// The refusals of one offer make one message naming the files; the list's name is used.
TEST(FileTransferWidget, saysWhoDeclinedWhichFile)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    rig.join(5, "Ann");
    // Participant 5 is in the list as Ann, so the name that comes with the refusal is ignored.
    rig.widget->onSendFileDeclined(5, "Claimed", "a.txt");
    rig.widget->onSendFileDeclined(5, "Claimed", "b.txt");
    ASSERT_EQ(1, rig.widget->messages().size());
    EXPECT_EQ("Ann declined \"a.txt\" and \"b.txt\".", rig.widget->messages().last().toStdString());
    rig.widget->onSendFileDeclined(5, "Claimed", "c.txt");
    rig.widget->onSendFileDeclined(5, "Claimed", "d.txt");
    // Two files are named and the rest counted: four refusals give two names and "2 more".
    EXPECT_EQ("Ann declined \"a.txt\", \"b.txt\" and 2 more.", rig.widget->messages().last().toStdString());
    // Somebody the list does not know is named as the refusal says.
    rig.widget->onSendFileDeclined(9, "Zed", "z\u202Etxt.exe");
    ASSERT_EQ(2, rig.widget->messages().size());
    EXPECT_EQ("Zed declined \"z<U+202E>txt.exe\".", rig.widget->messages().last().toStdString());
    // Refusals are gathered only while their message is the latest one. Zed's came in between, so
    // this one starts afresh and does not become "3 more" in Ann's earlier message.
    rig.widget->onSendFileDeclined(5, "Claimed", "e.txt");
    EXPECT_EQ("Ann declined \"e.txt\".", rig.widget->messages().last().toStdString());
}

// The question about an offer closes when its sender leaves; the panel says so.
TEST(FileTransferWidget, closesTheQuestionOfASenderWhoLeft)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    rig.join(5, "Ann");
    rig.widget->onFileRequest(5, new Array<FileRequestInfo>(offer({{"one.txt", 10}, {"two.txt", 20}})));
    // A QPointer becomes null when the dialog is deleted, so the check after removeRecipient holds
    // whether the dialog is hidden or already gone.
    QPointer<FileTransferRqDialog> dialog;
    // The question is awaited through the event loop, and the sender may leave only once it is
    // visible; otherwise the test would not reach the closing of an open dialog.
    ASSERT_TRUE(processEventsUntil([&] {
        dialog = qobject_cast<FileTransferRqDialog*>(QApplication::activeModalWidget());
        return dialog && dialog->isVisible();
    }));
    rig.widget->removeRecipient(ParticipantList::instance()->findById(5));
    EXPECT_FALSE(dialog && dialog->isVisible());
    ASSERT_EQ(1, rig.widget->messages().size());
    EXPECT_EQ("Ann left before the offer of \"one.txt\" and \"two.txt\" was answered.",
              rig.widget->messages().last().toStdString());
    EXPECT_EQ(nullptr, QApplication::activeModalWidget());
    // The offer must not stay in the queue either, or it would be counted as waiting for an answer
    // from somebody who has gone.
    EXPECT_EQ(0, rig.widget->waitingOffers());
}

// One unsuitable entry refuses the whole drop, and so does an empty list, for which "every url is
// a file" would hold trivially. The files are really created, because a path that does not exist
// is refused.
TEST(TransferTreeWidget, takesADropOnlyWhenEveryUrlIsALocalFile)
{
    REQUIRE_UI(uiDisplay());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QList<QUrl> files;
    for (const char* name : {"one", "two", "three"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        files.append(QUrl::fromLocalFile(file.fileName()));
    }
    const QUrl directory = QUrl::fromLocalFile(folder.path());
    struct Case {
        const char* name;
        QList<QUrl> urls;
        bool taken;
    } cases[] = {
        {"three files", files, true},
        {"a folder", {directory}, false},
        {"a folder and a file", {files[0], directory}, false},
        {"a missing file", {QUrl::fromLocalFile(folder.filePath("none"))}, false},
        {"a remote file", {QUrl("http://127.0.0.1/x")}, false},
        {"no urls", {}, false},
    };
    for (const Case& c : cases) {
        QMimeData data;
        data.setUrls(c.urls);
        EXPECT_EQ(c.taken, TransferTreeWidget::holdsOnlyFiles(&data)) << c.name;
    }

    Rig rig;
    rig.window->show();
    QMimeData data;
    data.setUrls(files);
    // The event only points to the mime data, so the data has to outlive both events.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // An item view receives its drag and drop events through its viewport, so they are sent there
    // and not to the tree itself.
    QCoreApplication::sendEvent(rig.files->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rig.files->viewport(), &drop);
    ASSERT_EQ(3, rig.files->topLevelItemCount());
    // The rows keep the order of the urls.
    EXPECT_EQ("three", rig.files->topLevelItem(2)->text(0).toStdString());
}

// ---- The incoming-files dialog ----

Array<FileRequestInfo> offer(const std::vector<std::pair<QString, int64_t>>& files)
{
    Array<FileRequestInfo> out;
    for (const auto& file : files) {
        // Every offered file gets the same far folder; only name and size vary, which is all the
        // tests need.
        FileRequestInfo info(file.first, "/far", file.second, 0);
        out.append(&info, 1);
    }
    return out;
}

// The names are shown as they would be saved: without folders, a leading dot as an underscore, and
// a direction character written out. A name that cannot be used is listed as refused instead of
// with its size.
TEST(FileTransferRqDialog, showsOnlyTheLastNameComponentVisiblyAndTheSizes)
{
    REQUIRE_UI(uiDisplay());
    // Only the id goes to setRequest; the sender's name in the text below is looked up in the
    // shared list.
    auto* sender = new ParticipantInfo(4, "Ann");
    ParticipantList::instance()->add(sender);
    FileTransferRqDialog dialog(nullptr);
    EXPECT_EQ(QSize(362, 254), dialog.size());
    dialog.setRequest(4, offer({{"../../.bashrc", 1500}, {"a/b", 2500}, {"c", 1000}, {"..", 0},
                                {QString::fromUtf8("cod\u202Etxt.exe"), 0}}));
    auto* tree = dialog.findChild<QTreeWidget*>("m_treeFiles");
    ASSERT_EQ(5, tree->topLevelItemCount());
    // A unit is 1000 and not 1024, and KB begins above 1000: 1500 gives 1.500 KB, while exactly
    // 1000 is still written in bytes.
    const char* shown[][2] = {{"_bashrc", "1.500 KB"}, {"b", "2.500 KB"}, {"c", "1000.000 bytes"},
                              {"..", "refused"}, {"cod<U+202E>txt.exe", "0.000 bytes"}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(shown[i][0], tree->topLevelItem(i)->text(0).toStdString());
        EXPECT_EQ(shown[i][1], tree->topLevelItem(i)->text(1).toStdString());
    }
    // The refused entry counts among the five files. The sizes add up to 1500 + 2500 + 1000 =
    // 5000, which is 5.000 KB.
    EXPECT_EQ("Ann wants to transfer 5 file(s) to your computer.\nThe total size of all files is 5.000 KB",
              dialog.findChild<QLabel*>("m_lblInfo")->text().toStdString());
    // There is no Rig here to empty the shared list, so the test does it itself.
    ParticipantList::instance()->clear();
}

// Accept: an existing name asks once (No declines), a missing folder is made, and one that cannot
// be made is reported while the dialog stays open.
TEST(FileTransferRqDialog, asksBeforeReplacingAndReportsAFolderItCannotMake)
{
    REQUIRE_UI(uiDisplay());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* name : {"x", "b"}) {
        QFile file(folder.filePath(name));
        // Opening for writing is enough to create the empty file; its name is what matters.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Saved without their folders, these are "x" and "b", so both collide with the files just
    // made. One question must cover them together.
    const Array<FileRequestInfo> files = offer({{"../x", 1}, {"a/b", 1}});
    for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        FileTransferRqDialog dialog(nullptr);
        dialog.setRequest(4, files);
        dialog.setLocation(folder.path());
        int questions = 0;
        // Both handlers have to stand ready before exec, which does not return until the dialog
        // has been answered.
        auto onQuestion = OnModal::of<QMessageBox>([&](QMessageBox* box) {
            ++questions;
            EXPECT_TRUE(box->text().startsWith(" File(s) with the same filename already exist"));
            box->button(answer)->click();
        });
        auto onDialog = OnModal::of<FileTransferRqDialog>(
            [](FileTransferRqDialog* d) { d->findChild<QPushButton*>("m_btnAccept")->click(); });
        const int result = dialog.exec();
        EXPECT_EQ(1, questions);
        EXPECT_EQ(answer == QMessageBox::Yes ? QDialog::Accepted : QDialog::Rejected, result);
    }

    // A folder that is missing is made with its parents, without a question.
    {
        FileTransferRqDialog dialog(nullptr);
        dialog.setRequest(4, files);
        dialog.setLocation(folder.filePath("new/deeper"));
        // No handler waits for a message box here, so an unexpected question would keep the dialog
        // from ending.
        auto onDialog = OnModal::of<FileTransferRqDialog>(
            [](FileTransferRqDialog* d) { d->findChild<QPushButton*>("m_btnAccept")->click(); });
        EXPECT_EQ(QDialog::Accepted, dialog.exec());
        EXPECT_TRUE(QFileInfo(folder.filePath("new/deeper")).isDir());
    }

    // Under a plain file no folder can be made: the user is told and can choose again.
    {
        FileTransferRqDialog dialog(nullptr);
        dialog.setRequest(4, files);
        // "x" is one of the plain files made at the top, so a folder below it can never be
        // created.
        dialog.setLocation(folder.filePath("x/sub"));
        bool told = false;
        auto onDialog = OnModal::of<FileTransferRqDialog>([&](FileTransferRqDialog* d) {
            // Set up before the click, because the click returns only after the error box has been
            // closed; the checks that follow rely on that.
            auto onError = OnModal::of<QMessageBox>([&](QMessageBox* box) {
                told = box->text().contains("cannot be created");
                box->button(QMessageBox::Ok)->click();
            });
            d->findChild<QPushButton*>("m_btnAccept")->click();
            EXPECT_TRUE(told);
            EXPECT_TRUE(d->isVisible());
            // The dialog is still open after the error, so it has to be declined for exec to
            // return.
            d->findChild<QPushButton*>("m_btnDecline")->click();
        });
        EXPECT_EQ(QDialog::Rejected, dialog.exec());
        // Checked again outside the handler, since a handler that never ran would have checked
        // nothing.
        EXPECT_TRUE(told);
    }
}

// Links and folders where a file would go are refused; ".", ".." and empty names too.
TEST(FileTransferRqDialog, refusesNamesThatCouldLeaveTheFolder)
{
    // No display is asked for: isAcceptable and savedName are static and are called without
    // creating a dialog.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
    // The link lies inside the folder but points out of it, so writing to its name would change a
    // file elsewhere.
    ASSERT_TRUE(QFile::link("/etc/hostname", folder.filePath("link")));
    // The last component decides. "../../.bashrc" passes because it is saved under a plain name in
    // the folder, "dir/" has nothing after its slash, and "../link" comes down to the existing
    // link.
    struct Case {
        const char* offered;
        bool acceptable;
    } cases[] = {{"../../.bashrc", true}, {"a/b", true}, {"..", false}, {".", false}, {"dir/", false},
                 {"sub", false}, {"../link", false}, {"..\\..\\win.ini", true}};
    for (const Case& c : cases) {
        FileRequestInfo file(c.offered, "/far", 1, 0);
        EXPECT_EQ(c.acceptable, FileTransferRqDialog::isAcceptable(folder.path(), file)) << c.offered;
    }
    // A backslash separates folders too, even where the local system would allow it inside a file
    // name.
    EXPECT_EQ("win.ini", FileTransferRqDialog::savedName("..\\..\\win.ini").toStdString());
    // Nothing received becomes a hidden file.
    EXPECT_EQ("_bashrc", FileTransferRqDialog::savedName("../../.bashrc").toStdString());
    // Each leading dot becomes an underscore, so three dots give three; the dot further inside the
    // name stays.
    EXPECT_EQ("___x.y", FileTransferRqDialog::savedName("...x.y").toStdString());
}

} // namespace
