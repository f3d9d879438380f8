// The participant menu and the role boxes of the participant list in a real organizer session
// against the service fixture: what the scripted participants receive when the organizer picks
// a status, renames himself, disconnects a viewer or hands the presenter role over from the box.
#include "ClientApplication.h"
#include "ListenerTestTools.h"
#include "OnModal.h"
#include "ParticipantRows.h"
#include "RunningController.h"

#include "controller/ControllerEvent.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"

#include "tests/harness/GuiTest.h"
#include "tests/harness/XSession.h"
#include "tests/session/ServiceFixture.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/mainwindow/TrayManager.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/SessionInformationWidget.h"

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QImage>
#include <QMouseEvent>
#include <QWindow>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cctype>
#include <memory>

namespace {

std::string lowerHex(const std::string& bytes)
{
    std::string hex = ScriptedParticipant::hex(bytes);
    for (char& c : hex)
        c = (char)std::tolower((unsigned char)c);
    return hex;
}

std::string textHex(const std::string& text)
{
    return lowerHex(ScriptedParticipant::utf16(text));
}

// Qt and the X server agree that the popup is up, where Qt put it, and shows what Qt painted.
bool shownOnScreen(XSession& x, QWidget* popup)
{
    return processEventsUntil([&] {
        if (!popup->isVisible() || !popup->windowHandle() || !popup->windowHandle()->isExposed())
            return false;
        for (const XSession::TopLevel& top : x.viewableTopLevels()) {
            if (top.window != popup->winId())
                continue;
            if (top.rect != popup->geometry())
                return false;
            const QImage seen = x.grab(top.rect).convertToFormat(QImage::Format_RGB32);
            const QImage painted = popup->grab().toImage().convertToFormat(QImage::Format_RGB32);
            return seen.size() == painted.size() && seen == painted;
        }
        return false;
    }, kWaitMs);
}

class ParticipantMenu : public testing::Test {
protected:
    void SetUp() override
    {
        if (!claimInit())
            GTEST_SKIP() << "needs a process of its own";
        service.set("session_key", "123456789");
        initAt(service);
        if (HasFatalFailure())
            return;
        Dlv& dlv = controller();
        dlv.startSessionWithProfile(true);
        ASSERT_TRUE(processEventsUntil(
            [&] {
                const ParticipantInfo* own = ParticipantList::instance()->findById(dlv.sessionCommunicator().partyId.load());
                return own && own->isPresenter && own->isOrganizer && dlv.sessionCommunicator().organizer.load()
                    && dlv.sessionInformationWidget();
            }, kWaitMs))
            << service.log() << connectionLog().constData();
        ownId = dlv.sessionCommunicator().partyId.load();
        key = dlv.sessionKey().toStdString();
        widget = dlv.sessionInformationWidget();
    }

    // Joins and waits until the participant has its row.
    std::unique_ptr<ScriptedParticipant> join(const std::string& name)
    {
        auto participant = std::make_unique<ScriptedParticipant>(service, key, name);
        EXPECT_TRUE(processEventsUntil([&] { return row(participant->id) != nullptr; })) << service.log();
        return participant;
    }

    // True once the participant's entry is active and may present.
    bool mayPresent(int id)
    {
        return processEventsUntil([id] {
            const ParticipantInfo* entry = ParticipantList::instance()->findById(id);
            return entry && entry->active && entry->canPresenter;
        }, kWaitMs);
    }

    QTreeWidgetItem* row(int id) const
    {
        QTreeWidget* tree = widget->tree();
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (SessionInformationWidget::participantIdOf(tree->topLevelItem(i)) == id)
                return tree->topLevelItem(i);
        return nullptr;
    }

    QAction* entry(QTreeWidgetItem* forRow, int index)
    {
        widget->prepareRowMenu(forRow);
        return widget->participantMenu()->actions().value(index);
    }

    // The welcome (own status or name) comes first; what the menu sent follows it.
    std::string lastModule(int party, const char* sub)
    {
        const std::vector<std::string> got = modulesOf(service, party, 2, 10000, std::string("sub=") + sub);
        return got.empty() ? std::string() : got.back();
    }

    ServiceFixture service;
    int ownId = 0;
    std::string key;
    SessionInformationWidget* widget = nullptr;
};

TEST_F(ParticipantMenu, sendsTheChosenStatusToEveryOtherParticipant)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    std::unique_ptr<ScriptedParticipant> bob = join("Bob");
    ASSERT_FALSE(HasFailure());
    // The session's settings decide whether status signals are offered.
    controller().sessionSettings().userFeatures().setStatusSignals(true);
    QAction* status = entry(row(ownId), 3);
    ASSERT_TRUE(status->isVisible());
    status->trigger();

    const std::string own = std::to_string(ownId);
    for (const ScriptedParticipant* p : {ann.get(), bob.get()})
        EXPECT_EQ(line(0x41, ownId, p->id, textHex(own + ";3;1")), lastModule(p->id, "41")) << service.log();
    EXPECT_EQ(3, ParticipantList::instance()->findById(ownId)->status);
    EXPECT_EQ(3, row(ownId)->data(2, Qt::UserRole + 1).toInt());
}

// An empty name asks again; the accepted one is cut to 25 characters everywhere.
TEST_F(ParticipantMenu, renamesWithTheFirstTwentyFiveCharacters)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    const std::string thirty = "Abcdefghij, klmnopqrs,tuvwxyz";
    ASSERT_EQ(29u, thirty.size());
    const std::string typed = thirty + "!";
    const std::string kept = typed.substr(0, 25);
    // Each shown dialog takes the next answer; accept() hides it before the next one shows.
    const QString answers[] = {QString(), QString::fromStdString(typed)};
    int asked = 0;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || asked >= 2)
            return;
        EXPECT_EQ("Enter new name", dialog->labelText().toStdString());
        dialog->setTextValue(answers[asked++]);
        dialog->accept();
    });
    answerer.start(20);
    entry(row(ownId), 11)->trigger();

    EXPECT_EQ(2, asked);
    EXPECT_EQ(kept, row(ownId)->text(1).toStdString());
    EXPECT_EQ(kept, ParticipantList::instance()->findById(ownId)->name.toStdString());
    EXPECT_EQ(kept, controller().screenName().toStdString());
    EXPECT_EQ(line(0x42, ownId, ann->id, textHex(std::to_string(ownId) + ",1," + kept)), lastModule(ann->id, "42"))
        << service.log();
}

TEST_F(ParticipantMenu, disconnectsTheViewerWhenAnsweredYes)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    QAction* disconnect = entry(row(ann->id), 12);
    ASSERT_TRUE(disconnect->isVisible());
    std::string shown;
    bool yesIsDefault = false;
    std::unique_ptr<OnModal> answer = OnModal::of<QMessageBox>([&](QMessageBox* box) {
        shown = box->text().toStdString();
        yesIsDefault = box->defaultButton() == box->button(QMessageBox::Yes);
        box->button(QMessageBox::Yes)->click();
    });
    disconnect->trigger();

    EXPECT_EQ("Are you sure you want to disconnect \n Ann?", shown);
    EXPECT_TRUE(yesIsDefault);
    const std::vector<std::string> got = takeLines(service, ann->id, "type=20", 1, 10000);
    ASSERT_EQ(1u, got.size()) << service.log();
    EXPECT_EQ("20" + lowerHex(std::to_string(ann->id)) + "00", got[0]);
}

// The box's item names a participant, not a place: a leave and a join between opening the box
// and the choice still send the request to the one chosen.
TEST_F(ParticipantMenu, handsThePresenterRoleToTheChosenParticipantAfterOthersCameAndWent)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    std::unique_ptr<ScriptedParticipant> bob = join("Bob");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(mayPresent(bob->id));
    controller().sessionSettings().userFeatures().setSwitchPresenterEnabled(true);
    QCustomComboBox* box = widget->switchPresenterBox();
    widget->onComboSwitchPresenterClicked();
    EXPECT_TRUE(box->isEnabled());
    QListWidgetItem* chosen = nullptr;
    for (int i = 0; i < box->listWidget()->count(); ++i)
        if (box->listWidget()->item(i)->text() == "Bob")
            chosen = box->listWidget()->item(i);
    ASSERT_NE(nullptr, chosen);
    // The box refills on every join and leave; the item the user clicks is the one he saw.
    const std::unique_ptr<QListWidgetItem> clicked(chosen->clone());

    ann->leave();
    ASSERT_TRUE(processEventsUntil([&] { return ParticipantList::instance()->findById(ann->id) == nullptr; }));
    std::unique_ptr<ScriptedParticipant> cat = std::make_unique<ScriptedParticipant>(service, key, "Cat");
    ASSERT_TRUE(processEventsUntil([&] { return ParticipantList::instance()->findById(cat->id) != nullptr; }));
    widget->onComboSwitchPresenterItemClicked(clicked.get());

    EXPECT_EQ(bob->id, ParticipantList::instance()->switchTarget.id);
    EXPECT_EQ(1u, modulesOf(service, bob->id, 1, 10000, "sub=E2").size()) << service.log();
    EXPECT_TRUE(modulesOf(service, cat->id, 1, 300, "sub=E2").empty());
}

// Withdrawing the request puts the presenter's name back into the box that showed the choice.
TEST_F(ParticipantMenu, showsThePresenterAgainWhenTheRequestIsWithdrawn)
{
    std::unique_ptr<ScriptedParticipant> bob = join("Bob");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(mayPresent(bob->id));
    controller().sessionSettings().userFeatures().setSwitchPresenterEnabled(true);
    QCustomComboBox* box = widget->switchPresenterBox();
    widget->onComboSwitchPresenterClicked();
    QListWidgetItem* chosen = nullptr;
    for (int i = 0; i < box->listWidget()->count(); ++i)
        if (box->listWidget()->item(i)->text() == "Bob")
            chosen = box->listWidget()->item(i);
    ASSERT_NE(nullptr, chosen);
    widget->onComboSwitchPresenterItemClicked(chosen);
    ASSERT_EQ(1u, modulesOf(service, bob->id, 1, 10000, "sub=E2").size()) << service.log();
    box->setText("Bob");

    controller().cancelSwitchPresenter();
    const ParticipantInfo* presenter = ParticipantList::instance()->presenter();
    ASSERT_NE(nullptr, presenter);
    EXPECT_EQ(presenter->name, box->text());
    EXPECT_NE("Bob", box->text());
}

// The name is all that follows the second comma, commas of its own included.
TEST_F(ParticipantMenu, showsANameWithCommasAsTheOtherClientSentIt)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    const std::string name = "Smith, Ann, Dr.";
    ann->module(0x42, ScriptedParticipant::utf16(std::to_string(ann->id) + ",1," + name), std::to_string(ownId));
    ASSERT_TRUE(processEventsUntil([&] { return row(ann->id)->text(1).toStdString() == name; }))
        << row(ann->id)->text(1).toStdString() << "\n" << service.log();
    EXPECT_EQ(name, ParticipantList::instance()->findById(ann->id)->name.toStdString());
}

// A status another client sends shows on its row alone; one that names somebody else is not the
// sender's to give and changes nothing.
TEST_F(ParticipantMenu, showsAReceivedStatusOnTheSendersRow)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    std::unique_ptr<ScriptedParticipant> bob = join("Bob");
    ASSERT_FALSE(HasFailure());
    const std::string to = std::to_string(ownId);
    const std::string annId = std::to_string(ann->id), bobId = std::to_string(bob->id);
    struct Case {
        int status;
        bool icon;
    } cases[] = {{4, true}, {9, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ann->module(0x41, ScriptedParticipant::utf16(bobId + ";5;0"), to);
        ann->module(0x41, ScriptedParticipant::utf16(annId + ";" + std::to_string(c.status) + ";0"), to);
        ASSERT_TRUE(processEventsUntil(
            [&] { return ParticipantList::instance()->findById(ann->id)->status == c.status
                         && row(ann->id)->data(2, Qt::UserRole + 1).toInt() == c.status; }, kWaitMs))
            << service.log();
        EXPECT_EQ(c.icon, !row(ann->id)->icon(2).isNull());
        EXPECT_EQ(c.icon ? SessionInformationWidget::statusText(c.status) : QString(), row(ann->id)->toolTip(2));
        EXPECT_EQ(0, row(bob->id)->data(2, Qt::UserRole + 1).toInt());
        EXPECT_TRUE(row(bob->id)->icon(2).isNull());
        EXPECT_EQ(0, ParticipantList::instance()->findById(bob->id)->status);
    }
}

// Control the presenter hands out marks the holder's row alone; its end, by the presenter or by
// the viewer letting go, clears the mark and the box.
TEST_F(ParticipantMenu, marksTheRowOfWhoeverHoldsRemoteControl)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    std::unique_ptr<ScriptedParticipant> bob = join("Bob");
    ASSERT_FALSE(HasFailure());
    ParticipantList& list = *ParticipantList::instance();
    TrayManager& tray = controller().trayManager();
    auto marked = [&] { return rowsMarkedForControl(*widget); };
    const QLabel* image = widget->findChild<QLabel*>("m_lblImgRemoteCtrl");
    const QImage idle = image->pixmap().toImage();

    tray.startRemoteControl(*list.findById(ann->id));
    EXPECT_EQ(std::vector<int>{ann->id}, marked());
    EXPECT_EQ("Ann", widget->remoteControlBox()->text().toStdString());
    EXPECT_NE(idle, image->pixmap().toImage());
    tray.startRemoteControl(*list.findById(bob->id));
    EXPECT_EQ(std::vector<int>{bob->id}, marked());
    EXPECT_EQ("Bob", widget->remoteControlBox()->text().toStdString());
    EXPECT_FALSE(list.findById(ann->id)->hasRemoteControl);
    EXPECT_TRUE(list.findById(bob->id)->hasRemoteControl);
    // The notices go to the presenter's own entry too: a late echo of the older one changes nothing.
    const std::string echo = ScriptedParticipant::utf16(std::to_string(ann->id) + ";start;l");
    handleBytesNow(EVENT_REMOTE_CONTROL_NOTICE, echo);
    EXPECT_EQ(std::vector<int>{bob->id}, marked());
    EXPECT_EQ("Bob", widget->remoteControlBox()->text().toStdString());

    tray.onMenuStopRemoteControl(bob->id);
    EXPECT_TRUE(marked().empty());
    EXPECT_EQ(list.presenter()->name, widget->remoteControlBox()->text());
    EXPECT_EQ(idle, image->pixmap().toImage());
    // The former holder's new name is no holder's name for the box.
    bob->module(0x42, ScriptedParticipant::utf16(std::to_string(bob->id) + ",0,Robert"), std::to_string(ownId));
    ASSERT_TRUE(processEventsUntil([&] { return row(bob->id)->text(1) == "Robert"; })) << service.log();
    EXPECT_EQ(list.presenter()->name, widget->remoteControlBox()->text());

    // The viewer lets go himself.
    tray.startRemoteControl(*list.findById(ann->id));
    ASSERT_EQ(std::vector<int>{ann->id}, marked());
    // A viewer lets go of control he has been given: both grants must have reached him first.
    ASSERT_EQ(2u, takeLines(service, ann->id, "type=16", 2, 10000).size()) << service.log();
    service.request("/scripted/send?party=" + std::to_string(ann->id) + "&channel=control&payload=1C");
    ASSERT_TRUE(processEventsUntil([&] { return marked().empty(); })) << service.log();
    // Emptied, or the presenter's name once the list is laid out again: never the former holder.
    EXPECT_NE("Ann", widget->remoteControlBox()->text().toStdString());
    EXPECT_EQ(nullptr, list.remoteController());
}

// What the organizer sees: a viewer's row menu and both role boxes opened over the list.
TEST_F(ParticipantMenu, keepsPicturesOfTheRowMenuAndTheOpenRoleBoxes)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    std::unique_ptr<ScriptedParticipant> bob = join("Bob");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(mayPresent(bob->id));
    UserFeatures& features = controller().sessionSettings().userFeatures();
    features.setStatusSignals(true);
    features.setSwitchPresenterEnabled(true);
    features.setRemoteControlEnabled(true);
    widget->updateBoxEnabling();
    controller().mainWindow()->show();
    ASSERT_TRUE(processEventsUntil([&] { return widget->isVisible() && widget->tree()->isVisible(); }));
    XSession x;
    ASSERT_TRUE(x.open(qgetenv("DISPLAY").toStdString()));

    QMenu* menu = widget->participantMenu();
    widget->prepareRowMenu(row(ann->id));
    menu->popup(widget->tree()->mapToGlobal(QPoint(widget->tree()->width() / 2, widget->tree()->height())));
    ASSERT_TRUE(shownOnScreen(x, menu));
    EXPECT_TRUE(menu->actions().value(12)->isVisible());
    EXPECT_NE("", saveScreenGrab("participant_menu"));
    menu->close();
    ASSERT_TRUE(processEventsUntil([&] { return !menu->isVisible(); }));

    for (QCustomComboBox* box : {widget->switchPresenterBox(), widget->remoteControlBox()}) {
        SCOPED_TRACE(box->objectName().toStdString());
        ASSERT_TRUE(box->isEnabled());
        const QPoint at(box->width() / 2, box->height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, box->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(box, &press);
        ASSERT_TRUE(shownOnScreen(x, box->listWidget()));
        EXPECT_GE(box->listWidget()->count(), 2);
        EXPECT_NE("", saveScreenGrab(box == widget->switchPresenterBox() ? "switch_presenter_box" : "remote_control_box"));
        box->listWidget()->hide();
        ASSERT_TRUE(processEventsUntil([&] { return !box->listWidget()->isVisible(); }));
    }
}

} // namespace
