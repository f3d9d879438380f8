// The organizer's side of a session against the service fixture: scripted
// participants join, rename, ask for colours and send logos, and what the
// organizer sends them is compared with the fixture's record of it byte for
// byte.
#include "ClientApplication.h"
#include "RunningController.h"
#include "ListenerTestTools.h"
#include "OnModal.h"
#include "ParticipantRows.h"

#include "controller/Application.h"
#include "controller/ControllerEvent.h"
#include "controller/Dlv.h"

#include "base/MD5.h"
#include "config/SettingsKeys.h"
#include "screenshare/DesktopMonitor.h"
#include "screenshare/ProviderCommunicator.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/TestEnvironment.h"
#include "tests/harness/XSession.h"
#include "tests/session/ServiceFixture.h"
#include "ui/mainwindow/BecomePresenterRequestDialog.h"
#include "ui/mainwindow/PopupFrame.h"
#include "ui/mainwindow/RemoteControlRequestDialog.h"
#include "ui/mainwindow/TrayManager.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/panels/ChatPanel.h"
#include "ui/panels/ChatSettingsButton.h"
#include "ui/panels/ChatWidget.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/mainwindow/QCustomTextEdit.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/PushUrlDialog.h"
#include "ui/panels/RemoteKeyboardPanel.h"
#include "ui/panels/RemoteKeyboardWidget.h"
#include "ui/panels/SessionInformationWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/panels/UrlPushOpenDialog.h"
#include "tests/harness/XdgOpenRecorder.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>

#include <cctype>
#include <functional>
#include <sstream>

using namespace SettingsKeys;

namespace {

std::string hex32(uint32_t value)
{
    char text[9];
    snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::string colourHex(int id, const QColor& colour)
{
    char text[7];
    snprintf(text, sizeof text, "%02x%02x%02x", colour.red(), colour.green(), colour.blue());
    return hex32((uint32_t)id) + text;
}

std::string textHex(const std::string& text)
{
    return ScriptedParticipant::hex(ScriptedParticipant::utf16(text));
}

QColor colourOf(int id)
{
    const ParticipantInfo* entry = ParticipantList::instance()->findById(id);
    return entry ? entry->color : QColor();
}

std::string logoBytes(const QImage& image)
{
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    std::string out;
    for (uint32_t side : {(uint32_t)argb.width(), (uint32_t)argb.height()})
        for (int shift = 24; shift >= 0; shift -= 8)
            out += (char)(side >> shift);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            out += (char)qBlue(p);
            out += (char)qGreen(p);
            out += (char)qRed(p);
            out += (char)qAlpha(p);
        }
    return out;
}

// Events posted straight to the controller, as the listeners post them, without a session.
void postParticipant(int32_t type, int id, const QString& name, bool active = true)
{
    auto* record = new ParticipantInfo(id, name);
    record->active = active;
    controller().postEvent(type, 1, ControllerEvent::fromPointer(record));
}

void postBytes(int32_t type, const std::string& bytes)
{
    controller().postEvent(type, ControllerEvent::fromPointer(ControllerEvent::copyBytes(bytes.data(), (int)bytes.size())),
                           (int64_t)bytes.size());
}

// A participant who joins again keeps its entry and the colour it has; its record brings none.
TEST(DlvParticipantEvents, aRejoinKeepsTheEntryAndItsColour)
{
    ParticipantList& list = *ParticipantList::instance();
    postParticipant(EVENT_VIEWER_JOINED, 50, "Ann");
    ASSERT_TRUE(processEventsUntil([&] { return list.findById(50) != nullptr; }));
    postBytes(EVENT_PARTICIPANT_COLOR, std::string("\0\0\0\x32\xff\x80\0", 7));
    ASSERT_TRUE(processEventsUntil([&] { return list.findById(50)->color == QColor(255, 128, 0); }));
    EXPECT_FALSE(list.findById(50)->rejoined);
    // The presenter's click pointers draw in the same colours as the list.
    ColorManager* pointerColours = controller().providerCommunicator().controlChannel.clicks.colorManager();
    ASSERT_TRUE(pointerColours);
    EXPECT_EQ(QColor(255, 128, 0), pointerColours->color(50));

    controller().postEvent(EVENT_PARTICIPANT_INACTIVE, 1, 50);
    ASSERT_TRUE(processEventsUntil([&] { return !list.findById(50)->active; }));
    postParticipant(EVENT_PARTICIPANT_ACTIVE, 50, "ignored");
    ASSERT_TRUE(processEventsUntil([&] { return list.findById(50)->active; }));
    EXPECT_EQ("Ann", list.findById(50)->name);

    postParticipant(EVENT_VIEWER_JOINED, 50, "Ann again", false);
    ASSERT_TRUE(processEventsUntil([&] { return list.findById(50)->name == "Ann again"; }));
    EXPECT_EQ(1, list.count());
    EXPECT_TRUE(list.findById(50)->rejoined);
    EXPECT_TRUE(list.findById(50)->active);
    EXPECT_EQ(QColor(255, 128, 0), list.findById(50)->color);

    // Events about ids not in the list change nothing; colours of another length are ignored.
    postBytes(EVENT_PARTICIPANT_COLOR, std::string("\0\0\0\x32\x01\x02", 6));
    postParticipant(EVENT_PARTICIPANT_ACTIVE, 51, "Nobody");
    controller().postEvent(EVENT_VIEWER_LEFT, 1, 51);
    postBytes(EVENT_PARTICIPANT_RENAMED, ScriptedParticipant::utf16("51,0,Ghost"));
    postBytes(EVENT_PARTICIPANT_RENAMED, ScriptedParticipant::utf16("50,0,Annie"));
    ASSERT_TRUE(processEventsUntil([&] { return list.findById(50)->name == "Annie"; }));
    EXPECT_EQ(1, list.count());
    EXPECT_EQ(QColor(255, 128, 0), list.findById(50)->color);

    // The whiteboard's events find no whiteboard panel; their payloads are freed all the same.
    for (int32_t type : {EVENT_DRAWING_ALLOWED, EVENT_DRAWING_REVOKED, EVENT_WHITEBOARD_POINTER_ACK})
        controller().postEvent(type);
    postBytes(EVENT_WHITEBOARD_OBJECT, std::string(64, '\x07'));
    postBytes(EVENT_CHAT_MESSAGE, ScriptedParticipant::utf16("#0f0fff99[Ann] hi"));
    postBytes(EVENT_STATUS_MESSAGE, ScriptedParticipant::utf16("50;3;1"));
    postBytes(EVENT_CALL_INFO, std::string("D\0i\0a\0l\0", 8));
    ASSERT_TRUE(processEventsUntil([] { return controller().callInfo() == "Dial"; }));

    controller().postEvent(EVENT_VIEWER_LEFT, 1, 50);
    ASSERT_TRUE(processEventsUntil([&] { return list.count() == 0; }));
}

class DlvOrganizer : public testing::Test {
protected:
    void SetUp() override
    {
        if (!claimInit())
            GTEST_SKIP() << "needs a process of its own";
        service.set("session_key", "123456789");
        ownLogo = QImage(2, 1, QImage::Format_ARGB32);
        ownLogo.setPixel(0, 0, qRgba(1, 2, 3, 255));
        ownLogo.setPixel(1, 0, qRgba(200, 100, 50, 128));
        const QString path = QString::fromStdString(clientDataDirectory()) + "/own_logo.png";
        ASSERT_TRUE(ownLogo.save(path));
        initAt(service);
        if (HasFatalFailure())
            return;
        store().writeString(PFN_COMPANY_LOGO, path);
        store().accountFeatures.setByName("allow_company_logo_customization", "1");
        Dlv& dlv = controller();
        dlv.startSessionWithProfile(true);
        ASSERT_TRUE(processEventsUntil(
            [&] {
                const int id = dlv.sessionCommunicator().partyId.load();
                const ParticipantInfo* own = ParticipantList::instance()->findById(id);
                return own && own->isOrganizer && dlv.sessionCommunicator().organizer.load();
            }, kWaitMs))
            << service.log() << connectionLog().constData();
        ownId = dlv.sessionCommunicator().partyId.load();
        key = dlv.sessionKey().toStdString();
    }

    // Joins and waits until the organizer has it in its list.
    std::unique_ptr<ScriptedParticipant> join(const std::string& name)
    {
        auto participant = std::make_unique<ScriptedParticipant>(service, key, name);
        const int id = participant->id;
        EXPECT_TRUE(processEventsUntil([id] { return ParticipantList::instance()->findById(id) != nullptr; }))
            << service.log();
        return participant;
    }

    std::string settingsHex()
    {
        std::unique_ptr<XMLItem> xml(controller().sessionSettings().toXml());
        const String text = xml->toText(-1, true);
        return ScriptedParticipant::hex(std::string(text.c_str(), text.length()));
    }

    // What the organizer sends a newcomer: its colour, every other colour, the
    // own status and name, the session settings and, on a first join, the logo.
    std::vector<std::string> welcomeOf(int newcomer, const std::vector<int>& others)
    {
        std::vector<std::string> expected {line(0x4B, ownId, newcomer, colourHex(newcomer, colourOf(newcomer)))};
        for (int other : others)
            expected.push_back(line(0x4B, ownId, newcomer, colourHex(other, colourOf(other))));
        expected.push_back(line(0x41, ownId, newcomer, textHex(std::to_string(ownId) + ";0;0")));
        expected.push_back(line(
            0x42, ownId, newcomer, textHex(std::to_string(ownId) + ",0," + controller().screenName().toStdString())));
        expected.push_back(line(0x15, ownId, newcomer, settingsHex()));
        expected.push_back(line(0x4C, ownId, newcomer, ScriptedParticipant::hex(logoBytes(ownLogo))));
        return expected;
    }

    ServiceFixture service;
    QImage ownLogo;
    int ownId = 0;
    std::string key;
};

TEST_F(DlvOrganizer, bringsEveryNewcomerUpToDate)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(welcomeOf(ann->id, {ownId}), modulesOf(service, ann->id, 6)) << service.log();

    std::unique_ptr<ScriptedParticipant> bob = join("Bob");
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(welcomeOf(bob->id, {ownId, ann->id}), modulesOf(service, bob->id, 7)) << service.log();
    // The others hear only of the newcomer's colour.
    EXPECT_EQ((std::vector<std::string> {line(0x4B, ownId, ann->id, colourHex(bob->id, colourOf(bob->id)))}),
        modulesOf(service, ann->id, 0, 500));
    EXPECT_NE(colourOf(ann->id), colourOf(bob->id));
    EXPECT_TRUE(connectionLog().contains(
        QByteArray("OnViewerJoined, viewer_id: ") + QByteArray::number(bob->id) + ", viewers count: 2"));
}

// A colour request recolours its sender and reaches everybody else; one that
// names another participant is dropped before it reaches the controller.
TEST_F(DlvOrganizer, recoloursOnlyTheSenderOfAColourRequest)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    std::unique_ptr<ScriptedParticipant> bob = join("Bob");
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(7u, modulesOf(service, ann->id, 7).size());
    ASSERT_EQ(7u, modulesOf(service, bob->id, 7).size());
    const QColor bobsColour = colourOf(bob->id);

    // The server drops a request for another participant's colour; a lenient one lets the
    // organizer's own check see it.
    service.set("lenient_roles", "yes");
    ann->module(79, "", std::to_string(ownId)); // no payload: nothing to apply
    const auto request = [](int id, const char* rgb) {
        std::string bytes;
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += (char)((uint32_t)id >> shift);
        return bytes + std::string(rgb, 3);
    };
    ann->module(79, request(bob->id, "\x01\x02\x03"), std::to_string(ownId));
    ann->module(79, request(ann->id, "\x12\x34\x56"), std::to_string(ownId));
    ASSERT_TRUE(processEventsUntil([&] { return colourOf(ann->id) == QColor(0x12, 0x34, 0x56); }))
        << connectionLog().constData();
    EXPECT_EQ(bobsColour, colourOf(bob->id));
    // The participant list's rows show it too.
    if (SessionInformationWidget* widget = controller().sessionInformationWidget()) {
        EXPECT_TRUE(showsSwatchOf(rowOf(*widget, ann->id), QColor(0x12, 0x34, 0x56)));
        EXPECT_TRUE(showsSwatchOf(rowOf(*widget, bob->id), bobsColour));
    } else {
        ADD_FAILURE() << "no participant list";
    }
    EXPECT_EQ((std::vector<std::string> {line(0x4B, ownId, bob->id, colourHex(ann->id, QColor(0x12, 0x34, 0x56)))}),
        modulesOf(service, bob->id, 1));
    // The requester is not told its own colour back.
    EXPECT_TRUE(modulesOf(service, ann->id, 0, 300).empty());
    EXPECT_TRUE(connectionLog().contains("dropped")) << connectionLog().constData();
}

// The presenter pushes an address to all who may receive one, or to the one participant of a
// row; the text travels as hex-Unicode.
TEST_F(DlvOrganizer, pushesAddressesOnlyToThoseWhoMayReceiveThem)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    auto bob = std::make_unique<ScriptedParticipant>(service, key, "Bob", "<rights><can_chat>yes</can_chat></rights>");
    ASSERT_TRUE(processEventsUntil([&] { return ParticipantList::instance()->findById(bob->id) != nullptr; }));
    std::unique_ptr<ScriptedParticipant> cid = join("Cid");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(processEventsUntil([&] {
        const ParticipantInfo* own = ParticipantList::instance()->findById(ownId);
        return own && own->isPresenter;
    }));
    const auto pushes = [&](int party, int count, int ms = kWaitMs) {
        return modulesOf(service, party, count, ms, "sub=3C");
    };

    PushUrlDialog dialog(nullptr, &controller());
    dialog.setRecipient(ownId);
    ASSERT_EQ(3, dialog.m_cmbParticipants->count());
    EXPECT_EQ("All", dialog.m_cmbParticipants->itemText(0));
    EXPECT_EQ("Ann", dialog.m_cmbParticipants->itemText(1));
    EXPECT_EQ("Cid", dialog.m_cmbParticipants->itemText(2));
    EXPECT_TRUE(dialog.m_cmbParticipants->isEnabled());
    dialog.m_leditUrl->setText("abc");
    dialog.show();
    ASSERT_TRUE(processEventsUntil([&] { return dialog.isVisible(); }));
    EXPECT_EQ(QSize(394, 67), dialog.size());
    dialog.grab().save(QString::fromStdString(TestEnvironment::artefactFolder()) + "/push_url.png");
    dialog.onBtnSend();
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    const std::string abc = ScriptedParticipant::hex("006100620063");
    EXPECT_EQ((std::vector<std::string>{line(0x3C, ownId, ann->id, abc)}), pushes(ann->id, 1));
    EXPECT_EQ((std::vector<std::string>{line(0x3C, ownId, cid->id, abc)}), pushes(cid->id, 1));
    EXPECT_TRUE(pushes(bob->id, 0, 300).empty());

    // A row: that participant only, and it stays chosen through a language change.
    dialog.setRecipient(cid->id);
    EXPECT_EQ("Cid", dialog.m_cmbParticipants->currentText());
    EXPECT_FALSE(dialog.m_cmbParticipants->isEnabled());
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&dialog, &change);
    EXPECT_EQ("Cid", dialog.m_cmbParticipants->currentText());
    EXPECT_FALSE(dialog.m_cmbParticipants->isEnabled());
    dialog.m_leditUrl->setText("http://cid.test/");
    dialog.onBtnSend();
    EXPECT_EQ((std::vector<std::string>{line(0x3C, ownId, cid->id, ScriptedParticipant::hex(std::string(
                                                                   toHexUnicode("http://cid.test/").c_str())))}),
              pushes(cid->id, 1));

    // Nothing goes out for a row that may not receive, or without an address.
    dialog.setRecipient(bob->id);
    dialog.onBtnSend();
    EXPECT_EQ(QDialog::Rejected, dialog.result());
    dialog.setRecipient(ownId);
    dialog.m_leditUrl->setText("");
    dialog.onBtnSend();
    EXPECT_EQ(QDialog::Rejected, dialog.result());
    EXPECT_TRUE(pushes(ann->id, 0, 300).empty());
    EXPECT_TRUE(pushes(bob->id, 0, 300).empty());
    EXPECT_TRUE(pushes(cid->id, 0, 300).empty());
}

// A rename, a leave, and the list the organizer keeps of them.
TEST_F(DlvOrganizer, followsRenamesAndLeaves)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    std::unique_ptr<ScriptedParticipant> bob = join("Bob");
    ASSERT_FALSE(HasFailure());
    const std::string to = std::to_string(ownId);
    // Bob may not rename Ann; Ann may rename herself.
    bob->module(66, ScriptedParticipant::utf16(std::to_string(ann->id) + ",0,Mallory"), to);
    bob->module(66, ScriptedParticipant::utf16("broken"), to);
    ann->module(66, ScriptedParticipant::utf16(std::to_string(ann->id) + ",0,Ann, the second"), to);
    ASSERT_TRUE(processEventsUntil(
        [&] { return ParticipantList::instance()->findById(ann->id)->name == "Ann, the second"; }, kWaitMs));
    EXPECT_EQ("Bob", ParticipantList::instance()->findById(bob->id)->name);

    bob->leave();
    ASSERT_TRUE(processEventsUntil([&] { return ParticipantList::instance()->findById(bob->id) == nullptr; }));
    EXPECT_EQ(2, ParticipantList::instance()->count());
    EXPECT_TRUE(connectionLog().contains(QByteArray("OnViewerLeft, viewer_id: ") + QByteArray::number(bob->id)));
}

// The viewer's side: a scripted presenter leads the session, the controller
// joins it, and scripted participants join after it.
class DlvViewer : public testing::Test {
protected:
    void SetUp() override
    {
        if (!claimInit())
            GTEST_SKIP() << "needs a process of its own";
        initAt(service);
        if (HasFatalFailure())
            return;
        service.request("/session?key=" + key + "&password=&route=yes&locked=no");
        // The scripted participants stand in for the server's own announcements (0x4C, 0x43, ...),
        // which the service takes from anybody only under its lenient switch.
        service.set("lenient_roles", "yes");
        presenterId = std::stoi(service.request("/script?key=" + key + "&name=Alice").substr(6));
        beforeJoin();
        Dlv& dlv = controller();
        dlv.joinSession(QString::fromStdString(key), "", "Bob");
        ASSERT_TRUE(processEventsUntil([&] { return dlv.isViewerInSession(); }))
            << service.log() << connectionLog().constData();
        ASSERT_TRUE(processEventsUntil([] { return connectionLog().contains("OnPresenterInfo"); }));
        ownId = dlv.sessionCommunicator().partyId.load();
    }

    // Who is in the session before this client joins.
    virtual void beforeJoin() { }

    std::unique_ptr<ScriptedParticipant> join(const std::string& name)
    {
        auto participant = std::make_unique<ScriptedParticipant>(service, key, name);
        const int id = participant->id;
        EXPECT_TRUE(processEventsUntil([id] { return ParticipantList::instance()->findById(id) != nullptr; }))
            << service.log();
        return participant;
    }

    QString notice() { return controller().trayManager().popup()->messageLabel()->text(); }

    // The participant presents and this client watches him: the information widget, shown.
    SessionInformationWidget* watch(const ScriptedParticipant& presenter)
    {
        Dlv& dlv = controller();
        if (!makePresenter(presenter))
            return nullptr;
        // The viewing mode comes with the first picture, which no scripted presenter sends.
        dlv.postEvent(EVENT_VIEWING_STARTED);
        if (!processEventsUntil([&] { return dlv.sessionInformationWidget() != nullptr; }))
            return nullptr;
        dlv.panel(SESSION_INFORMATION_PANEL)->onStateChanged();
        return dlv.sessionInformationWidget();
    }

    // The participant hands itself the presenter role; true once this client knows it.
    bool makePresenter(const ScriptedParticipant& participant)
    {
        const int id = participant.id;
        service.request("/scripted/send?party=" + std::to_string(id) + "&channel=control&payload=4C"
                        + ScriptedParticipant::hex(std::to_string(id)));
        return processEventsUntil(
            [id] {
                const ParticipantInfo* presenter = ParticipantList::instance()->presenter();
                return presenter && presenter->id == id;
            }, kWaitMs);
    }

    ServiceFixture service;
    std::string key = "444555666";
    int presenterId = 0;
    int ownId = 0;
};

// The organizer's announcement names another participant: no entry under the
// user's name for it.
TEST_F(DlvViewer, keepsTheOwnNameForTheOwnEntry)
{
    ASSERT_TRUE(processEventsUntil([] { return connectionLog().contains("OnOrganizerInfo"); }));
    const ParticipantList& list = *ParticipantList::instance();
    for (int i = 0; i < list.count(); ++i) {
        SCOPED_TRACE(list.at(i)->id);
        if (list.at(i)->name == controller().screenName()) {
            EXPECT_EQ(ownId, list.at(i)->id);
        }
    }
    ASSERT_NE(nullptr, list.findById(presenterId));
    EXPECT_EQ("Alice", list.findById(presenterId)->name);
}

// A newcomer learns of everybody already there from the join's roster, with their rights and,
// once the server names them, their roles; nobody already there is announced as joining.
class DlvLateViewer : public DlvViewer {
protected:
    void beforeJoin() override
    {
        ann = std::make_unique<ScriptedParticipant>(service, key, "Ann", "<rights><can_chat>yes</can_chat></rights>");
        cid = std::make_unique<ScriptedParticipant>(service, key, "Cid");
    }

    std::unique_ptr<ScriptedParticipant> ann, cid;
};

TEST_F(DlvLateViewer, knowsEveryoneAlreadyThere)
{
    const ParticipantList& list = *ParticipantList::instance();
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const ParticipantInfo* presenter = list.findById(presenterId);
            return presenter && presenter->isPresenter && presenter->isOrganizer && list.findById(ann->id)
                   && list.findById(cid->id);
        }, kWaitMs))
        << service.log() << connectionLog().constData();
    const ParticipantInfo* alice = list.findById(presenterId);
    const ParticipantInfo* annEntry = list.findById(ann->id);
    const ParticipantInfo* cidEntry = list.findById(cid->id);
    EXPECT_EQ("Alice", alice->name);
    EXPECT_TRUE(alice->canRemoteControl);
    EXPECT_EQ("Ann", annEntry->name);
    EXPECT_TRUE(annEntry->canChat);
    EXPECT_FALSE(annEntry->canPresenter);
    EXPECT_FALSE(annEntry->isPresenter || annEntry->isOrganizer);
    EXPECT_TRUE(annEntry->active && cidEntry->active);
    EXPECT_TRUE(cidEntry->canPresenter);
    for (int id : {presenterId, ann->id, cid->id})
        EXPECT_TRUE(connectionLog().contains("OnViewerJoined, viewer_id: " + QByteArray::number(id))) << id;
    EXPECT_FALSE(notice().contains("has joined")) << notice().toStdString();
}

// The first presenter announcement after the join is silent; a change
// afterwards is told.
TEST_F(DlvViewer, tellsOfANewPresenterButNotOfTheFirst)
{
    EXPECT_FALSE(notice().contains("presenter"));
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    // A notice needs more than one entry; the own one comes with the first
    // picture.
    std::unique_ptr<ScriptedParticipant> cid = join("Cid");
    ASSERT_FALSE(HasFailure());
    EXPECT_FALSE(notice().contains("presenter"));
    service.request("/scripted/send?party=" + std::to_string(ann->id) + "&channel=control&payload=4C"
        + ScriptedParticipant::hex(std::to_string(ann->id)));
    ASSERT_TRUE(processEventsUntil([&] { return notice() == "Ann\nis now the presenter"; }))
        << notice().toStdString() << connectionLog().constData();
    EXPECT_TRUE(ParticipantList::instance()->findById(ann->id)->isPresenter);
    EXPECT_FALSE(ParticipantList::instance()->findById(cid->id)->isPresenter);
}

// Logos whose sizes do not give their length are ignored; one that does becomes
// the session logo.
TEST_F(DlvViewer, takesOnlyALogoOfTheRightSize)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    QImage sent(3, 2, QImage::Format_ARGB32);
    sent.fill(qRgba(10, 20, 30, 255));
    sent.setPixel(2, 1, qRgba(250, 0, 5, 7));
    const std::string right = logoBytes(sent);
    const std::string wrapped = std::string("\x40\0\0\x01\0\0\0\x04", 8) + std::string(16, '\x11');
    const std::string to = std::to_string(ownId);
    ann->module(76, right.substr(0, right.size() - 1), to);
    ann->module(76, right + '\0', to);
    ann->module(76, wrapped, to);
    ann->module(76, std::string("\0\0\0\x02", 4), to);
    // A colour after them tells when they have all been handled.
    ann->module(75, std::string("\0\0\0\x09\x01\x02\x03", 7), to);
    ASSERT_TRUE(processEventsUntil([&] { return connectionLog().contains("OnParticipantColor"); }));
    EXPECT_EQ(4, connectionLog().count("OnCompanyLogo"));
    EXPECT_TRUE(controller().sessionLogo().isNull());
    ann->module(76, right, to);
    ASSERT_TRUE(processEventsUntil([&] { return !controller().sessionLogo().isNull(); }));
    EXPECT_EQ(sent, controller().sessionLogo());
}


// A pushed address opens a question only when the presenter sent it.
TEST_F(DlvViewer, asksToOpenOnlyThePresentersPushes)
{
    XdgOpenRecorder recorder;
    recorder.installHere();
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    std::unique_ptr<ScriptedParticipant> cid = join("Cid");
    ASSERT_FALSE(HasFailure());
    const std::string to = std::to_string(ownId);
    const auto pushed = [](const char* url) { return std::string(toHexUnicode(QString::fromUtf8(url)).c_str()); };
    EXPECT_EQ("006100620063", pushed("abc"));
    cid->module(60, pushed("http://cid.test/"), to);
    service.request("/scripted/send?party=" + std::to_string(ann->id) + "&channel=control&payload=4C"
                    + ScriptedParticipant::hex(std::to_string(ann->id)));
    ASSERT_TRUE(processEventsUntil([&] { return notice() == "Ann\nis now the presenter"; }));
    ann->module(60, pushed("http://ann.test/\">"), to);
    const auto dialogs = [] {
        std::vector<UrlPushOpenDialog*> found;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<UrlPushOpenDialog*>(widget))
                found.push_back(dialog);
        return found;
    };
    ASSERT_TRUE(processEventsUntil([&] { return !dialogs().empty(); })) << connectionLog().constData();
    ASSERT_EQ(1u, dialogs().size());
    UrlPushOpenDialog* dialog = dialogs()[0];
    EXPECT_EQ("http://ann.test/\">", dialog->url());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(std::string::npos, connectionLog().toStdString().find("command: 60"));
    dialog->m_btnYes->click();
    ASSERT_TRUE(recorder.waitForCalls(1));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"http://ann.test/%22%3E"}}), recorder.calls());
}

// Counts the hides of a widget: a panel closed and opened again hides its widget once.
class HideCounter : public QObject {
public:
    int hides = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            ++hides;
        return false;
    }
};

// A shown main window of its own with every panel for the test's time; the controller's earlier
// one comes back afterwards.
class WindowOfItsOwn {
public:
    WindowOfItsOwn() : m_before(static_cast<MainWindow*>(controller().mainWindow())), m_window(std::make_unique<MainWindow>())
    {
        m_window->createPanels();
        controller().setMainWindow(m_window.get());
        m_window->show();
    }
    ~WindowOfItsOwn() { controller().setMainWindow(m_before); }
    MainWindow* operator->() const { return m_window.get(); }

private:
    MainWindow* m_before;
    std::unique_ptr<MainWindow> m_window;
};

// The presenter's notices open the remote keyboard while this viewer holds control, label it by
// the presenter's platform and close it again; its buttons send their codes to the presenter.
TEST_F(DlvViewer, remoteKeyboardFollowsThePresentersNotices)
{
    Dlv& dlv = controller();
    const WindowOfItsOwn window;
    auto* keyboard = static_cast<RemoteKeyboardPanel*>(dlv.panel(REMOTE_KEYBOARD_PANEL));
    ASSERT_NE(nullptr, keyboard);
    dlv.sessionSettings().viewerFeatures().setRemoteKeys(true);

    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(makePresenter(*ann));
    // The own entry and the viewing mode come with the first picture, which no scripted
    // presenter sends.
    dlv.postEvent(EVENT_VIEWING_STARTED);
    ASSERT_TRUE(processEventsUntil([&] { return ParticipantList::instance()->findById(ownId) != nullptr; }));
    EXPECT_FALSE(keyboard->isAllowed());
    const std::string to = std::to_string(ownId);
    const auto notify = [&](const std::string& text) { ann->module(68, ScriptedParticipant::utf16(text), to); };

    notify(to + ";start;l");
    ASSERT_TRUE(processEventsUntil([&] { return keyboard->isOpen(); })) << connectionLog().constData();
    RemoteKeyboardWidget* widget = keyboard->keyboardWidget();
    ASSERT_NE(nullptr, widget);
    HideCounter hides;
    widget->installEventFilter(&hides);
    for (int code = 0; code < 3; ++code) {
        EXPECT_EQ("n/a", widget->button(code)->text());
        EXPECT_FALSE(widget->button(code)->isEnabled());
    }
    EXPECT_NE(nullptr, widget->balloon());
    EXPECT_EQ("You are remotely controlling a Linux computer. The remote keyboard combinations are not yet supported "
              "for Linux.<br/><br/>",
              widget->balloonText().toStdString());
    window->grab().save(QString::fromStdString(TestEnvironment::artefactFolder()) + "/remote_keyboard_linux.png");

    // Still allowed: relabelled in place, not closed and opened again.
    notify(to + ";start;w");
    ASSERT_TRUE(processEventsUntil([&] { return widget->platform() == "w"; }));
    EXPECT_EQ(0, hides.hides);
    EXPECT_TRUE(keyboard->isOpen());
    EXPECT_EQ(nullptr, widget->balloon());
    const char* windows[] = {"Ctrl+Alt+Del", "Alt+Esc", "Win+E"};
    for (int code = 0; code < 3; ++code) {
        EXPECT_EQ(windows[code], widget->button(code)->text());
        EXPECT_TRUE(widget->button(code)->isEnabled());
    }
    window->grab().save(QString::fromStdString(TestEnvironment::artefactFolder()) + "/remote_keyboard_windows.png");
    QEvent languageChange(QEvent::LanguageChange);
    QCoreApplication::sendEvent(widget, &languageChange);
    EXPECT_EQ("Ctrl+Alt+Del", widget->button(0)->text());

    widget->button(0)->click();
    widget->button(2)->click();
    dlv.onSendAltF4();
    EXPECT_EQ((std::vector<std::string>{line(0x46, ownId, ann->id, "00000000"), line(0x46, ownId, ann->id, "00000002"),
                                        line(0x46, ownId, ann->id, "00000004")}),
              modulesOf(service, ann->id, 3, 10000, "sub=46"))
        << service.log();

    // An unknown platform disables the buttons and keeps their labels.
    notify(to + ";start;x");
    ASSERT_TRUE(processEventsUntil([&] { return widget->platform() == "x"; }));
    EXPECT_EQ("Win+E", widget->button(2)->text());
    EXPECT_FALSE(widget->button(2)->isEnabled());

    // Another participant's control, then the end of this viewer's: the panel goes.
    notify(std::to_string(ann->id) + ";start;w");
    notify("garbage");
    notify(to + ";stop;w");
    ASSERT_TRUE(processEventsUntil([&] { return !keyboard->isOpen(); }));
    EXPECT_FALSE(ParticipantList::instance()->findById(ownId)->hasRemoteControl);
    EXPECT_TRUE(logHolds("OnRemoteControlNotice: not")) << connectionLog().constData();

    widget->removeEventFilter(&hides);
}

// The presenter's notices mark the row of the one participant who holds control, this viewer's
// own included, until the notice of its end.
TEST_F(DlvViewer, participantListMarksWhoeverThePresenterSaysHoldsControl)
{
    const WindowOfItsOwn window;
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    std::unique_ptr<ScriptedParticipant> cid = join("Cid");
    ASSERT_FALSE(HasFailure());
    SessionInformationWidget* widget = watch(*ann);
    ASSERT_NE(nullptr, widget);
    ASSERT_EQ(ParticipantList::instance()->count(), widget->tree()->topLevelItemCount());
    auto marked = [&] { return rowsMarkedForControl(*widget); };
    const std::string to = std::to_string(ownId);
    const auto notify = [&](int holder, const char* action) {
        ann->module(68, ScriptedParticipant::utf16(std::to_string(holder) + ";" + action + ";l"), to);
    };

    notify(cid->id, "start");
    ASSERT_TRUE(processEventsUntil([&] { return marked() == std::vector<int>{cid->id}; }))
        << connectionLog().constData();
    EXPECT_EQ("Cid", widget->remoteControlBox()->text().toStdString());
    notify(ownId, "start");
    ASSERT_TRUE(processEventsUntil([&] { return marked() == std::vector<int>{ownId}; }));
    EXPECT_FALSE(ParticipantList::instance()->findById(cid->id)->hasRemoteControl);
    EXPECT_TRUE(ParticipantList::instance()->findById(ownId)->hasRemoteControl);
    notify(ownId, "stop");
    ASSERT_TRUE(processEventsUntil([&] { return marked().empty(); }));
    EXPECT_EQ("Ann", widget->remoteControlBox()->text().toStdString());
    EXPECT_EQ(nullptr, ParticipantList::instance()->remoteController());
}

// The presenter's control channel gives this viewer control, takes it away and refuses it: each
// says so in the tray, and the viewer window draws our own pointer only while we control.
TEST_F(DlvViewer, controlChannelNoticesSwitchTheViewerWindowsPointer)
{
    Dlv& dlv = controller();
    const WindowOfItsOwn window;
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    SessionInformationWidget* widget = watch(*ann);
    ASSERT_NE(nullptr, widget);
    const std::string to = std::to_string(ownId);
    const auto control = [&](const char* type) {
        service.request("/scripted/send?party=" + std::to_string(ann->id) + "&channel=control&payload=" + type
                        + ScriptedParticipant::hex(to + std::string(1, '\0')));
    };
    const auto notify = [&](const char* action) {
        ann->module(68, ScriptedParticipant::utf16(to + ";" + action + ";w"), to);
    };
    ViewerDlg& viewer = dlv.viewerDlg();
    ASSERT_TRUE(viewer.showsPresenterPointer());

    control("16");
    notify("start");
    ASSERT_TRUE(processEventsUntil(
        [&] { return notice() == "You have remote keyboard and mouse control." && !viewer.showsPresenterPointer(); }, kWaitMs))
        << notice().toStdString() << service.log();
    EXPECT_TRUE(dlv.viewerCommunicator().isRemoteControlActive());
    ASSERT_TRUE(processEventsUntil([&] { return rowsMarkedForControl(*widget) == std::vector<int>{ownId}; }));

    // Taken away: the presenter's stop, then his notice of it to everyone.
    service.request("/scripted/send?party=" + std::to_string(ann->id) + "&channel=control&payload=17");
    notify("stop");
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return notice() == "Remote keyboard and mouse control has been disabled." && viewer.showsPresenterPointer()
                   && rowsMarkedForControl(*widget).empty();
        }, kWaitMs))
        << notice().toStdString() << service.log();
    EXPECT_FALSE(dlv.viewerCommunicator().isRemoteControlActive());
    EXPECT_FALSE(ParticipantList::instance()->findById(ownId)->hasRemoteControl);

    control("1B");
    ASSERT_TRUE(processEventsUntil([&] { return notice() == "Remote keyboard and mouse control has been denied."; }, kWaitMs))
        << notice().toStdString() << service.log();
    EXPECT_TRUE(viewer.showsPresenterPointer());
    EXPECT_FALSE(dlv.viewerCommunicator().isRemoteControlActive());

    // Given again, then handed back by this viewer itself through the tray.
    control("16");
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.showsPresenterPointer(); })) << service.log();
    dlv.trayManager().onMenuStopRemoteControl(ownId);
    EXPECT_TRUE(viewer.showsPresenterPointer());
    EXPECT_FALSE(dlv.viewerCommunicator().isRemoteControlActive());
    EXPECT_TRUE(service.waitForLog("session: control 0x1C from " + to)) << service.log();
}

} // namespace

// ---- Presenter switching and remote control ----

namespace {

std::string switchRequest(int sender, bool withControl)
{
    return std::string("<xml remote_control=\"") + (withControl ? "yes" : "no") + "\"><sender id=\""
        + std::to_string(sender) + "\" name=\"\"/></xml>" + std::string(1, '\0');
}

// The control packets of a type that a scripted participant received, one hex line each.
std::vector<std::string> controlsOf(ServiceFixture& service, int party, const char* type, int count)
{
    return takeLines(service, party, std::string("type=") + type, count, 10000);
}

std::string hexOf(const std::string& text)
{
    std::string lower = ScriptedParticipant::hex(text);
    for (char& c : lower)
        c = (char)std::tolower((unsigned char)c);
    return lower;
}

// Set as Qt::Drawer | Qt::WindowStaysOnTopHint; the toolkit adds the title and button hints of a
// drawer, but never the context-help button.
void expectDrawerOnTop(QWidget* dialog)
{
    EXPECT_EQ(Qt::Drawer, dialog->windowType());
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
}

std::string fromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return out;
}

// A chat against the window's own panel: the widget the main window creates on activation.
struct ChatRig {
    ChatRig()
    {
        Dlv& dlv = controller();
        before = static_cast<MainWindow*>(dlv.mainWindow());
        window = std::make_unique<MainWindow>();
        window->createPanels();
        dlv.setMainWindow(window.get());
        dlv.sessionSettings().userFeatures().setChat(true);
        dlv.sessionSettings().presenterFeatures().setChat(true);
        panel = static_cast<ChatPanel*>(dlv.panel(CHAT_PANEL));
    }
    ~ChatRig() { controller().setMainWindow(before); }

    // What the main window does on activation; false while the panel may not open.
    bool create()
    {
        panel->clearUnreadFlag();
        widget = panel->chatWidget();
        if (!widget)
            return false;
        input = widget->findChild<QCustomTextEdit*>("m_textEditChatSend");
        received = widget->findChild<QCustomTextEdit*>("m_textEditChatReceived");
        chooser = widget->findChild<QCustomComboBox*>("m_comboBoxSelectParticipant");
        return input && received && chooser;
    }

    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QCoreApplication::sendEvent(input, &press);
    }

    // Types text as keys, each line break as Shift+Return.
    void type(const QString& text)
    {
        for (QChar c : text) {
            if (c == QLatin1Char('\n'))
                key(Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"));
            else
                key(Qt::Key_A, Qt::NoModifier, QString(c));
        }
    }

    MainWindow* before = nullptr;
    std::unique_ptr<MainWindow> window;
    ChatPanel* panel = nullptr;
    ChatWidget* widget = nullptr;
    QCustomTextEdit* input = nullptr;
    QCustomTextEdit* received = nullptr;
    QCustomComboBox* chooser = nullptr;
};

// Lines go out once per recipient as the fixture records them, and come in from a scripted
// participant shown as plain text, malformed ones included.
TEST_F(DlvOrganizer, chatsBothWaysWithScriptedParticipants)
{
    ChatRig rig;
    ASSERT_NE(nullptr, rig.panel);
    const std::string chat = "<rights><can_chat>yes</can_chat></rights>";
    auto ann = std::make_unique<ScriptedParticipant>(service, key, "Ann", chat);
    auto bob = std::make_unique<ScriptedParticipant>(service, key, "Bob", chat);
    auto mute = std::make_unique<ScriptedParticipant>(service, key, "Mute", "<rights></rights>");
    ASSERT_TRUE(processEventsUntil([&] {
        return ParticipantList::instance()->findById(ann->id) && ParticipantList::instance()->findById(bob->id)
            && ParticipantList::instance()->findById(mute->id);
    }, kWaitMs));
    ASSERT_TRUE(rig.create());
    rig.window->show();
    rig.panel->open();
    ASSERT_TRUE(processEventsUntil([&] { return rig.widget->isVisible(); }));
    // "All", Ann and Bob; neither the one without the right nor the user.
    ASSERT_EQ(3, rig.chooser->count());
    EXPECT_EQ("All", rig.chooser->listWidget()->item(0)->text());
    EXPECT_EQ(ann->id, rig.chooser->itemData(1).toInt());
    EXPECT_EQ(bob->id, rig.chooser->itemData(2).toInt());
    EXPECT_EQ(QSize(250, 165), rig.widget->size());

    rig.widget->setOwnColor(QColor(Qt::blue));
    EXPECT_EQ("#0f0fff", rig.widget->ownColorName());
    const std::string own = controller().screenName().toStdString();
    rig.type("hi");
    rig.key(Qt::Key_Return);
    const std::string toAll = "#0f0fff" + std::to_string(own.size() + 3) + "[" + own + "] hi";
    EXPECT_EQ(2 * toAll.size() + 2, ScriptedParticipant::utf16(toAll).size());
    EXPECT_EQ((std::vector<std::string>{line(0x3D, ownId, ann->id, textHex(toAll))}),
              modulesOf(service, ann->id, 1, 10000, "sub=3D"));
    EXPECT_EQ((std::vector<std::string>{line(0x3D, ownId, bob->id, textHex(toAll))}),
              modulesOf(service, bob->id, 1, 10000, "sub=3D"));
    EXPECT_TRUE(rig.input->toPlainText().isEmpty());

    // Shift+Return breaks the line; one line to Ann alone carries both.
    rig.chooser->setCurrentIndex(1);
    rig.type("a\nb");
    EXPECT_EQ("a\nb", rig.input->toPlainText());
    rig.key(Qt::Key_Return);
    const std::string tag = "[" + own + " @Ann] ";
    EXPECT_EQ((std::vector<std::string>{line(0x3D, ownId, ann->id,
                                             textHex("#0f0fff" + std::to_string(tag.size()) + tag + "a\nb"))}),
              modulesOf(service, ann->id, 1, 10000, "sub=3D"));
    EXPECT_TRUE(modulesOf(service, bob->id, 0, 300, "sub=3D").empty());
    EXPECT_TRUE(rig.received->toHtml().contains("a<br />b")) << rig.received->toHtml().toStdString();

    // 2001 characters pasted leave 2000.
    rig.input->insertPlainText(QString(2001, QLatin1Char('x')));
    EXPECT_EQ(2000, rig.input->toPlainText().size());
    rig.input->clear();

    // Received lines, well formed and not.
    const std::string to = std::to_string(ownId);
    struct Incoming {
        std::string bytes;
        QString shown;
    } incoming[] = {
        {ScriptedParticipant::utf16("#ff00005[Bo] x<y & z"), "[Bo]  x<y & z"},
        {ScriptedParticipant::utf16("#ff"), "#ff"},
        {ScriptedParticipant::utf16("#ff0000 <b>no tag</b>"), "#ff0000 <b>no tag</b>"},
        {ScriptedParticipant::utf16("#ff000099999999999[A] q"), "#ff000099999999999[A] q"},
        // Colour text that would be CSS shows no colour.
        {ScriptedParticipant::utf16("red;x:y5[Cy] w"), "[Cy]  w"},
        // An odd byte count: the last byte is no unit.
        {std::string("#\0f\0f\0f\0f\0f\0f\0" "3\0[\0Z\0]\0o\0k\0!", 27), "[Z] ok"},
    };
    for (const Incoming& line : incoming) {
        rig.received->clear();
        ann->module(61, line.bytes, to);
        ASSERT_TRUE(processEventsUntil([&] { return !rig.received->toPlainText().isEmpty(); }));
        EXPECT_EQ(line.shown.simplified(), rig.received->toPlainText().simplified());
        EXPECT_FALSE(rig.received->toHtml().contains("x:y"));
    }

    // A participant asks for the group-chat state; the presenter answers it alone.
    bob->module(64, "", to);
    std::vector<std::string> answer;
    ASSERT_TRUE(processEventsUntil([&] {
        answer = modulesOf(service, bob->id, 1, 20, "sub=3E");
        return !answer.empty();
    }, kWaitMs));
    EXPECT_EQ((std::vector<std::string>{line(0x3E, ownId, bob->id, "")}), answer);
    EXPECT_TRUE(modulesOf(service, ann->id, 0, 300, "sub=3E").empty());
    rig.window->grab().save(QString::fromStdString(TestEnvironment::artefactFolder()) + "/chat_organizer.png");
}

// The own colour follows a change of it, and leaving the session empties the conversation.
TEST_F(DlvOrganizer, chatTakesTheNewOwnColourAndEmptiesOnLeaving)
{
    ChatRig rig;
    auto ann = std::make_unique<ScriptedParticipant>(service, key, "Ann");
    ASSERT_TRUE(processEventsUntil([&] { return ParticipantList::instance()->findById(ann->id) != nullptr; }));
    ASSERT_TRUE(rig.create());
    controller().changeParticipantColor(QColor(Qt::blue), ownId);
    EXPECT_EQ("#0f0fff", rig.widget->ownColorName().toStdString());
    // Another participant's colour is not the own one.
    controller().changeParticipantColor(QColor(Qt::red), ann->id);
    EXPECT_EQ("#0f0fff", rig.widget->ownColorName().toStdString());

    ann->module(61, ScriptedParticipant::utf16("#ff00005[Ann] hi"), std::to_string(ownId));
    ASSERT_TRUE(processEventsUntil([&] { return !rig.received->toPlainText().isEmpty(); }));
    // As the session layer reports the end of the session.
    controller().postEvent(EVENT_SESSION_LEFT);
    ASSERT_TRUE(logHolds("OnSessionLeft"));
    EXPECT_TRUE(rig.received->toPlainText().isEmpty());
}

// A viewer asks for the permission when its widget is created; while group chat is off it can
// write to the presenter alone, also after a state change.
TEST_F(DlvViewer, keepsThePresenterWhileGroupChatIsOff)
{
    ChatRig rig;
    const std::string chat = "<rights><can_chat>yes</can_chat></rights>";
    auto ann = std::make_unique<ScriptedParticipant>(service, key, "Ann", chat);
    auto cid = std::make_unique<ScriptedParticipant>(service, key, "Cid", chat);
    ASSERT_TRUE(processEventsUntil([&] {
        return ParticipantList::instance()->findById(ann->id) && ParticipantList::instance()->findById(cid->id);
    }, kWaitMs));
    ASSERT_TRUE(makePresenter(*ann));
    controller().postEvent(EVENT_VIEWING_STARTED);
    ASSERT_TRUE(processEventsUntil([&] { return ParticipantList::instance()->findById(ownId) != nullptr; }));
    ASSERT_TRUE(rig.create());
    EXPECT_EQ((std::vector<std::string>{line(0x40, ownId, ann->id, "")}),
              modulesOf(service, ann->id, 1, 10000, "sub=40"));
    // Everybody, Alice (there before this client), Ann and Cid.
    ASSERT_EQ(4, rig.chooser->count());
    EXPECT_GT(rig.chooser->findData(presenterId), 0);
    const int annRow = rig.chooser->findData(ann->id);
    ASSERT_GT(annRow, 0);

    const std::string to = std::to_string(ownId);
    ann->module(63, "", to);
    ASSERT_TRUE(processEventsUntil([&] { return !rig.chooser->isEnabled(); }));
    EXPECT_EQ(annRow, rig.chooser->currentIndex());
    rig.panel->onStateChanged();
    EXPECT_EQ(annRow, rig.chooser->currentIndex());
    EXPECT_FALSE(rig.chooser->isEnabled());

    rig.input->setFocus();
    QFocusEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(rig.input, &focus);
    rig.type("psst");
    rig.key(Qt::Key_Enter);
    const std::string own = "Bob";
    const std::string tag = "[" + own + " @Ann] ";
    EXPECT_EQ((std::vector<std::string>{line(0x3D, ownId, ann->id, textHex(rig.widget->ownColorName().toStdString()
                                                                             + std::to_string(tag.size()) + tag + "psst"))}),
              modulesOf(service, ann->id, 1, 10000, "sub=3D"));
    EXPECT_TRUE(modulesOf(service, cid->id, 0, 300, "sub=3D").empty());

    ann->module(62, "", to);
    ASSERT_TRUE(processEventsUntil([&] { return rig.chooser->isEnabled(); }));
    EXPECT_EQ(annRow, rig.chooser->currentIndex());
}

} // namespace

// The organizer asks Ann; she accepts while the session is locked: she is told of the lock, and
// the organizer releases the role, hands it to her and forgets the target once she has started.
TEST_F(DlvOrganizer, handsThePresenterRoleToAParticipantWhoAccepts)
{
    Dlv& dlv = controller();
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    dlv.toggleSessionLock();
    ASSERT_TRUE(dlv.sessionCommunicator().sessionLocked.load());

    dlv.requestSwitchPresenter(ann->id);
    EXPECT_EQ(ann->id, ParticipantList::instance()->switchTarget.id);
    const std::vector<std::string> requests = modulesOf(service, ann->id, 1, 10000, "sub=E2");
    ASSERT_EQ(1u, requests.size()) << service.log();
    EXPECT_NE(std::string::npos, fromHex(requests[0].substr(requests[0].find("payload=") + 8))
                                     .find("remote_control=\"no\""))
        << requests[0];

    ann->module(0xE4, "", std::to_string(ownId));
    ASSERT_TRUE(logHolds("OnSwitchRoleReleased")) << connectionLog().constData() << service.log();
    // Released, handed over (the fixture answers 0x4A and 0x4B to their sender).
    const std::vector<std::string> handed = controlsOf(service, ann->id, "4C", 1);
    ASSERT_EQ(1u, handed.size()) << connectionLog().constData();
    EXPECT_EQ("4c" + hexOf(std::to_string(ann->id)) + "00", handed[0]);
    EXPECT_EQ((std::vector<std::string>{line(77, ownId, ann->id, "")}), modulesOf(service, ann->id, 1, 10000, "sub=4D"));
    EXPECT_FALSE(dlv.isPresenterRole());
    EXPECT_TRUE(dlv.isViewerRole());
    const std::string log = service.log();
    const std::string own = " from " + std::to_string(ownId);
    const size_t release = log.find("control 0x4A" + own);
    const size_t released = log.find("control 0x4B" + own, release);
    // After the own 0x4C of the session's start.
    const size_t set = log.find("control 0x4C" + own, released);
    ASSERT_NE(std::string::npos, release) << log;
    EXPECT_NE(std::string::npos, released) << log;
    EXPECT_NE(std::string::npos, set) << log;

    service.request("/scripted/send?party=" + std::to_string(ann->id) + "&channel=control&payload=4D");
    ASSERT_TRUE(logHolds("OnSwitchCompleted")) << connectionLog().constData();
    EXPECT_EQ(0, ParticipantList::instance()->switchTarget.id);
    EXPECT_EQ(0, dlv.initialViewingDirection());
}

// Handing the presenter role on allows group chat again and tells the chat's recipients; once a
// viewer, the former presenter may chat with everybody but no longer switch group chat.
TEST_F(DlvOrganizer, handingThePresenterRoleOnAllowsGroupChat)
{
    ChatRig rig;
    Dlv& dlv = controller();
    const std::string chat = "<rights><can_chat>yes</can_chat><can_presenter>yes</can_presenter></rights>";
    auto ann = std::make_unique<ScriptedParticipant>(service, key, "Ann", chat);
    auto bob = std::make_unique<ScriptedParticipant>(service, key, "Bob", chat);
    ASSERT_TRUE(processEventsUntil([&] {
        return ParticipantList::instance()->findById(ann->id) && ParticipantList::instance()->findById(bob->id);
    }, kWaitMs));
    ASSERT_TRUE(rig.create());
    rig.widget->sendGroupChatAllowed(false);
    EXPECT_FALSE(dlv.isGroupChatAllowed());
    for (int id : {ann->id, bob->id})
        EXPECT_EQ((std::vector<std::string>{line(0x3F, ownId, id, "")}), modulesOf(service, id, 1, 10000, "sub=3F"));

    dlv.requestSwitchPresenter(ann->id);
    ASSERT_EQ(1u, modulesOf(service, ann->id, 1, 10000, "sub=E2").size());
    ann->module(0xE4, "", std::to_string(ownId));
    ASSERT_TRUE(logHolds("OnBecomePresenterAccepted")) << connectionLog().constData();
    EXPECT_TRUE(dlv.isGroupChatAllowed());
    for (int id : {ann->id, bob->id})
        EXPECT_EQ((std::vector<std::string>{line(0x3E, ownId, id, "")}), modulesOf(service, id, 1, 10000, "sub=3E"));

    ASSERT_TRUE(processEventsUntil([&] { return dlv.isViewerRole(); })) << connectionLog().constData();
    EXPECT_TRUE(rig.widget->isGroupChatAllowed());
    EXPECT_TRUE(rig.chooser->isEnabled());
    auto* settings = rig.widget->findChild<ChatSettingsButton*>("m_btnChatSettings");
    ASSERT_NE(nullptr, settings);
    EXPECT_FALSE(settings->groupChatAction()->isEnabled());
}

// The server names another participant presenter, with no switch asked for: this client stops
// presenting and watches, without telling the server it released the role.
TEST_F(DlvOrganizer, becomesAViewerSilentlyWhenTheServerNamesAnotherPresenter)
{
    Dlv& dlv = controller();
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(dlv.isPresenterRole());
    ProviderCommunicator& presenting = dlv.providerCommunicator();
    ASSERT_EQ(ProviderControlChannel::WORKING, presenting.controlChannel.state());
    const size_t from = service.log().size();
    // Ann's 0x4C stands in for the server's choice: taken from her under the lenient switch only.
    service.set("lenient_roles", "yes");
    service.request("/scripted/send?party=" + std::to_string(ann->id) + "&channel=control&payload=4C"
                    + ScriptedParticipant::hex(std::to_string(ann->id)));
    ASSERT_TRUE(processEventsUntil([&] { return dlv.isViewerRole(); })) << connectionLog().constData();
    EXPECT_FALSE(dlv.isPresenterRole());
    EXPECT_EQ(ProviderControlChannel::IDLE, presenting.controlChannel.state());
    EXPECT_EQ(ProviderScreenChannel::IDLE, presenting.screenChannel.state());
    EXPECT_TRUE(ParticipantList::instance()->findById(ann->id)->isPresenter);
    EXPECT_TRUE(logHolds("BecomeViewer"));
    // Watching now: the pointer is asked of the new presenter.
    EXPECT_TRUE(processEventsUntil([&] {
        return service.log().find("control 0x0A from " + std::to_string(ownId), from) != std::string::npos;
    })) << service.log().substr(from);
    // Sent after the switch, the lock arrives after anything the switch sent.
    dlv.toggleSessionLock();
    ASSERT_TRUE(service.waitForLog("session: control 0x1E from " + std::to_string(ownId))) << service.log();
    EXPECT_EQ(std::string::npos, service.log().find("control 0x4B from " + std::to_string(ownId))) << service.log();
}

// A withdrawn request and a refused one leave no target; the refusal is told by name. Nobody is
// asked who is not in the list.
TEST_F(DlvOrganizer, aCancelledOrRefusedRequestLeavesNoTarget)
{
    Dlv& dlv = controller();
    std::unique_ptr<ScriptedParticipant> ann = join("Ann <i>B</i>");
    ASSERT_FALSE(HasFailure());
    dlv.requestSwitchPresenter(ann->id + 1000);
    EXPECT_EQ(0, ParticipantList::instance()->switchTarget.id);

    dlv.requestSwitchPresenter(ann->id);
    ASSERT_EQ(1u, modulesOf(service, ann->id, 1, 10000, "sub=E2").size());
    dlv.cancelSwitchPresenter();
    EXPECT_EQ((std::vector<std::string>{line(0xE3, ownId, ann->id, "")}), modulesOf(service, ann->id, 1, 10000, "sub=E3"));
    EXPECT_EQ(0, dlv.sessionCommunicator().pendingSwitchTarget.load());

    dlv.requestSwitchPresenter(ann->id);
    ASSERT_EQ(1u, modulesOf(service, ann->id, 1, 10000, "sub=E2").size());
    markNotice();
    ann->module(0xE5, "<r><reason><code>2</code><descr>Deny</descr></reason></r>" + std::string(1, '\0'),
                std::to_string(ownId));
    ASSERT_TRUE(logHolds("OnBecomePresenterDeclined")) << connectionLog().constData();
    EXPECT_EQ("Ann <i>B</i> refused to become the presenter.", notice());
    EXPECT_EQ(0, ParticipantList::instance()->switchTarget.id);
    EXPECT_TRUE(dlv.isPresenterRole());
}

// Ann asks for control and leaves before the presenter says yes: she is denied, and the viewer
// window shows the presenter's pointer. Cy asks, is granted and has control; a request withdrawn
// by the viewer closes the question as a refusal.
TEST_F(DlvOrganizer, grantsRemoteControlOnlyToAParticipantStillThere)
{
    Dlv& dlv = controller();
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    std::unique_ptr<ScriptedParticipant> cy = join("<b>Cy</b>");
    ASSERT_FALSE(HasFailure());
    const std::string to = std::to_string(ownId);

    std::string shown;
    auto leaveThenYes = OnModal::of<RemoteControlRequestDialog>([&](RemoteControlRequestDialog* dialog) {
        EXPECT_EQ(QSize(338, 139), dialog->size());
        EXPECT_EQ(Qt::ApplicationModal, dialog->windowModality());
        expectDrawerOnTop(dialog);
        EXPECT_EQ("Remote Control Request", dialog->windowTitle());
        shown = dialog->m_lblParticipant->text().toStdString();
        saveGrab(dialog, "remote_control_request");
        ann->leave();
        processEventsUntil([&] { return ParticipantList::instance()->findById(ann->id) == nullptr; });
        dialog->m_buttonYes->click();
    });
    markNotice();
    // Left over from controlling somebody else's screen: a denial puts the presenter's pointer back.
    dlv.viewerDlg().setLocalPointerMode();
    ann->module(67, "", to);
    ASSERT_TRUE(processEventsUntil([&] { return leaveThenYes->done && connectionLog().contains("denyRemoteControl"); }, kWaitMs))
        << connectionLog().constData();
    EXPECT_EQ("Ann?", shown);
    EXPECT_TRUE(connectionLog().contains(("denyRemoteControl, viewer_id: " + std::to_string(ann->id)).c_str()));
    EXPECT_EQ("Remote keyboard and mouse control disabled.", notice());
    EXPECT_TRUE(dlv.viewerDlg().showsPresenterPointer());

    auto yes = OnModal::of<RemoteControlRequestDialog>([&](RemoteControlRequestDialog* dialog) {
        EXPECT_EQ(Qt::PlainText, dialog->m_lblParticipant->textFormat());
        shown = dialog->m_lblParticipant->text().toStdString();
        saveGrab(dialog, "remote_control_request_markup_name");
        dialog->m_buttonYes->click();
    });
    cy->module(67, "", to);
    ASSERT_TRUE(processEventsUntil([&] { return yes->done && dlv.trayManager().remoteControlParticipantId() == cy->id; }, kWaitMs))
        << connectionLog().constData();
    EXPECT_EQ("<b>Cy</b>?", shown);
    EXPECT_EQ((std::vector<std::string>{"16" + hexOf(std::to_string(cy->id)) + "00"}), controlsOf(service, cy->id, "16", 1));

    // Withdrawn while asked: closed, and answered as a refusal.
    auto withdrawn = OnModal::of<RemoteControlRequestDialog>([&](RemoteControlRequestDialog*) {
        dlv.postEvent(EVENT_REMOTE_CONTROL_STOPPED);
    });
    cy->module(67, "", to);
    ASSERT_TRUE(processEventsUntil([&] { return withdrawn->done && connectionLog().contains("OnRemoteControlStopped"); }, kWaitMs));
    ASSERT_TRUE(processEventsUntil([&] {
        return count(connectionLog(), ("denyRemoteControl, viewer_id: " + std::to_string(cy->id)).c_str()) == 1;
    }));
    EXPECT_EQ(nullptr, QApplication::activeModalWidget());
    EXPECT_EQ(0, dlv.trayManager().remoteControlParticipantId());
}

// Ctrl+F12 typed on the presenter's display takes control back: the Control box names the
// presenter again, as it did before control was given.
TEST_F(DlvOrganizer, controlTakenBackWithControlF12NamesThePresenter)
{
    Dlv& dlv = controller();
    std::unique_ptr<ScriptedParticipant> cy = join("Cy");
    ASSERT_FALSE(HasFailure());
    SessionInformationWidget* w = dlv.sessionInformationWidget();
    ASSERT_NE(nullptr, w);
    const ParticipantInfo* presenter = ParticipantList::instance()->findById(ownId);
    ASSERT_NE(nullptr, presenter);
    const QString presenterName = presenter->name;
    auto yes = OnModal::of<RemoteControlRequestDialog>([](RemoteControlRequestDialog* dialog) {
        dialog->m_buttonYes->click();
    });
    cy->module(67, "", std::to_string(ownId));
    ASSERT_TRUE(processEventsUntil([&] { return yes->done && dlv.trayManager().remoteControlParticipantId() == cy->id; }, kWaitMs))
        << connectionLog().constData();
    EXPECT_EQ("Cy", w->remoteControlBox()->text().toStdString());

    // The combination is grabbed only while somebody holds control.
    ASSERT_TRUE(processEventsUntil([&] { return dlv.providerCommunicator().hotkeyHandler.isHandling(); }));
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    x.key("F12", "Control_L");
    ASSERT_TRUE(logHolds("OnRemoteControlStopped")) << connectionLog().constData();
    ASSERT_TRUE(processEventsUntil([&] { return dlv.trayManager().remoteControlParticipantId() == 0; }));
    EXPECT_EQ(presenterName.toStdString(), w->remoteControlBox()->text().toStdString());
    EXPECT_FALSE(presenterName.isEmpty());
    EXPECT_NE("", saveGrab(dlv.mainWindow(), "control-taken-back"));
}

// Requests that come in a burst: one question at a time, each viewer asked once however often
// it asks, and no question inside another.
TEST_F(DlvOrganizer, aBurstOfRemoteControlRequestsIsAskedOneAtATime)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    std::unique_ptr<ScriptedParticipant> cy = join("Cy");
    ASSERT_FALSE(HasFailure());
    const std::string to = std::to_string(ownId);
    std::vector<std::string> asked;
    AnswerEach<RemoteControlRequestDialog> answer([&](RemoteControlRequestDialog* dialog) {
        asked.push_back(dialog->m_lblParticipant->text().toStdString());
        dialog->m_buttonCancel->click();
    });
    // Every request is in before the first answer, so a repeat cannot pass for a new request.
    answer.answering = false;
    for (int i = 0; i < 3; ++i)
        ann->module(67, "", to);
    cy->module(67, "", to);
    const QByteArray annAsks = ("OnRemoteControlRequest: " + std::to_string(ann->id)).c_str();
    const QByteArray cyAsks = ("OnRemoteControlRequest: " + std::to_string(cy->id)).c_str();
    ASSERT_TRUE(processEventsUntil([&] { return count(connectionLog(), annAsks) == 3 && count(connectionLog(), cyAsks) == 1; }))
        << connectionLog().constData();
    answer.answering = true;
    const QByteArray cyDenied = ("denyRemoteControl, viewer_id: " + std::to_string(cy->id)).c_str();
    ASSERT_TRUE(processEventsUntil([&] { return count(connectionLog(), cyDenied) == 1; }))
        << connectionLog().constData();
    EXPECT_EQ((std::vector<std::string>{"Ann?", "Cy?"}), asked);
    EXPECT_EQ(1, count(connectionLog(), ("denyRemoteControl, viewer_id: " + std::to_string(ann->id)).c_str()));
    EXPECT_EQ(1, answer.mostShown);
    EXPECT_EQ(0, answer.deepest);
}

// The presenter Ann asks this viewer: a cancel closes the question; a refusal answers 2 "Deny";
// an acceptance with control sets the switch mode, answers later watch requests with 7 and, once
// the role arrives, starts presenting and gives Ann control.
TEST_F(DlvViewer, answersARequestToPresent)
{
    Dlv& dlv = controller();
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    const std::string to = std::to_string(ownId);
    ASSERT_TRUE(makePresenter(*ann));

    auto cancelled = OnModal::of<BecomePresenterRequestDialog>([&](BecomePresenterRequestDialog* dialog) {
        EXPECT_EQ(QSize(295, 200), dialog->size());
        expectDrawerOnTop(dialog);
        EXPECT_EQ("Switch Presenter Request", dialog->windowTitle());
        EXPECT_EQ("You have been asked to become the presenter.\nDo you accept?", dialog->m_lblQuestion->text());
        // The window may not be active yet: its focus widget is what it will give the keys to.
        EXPECT_EQ(dialog->m_btnYes, dialog->focusWidget());
        dialog->m_btnApplicationSelection->click();
        dialog->m_btnApplicationSelection->click();
        EXPECT_EQ(200, dialog->height());
        saveGrab(dialog, "become_presenter_request");
        ann->module(0xE3, "", to);
    });
    ann->module(0xE2, switchRequest(ann->id, false), to);
    ASSERT_TRUE(processEventsUntil([&] { return cancelled->done && logHolds("OnRequestCancelSwitchProvider", 100); }, kWaitMs))
        << connectionLog().constData();
    ASSERT_TRUE(processEventsUntil([] { return QApplication::activeModalWidget() == nullptr; }));

    auto refused = OnModal::of<BecomePresenterRequestDialog>([&](BecomePresenterRequestDialog* dialog) {
        EXPECT_EQ("You have been asked to become the presenter \nand allow remote control.Do you accept?",
                  dialog->m_lblQuestion->text());
        saveGrab(dialog, "become_presenter_request_with_control");
        dialog->m_btnNo->click();
    });
    ann->module(0xE2, switchRequest(ann->id, true), to);
    ASSERT_TRUE(processEventsUntil([&] { return refused->done && logHolds("sendBecomePresenterDenied", 100); }));
    const std::vector<std::string> denied = modulesOf(service, ann->id, 1, 20000, "sub=E5");
    ASSERT_EQ(1u, denied.size()) << connectionLog().constData();
    const std::string deniedText = fromHex(denied[0].substr(denied[0].find("payload=") + 8));
    EXPECT_NE(std::string::npos, deniedText.find("code=\"2\"")) << deniedText;
    EXPECT_NE(std::string::npos, deniedText.find("descr=\"Deny\"")) << deniedText;
    EXPECT_TRUE(refused->done);
    EXPECT_EQ(0, dlv.switchMode());

    auto accepted = OnModal::of<BecomePresenterRequestDialog>([&](BecomePresenterRequestDialog* dialog) {
        dialog->m_btnYes->click();
    });
    ann->module(0xE2, switchRequest(ann->id, true), to);
    ASSERT_TRUE(processEventsUntil([&] { return accepted->done && dlv.switchProgressDialog(); }));
    EXPECT_EQ((std::vector<std::string>{line(0xE4, ownId, ann->id, "")}), modulesOf(service, ann->id, 1, 20000, "sub=E4"));
    EXPECT_EQ(2, dlv.switchMode());
    EXPECT_EQ(ann->id, dlv.remoteControlGrantTarget());
    QDialog* progress = dlv.switchProgressDialog();
    ASSERT_NE(nullptr, progress);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(progress->isModal());
    EXPECT_EQ(QSize(275, 70), progress->size());
    // A title and nothing to close it with; the toolkit adds the system menu to a titled window.
    EXPECT_EQ(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint,
              progress->windowFlags() & ~Qt::WindowSystemMenuHint);
    saveGrab(progress, "presenter_switch_progress");

    ann->module(2, "", to);
    ASSERT_TRUE(logHolds("MM_RESP_WATCH_CONTROL_ALREADY_CONFIRMED"));
    EXPECT_EQ((std::vector<std::string>{line(7, ownId, ann->id, "")}), modulesOf(service, ann->id, 1, 20000, "sub=07"));

    // The old presenter hands the role over.
    service.request("/scripted/send?party=" + std::to_string(ann->id) + "&channel=control&payload=4C"
                    + ScriptedParticipant::hex(to));
    ASSERT_TRUE(processEventsUntil([&] { return dlv.isPresenterRole(); })) << connectionLog().constData();
    EXPECT_EQ(nullptr, dlv.switchProgressDialog());
    EXPECT_FALSE(dlv.isViewerRole());
    EXPECT_EQ((std::vector<std::string>{"4d"}), controlsOf(service, ann->id, "4D", 1));
    EXPECT_EQ((std::vector<std::string>{"16" + hexOf(std::to_string(ann->id)) + "00"}), controlsOf(service, ann->id, "16", 1))
        << service.log();
    EXPECT_EQ(0, dlv.remoteControlGrantTarget());
}

// 0x4C names this viewer, which accepted nothing: whether another participant had the server
// route it or the server pushed it, the viewer logs it and watches on. Nothing is captured and
// neither 0x4D nor a picture goes out; once it accepts a request, the next 0x4C hands it the role.
TEST_F(DlvViewer, presentsOnlyOnceItAcceptedTo)
{
    Dlv& dlv = controller();
    std::unique_ptr<ScriptedParticipant> ivy = join("Ivy");
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(makePresenter(*ann));
    const std::string own = std::to_string(ownId);
    const std::string named = "4C" + ScriptedParticipant::hex(own) + "00";
    // A participant's role commands reach the others only under the fixture's lenient switch (on
    // for every DlvViewer test: the server has made this client presenter on the way).
    ProviderCommunicator& presenting = dlv.providerCommunicator();
    DesktopMonitor* monitor = dlv.screenProducer();
    ASSERT_NE(nullptr, monitor);
    const struct {
        const char* what;
        std::string request;
    } ways[] = {
        {"a participant's", "/scripted/send?party=" + std::to_string(ivy->id) + "&channel=control&payload=" + named},
        {"the server's", "/push?party=" + own + "&payload=" + named},
    };
    int refusals = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        service.request(way.request);
        ASSERT_TRUE(logHoldsTimes("BecomePresenter refused", ++refusals))
            << connectionLog().constData() << service.log();
        EXPECT_TRUE(dlv.isViewerRole());
        EXPECT_FALSE(dlv.isPresenterRole());
        EXPECT_EQ(ProviderControlChannel::IDLE, presenting.controlChannel.state());
        EXPECT_EQ(ProviderScreenChannel::IDLE, presenting.screenChannel.state());
        EXPECT_FALSE(monitor->capturer().isCapturing());
    }
    EXPECT_FALSE(connectionLog().contains("BecomePresenter, control to"));

    // Accepted, the presenter's hand-over goes through: the role comes, and 0x4D leaves only now.
    auto accepted = OnModal::of<BecomePresenterRequestDialog>([&](BecomePresenterRequestDialog* dialog) {
        dialog->m_btnYes->click();
    });
    ann->module(0xE2, switchRequest(ann->id, false), own);
    ASSERT_TRUE(processEventsUntil([&] { return accepted->done && dlv.presentingAccepted(); }));
    const std::string before = service.log();
    EXPECT_EQ(std::string::npos, before.find("session: control 0x4D from " + own)) << before;
    service.request("/scripted/send?party=" + std::to_string(ann->id) + "&channel=control&payload=" + named);
    ASSERT_TRUE(processEventsUntil([&] { return dlv.isPresenterRole(); })) << connectionLog().constData();
    EXPECT_FALSE(dlv.presentingAccepted());
    EXPECT_EQ((std::vector<std::string>{"4d"}), controlsOf(service, ann->id, "4D", 1));
}

// The presenter asks twice before the answer: one question, answered once, and no event loop of
// its own.
TEST_F(DlvViewer, aRepeatedRequestToPresentIsAskedOnce)
{
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    const std::string to = std::to_string(ownId);
    ASSERT_TRUE(makePresenter(*ann));
    AnswerEach<BecomePresenterRequestDialog> answer([](BecomePresenterRequestDialog* dialog) { dialog->m_btnNo->click(); });
    answer.answering = false;
    ann->module(0xE2, switchRequest(ann->id, false), to);
    ann->module(0xE2, switchRequest(ann->id, false), to);
    const QByteArray asks = ("OnRequestSwitchProvider: " + std::to_string(ann->id)).c_str();
    ASSERT_TRUE(processEventsUntil([&] { return count(connectionLog(), asks) == 2; })) << connectionLog().constData();
    EXPECT_EQ(1, answer.shownNow());
    // The answer is given from the event loop: wait in it, not in the fixture.
    answer.answering = true;
    ASSERT_TRUE(processEventsUntil([&] {
        return QApplication::activeModalWidget() == nullptr && connectionLog().contains("sendBecomePresenterDenied");
    })) << connectionLog().constData();
    EXPECT_EQ(1u, modulesOf(service, ann->id, 1, kWaitMs, "sub=E5").size()) << connectionLog().constData();
    EXPECT_EQ(1, answer.answered);
    EXPECT_EQ(1, answer.mostShown);
    EXPECT_EQ(0, answer.deepest);
    EXPECT_EQ(1, count(connectionLog(), "sendBecomePresenterDenied"));
}

// Taking the presenter role over lifts a group chat ban of the earlier presenter's, and an
// organizer finds the participant list open.
TEST_F(DlvViewer, becomingPresenterAllowsGroupChatAndOpensTheOrganizersParticipantList)
{
    ChatRig rig;
    Dlv& dlv = controller();
    const std::string chat = "<rights><can_chat>yes</can_chat></rights>";
    auto ann = std::make_unique<ScriptedParticipant>(service, key, "Ann", chat);
    ASSERT_TRUE(processEventsUntil([&] { return ParticipantList::instance()->findById(ann->id) != nullptr; }));
    ASSERT_TRUE(makePresenter(*ann));
    dlv.postEvent(EVENT_VIEWING_STARTED);
    ASSERT_TRUE(processEventsUntil([&] { return ParticipantList::instance()->findById(ownId) != nullptr; }));
    ASSERT_TRUE(rig.create());
    const std::string to = std::to_string(ownId);
    ann->module(63, "", to);
    ASSERT_TRUE(processEventsUntil([&] { return !rig.chooser->isEnabled(); }));
    service.request("/scripted/send?party=" + std::to_string(ann->id) + "&channel=control&payload=43"
                    + ScriptedParticipant::hex(to));
    ASSERT_TRUE(processEventsUntil([&] { return dlv.sessionCommunicator().organizer.load(); }));
    Panel* participants = dlv.panel(SESSION_INFORMATION_PANEL);
    ASSERT_NE(nullptr, participants);
    participants->close();
    ASSERT_FALSE(participants->isOpen());

    auto accepted = OnModal::of<BecomePresenterRequestDialog>([&](BecomePresenterRequestDialog* dialog) {
        dialog->m_btnYes->click();
    });
    ann->module(0xE2, switchRequest(ann->id, false), to);
    ASSERT_TRUE(processEventsUntil([&] { return accepted->done && dlv.presentingAccepted(); }));
    service.request("/scripted/send?party=" + std::to_string(ann->id) + "&channel=control&payload=4C"
                    + ScriptedParticipant::hex(to));
    ASSERT_TRUE(processEventsUntil([&] { return dlv.isPresenterRole(); })) << connectionLog().constData();
    EXPECT_TRUE(rig.widget->isGroupChatAllowed());
    EXPECT_TRUE(rig.chooser->isEnabled());
    auto* settings = rig.widget->findChild<ChatSettingsButton*>("m_btnChatSettings");
    ASSERT_NE(nullptr, settings);
    EXPECT_TRUE(settings->groupChatAction()->isEnabled());
    EXPECT_TRUE(participants->isOpen());
}

// The organizer accepting sets no switch mode: a later watch request gets 4, not 7.
TEST_F(DlvViewer, anOrganizerWhoAcceptsKeepsAnsweringWatchRequests)
{
    Dlv& dlv = controller();
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    const std::string to = std::to_string(ownId);
    service.request("/scripted/send?party=" + std::to_string(ann->id) + "&channel=control&payload=43"
                    + ScriptedParticipant::hex(to));
    ASSERT_TRUE(processEventsUntil([&] { return dlv.sessionCommunicator().organizer.load(); }))
        << service.log();

    auto accepted = OnModal::of<BecomePresenterRequestDialog>([&](BecomePresenterRequestDialog* dialog) {
        dialog->m_btnYes->click();
    });
    ann->module(0xE2, switchRequest(ann->id, false), to);
    ASSERT_TRUE(processEventsUntil([&] { return accepted->done && logHolds("sendBecomePresenterOK", 100); }));
    ASSERT_EQ(1u, modulesOf(service, ann->id, 1, 20000, "sub=E4").size()) << connectionLog().constData() << service.log();
    EXPECT_EQ(0, dlv.switchMode());
    ann->module(3, "", to);
    ASSERT_TRUE(logHolds("MM_RESP_WATCH_CONTROL_OK"));
    EXPECT_EQ((std::vector<std::string>{line(4, ownId, ann->id, "")}), modulesOf(service, ann->id, 1, 20000, "sub=04"));
    // Any other kind is not answered.
    dlv.postEvent(EVENT_WATCH_OR_WATCH_CONTROL, 5, ann->id);
    ann->module(2, "", to);
    ASSERT_TRUE(logHoldsTimes("MM_RESP_WATCH_CONTROL_OK", 2));
    EXPECT_EQ((std::vector<std::string>{line(4, ownId, ann->id, "")}), modulesOf(service, ann->id, 1, 20000, "sub=04"));
    EXPECT_TRUE(modulesOf(service, ann->id, 0, 0, "sub=04").empty());
}

// During a switch a watch request is answered 7 whoever sends it, but only the participant this
// client accepted to present for (or a presenter or organizer) sets its picture quality and
// brings its viewer window out of full screen; an intruder's changes neither.
TEST_F(DlvViewer, aWatchRequestSteersOnlyFromTheParticipantThatAskedToPresent)
{
    Dlv& dlv = controller();
    std::unique_ptr<ScriptedParticipant> cid = join("Cid");
    std::unique_ptr<ScriptedParticipant> ivy = join("Ivy");
    ASSERT_FALSE(HasFailure());
    const std::string to = std::to_string(ownId);
    auto accepted = OnModal::of<BecomePresenterRequestDialog>([&](BecomePresenterRequestDialog* dialog) {
        dialog->m_btnYes->click();
    });
    cid->module(0xE2, switchRequest(cid->id, false), to);
    ASSERT_TRUE(processEventsUntil([&] { return accepted->done && dlv.switchMode() == 1; }));
    const int quality = dlv.pictureQuality();
    ViewerDlg& window = dlv.viewerDlg();
    window.goFullScreen();
    ASSERT_TRUE(processEventsUntil([&] { return window.isFullScreen(); }));

    ivy->module(2, "<watch><screen_colors>0</screen_colors></watch>", to);
    ASSERT_TRUE(logHoldsTimes("MM_RESP_WATCH_CONTROL_ALREADY_CONFIRMED", 1));
    EXPECT_EQ((std::vector<std::string>{line(7, ownId, ivy->id, "")}), modulesOf(service, ivy->id, 1, 20000, "sub=07"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isFullScreen());
    EXPECT_EQ(quality, dlv.pictureQuality());

    cid->module(3, "<watch><screen_colors>1</screen_colors></watch>", to);
    ASSERT_TRUE(logHoldsTimes("MM_RESP_WATCH_CONTROL_ALREADY_CONFIRMED", 2));
    EXPECT_EQ((std::vector<std::string>{line(7, ownId, cid->id, "")}), modulesOf(service, cid->id, 1, 20000, "sub=07"));
    EXPECT_TRUE(processEventsUntil([&] { return !window.isFullScreen(); }));
    EXPECT_EQ(1, dlv.pictureQuality());
    window.hide();
    dlv.setPictureQuality(quality);
}

// A switch that cannot finish because the session ends leaves no progress window behind.
TEST_F(DlvViewer, leavingDuringASwitchClosesItsProgressWindow)
{
    Dlv& dlv = controller();
    std::unique_ptr<ScriptedParticipant> ann = join("Ann");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(makePresenter(*ann));
    auto accepted = OnModal::of<BecomePresenterRequestDialog>([&](BecomePresenterRequestDialog* dialog) {
        dialog->m_btnYes->click();
    });
    ann->module(0xE2, switchRequest(ann->id, false), std::to_string(ownId));
    ASSERT_TRUE(processEventsUntil([&] { return accepted->done && dlv.switchProgressDialog(); }))
        << connectionLog().constData();
    EXPECT_EQ(1, dlv.switchMode());
    QPointer<QDialog> progress = dlv.switchProgressDialog();
    const int cleared = count(connectionLog(), "clearSession");
    dlv.leaveSession();
    ASSERT_TRUE(logHoldsTimes("clearSession", cleared + 1)) << connectionLog().constData();
    EXPECT_EQ(nullptr, dlv.switchProgressDialog());
    EXPECT_TRUE(progress.isNull());
}
