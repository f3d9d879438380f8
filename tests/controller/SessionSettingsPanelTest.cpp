// The in-session settings panels and the about box against the running controller without a
// session: which panel each mode and role offers, the Features page built from the session's
// user features, what the switches and the picture controls change, the languages, and where
// the about box goes and how it goes away.
#include "ClientApplication.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/PictureQualitySlider.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/settings/DLVInfoDialog.h"
#include "ui/settings/SessionSettingsPanel.h"
#include "ui/settings/SessionSettingsViewerWidget.h"
#include "ui/settings/SessionSettingsWidget.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsPanelViewer.h"

#include "config/SettingsKeys.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/TestEnvironment.h"
#include "tests/harness/XSession.h"
#include "tests/harness/XdgOpenRecorder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QImage>

#include <memory>

using namespace SettingsKeys;

namespace {

// One row of the table: the session mode and the two role flags to set, then which of the three
// panels must be offered. Each of the last three flags is compared with both isAllowed() and
// isEnabled() of its panel, so the two answers must agree in each row.
struct ModeCase {
    const char* name;
    int mode;
    bool presenter;
    bool viewer;
    bool idle;       // panel 5
    bool viewers;    // panel 16
    bool presenters; // panel 17
};

// GoogleTest finds this overload through the argument's type and prints the case's name in its
// messages; without it a failure would show the raw bytes of the struct.
void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsPanels : public testing::TestWithParam<ModeCase> {};

TEST_P(SettingsPanels, areOfferedByModeAndRoleUnderOneName)
{
    const ModeCase& c = GetParam();
    // Mode and roles are set before the panels are constructed. Nothing notifies the panels
    // afterwards, yet lastMode() is expected to be this mode, so they have to take it up while
    // being built.
    clientApplication().setSessionMode(c.mode);
    controller().setRolesForTests(c.presenter, c.viewer);
    SettingsPanel idle;
    SettingsPanelViewer viewer;
    SessionSettingsPanel presenter;
    EXPECT_EQ(c.idle, idle.isAllowed());
    EXPECT_EQ(c.idle, idle.isEnabled());
    EXPECT_EQ(c.viewers, viewer.isAllowed());
    EXPECT_EQ(c.viewers, viewer.isEnabled());
    EXPECT_EQ(c.presenters, presenter.isAllowed());
    EXPECT_EQ(c.presenters, presenter.isEnabled());
    // The casts give the list one element type; with three different pointer types the loop's list
    // could not be deduced.
    for (Panel* panel : {static_cast<Panel*>(&idle), static_cast<Panel*>(&viewer), static_cast<Panel*>(&presenter)}) {
        EXPECT_EQ("settings", panel->panelName());
        EXPECT_EQ("settings toolbutton", panel->toolButton()->property("class").toString());
        // The cast is not checked at run time. It holds only as long as each panel in the list
        // derives from ModeFollowingPanel.
        EXPECT_EQ(c.mode, static_cast<ModeFollowingPanel*>(panel)->lastMode());
    }
    EXPECT_EQ(SETTINGS_PANEL, idle.panelId());
    EXPECT_EQ(SETTINGS_PANEL_VIEWER, viewer.panelId());
    EXPECT_EQ(SESSION_SETTINGS_PANEL, presenter.panelId());
    // Application and controller outlive the case, so mode and roles go back to idle here. The
    // checks above are all EXPECT, which do not leave the function, so a failed case still gets
    // this far.
    clientApplication().setSessionMode(0);
    controller().setRolesForTests(false, false);
}

// Mode 0 outranks the roles: with both stale roles set, only the idle panel is offered. In any
// other mode the role decides and the mode's value does not: a presenter in mode 2 gets the
// presenter's panel, a viewer in mode 1 or in the unknown mode 3 gets the viewer's. The lambda
// turns the names into test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsPanels,
    testing::Values(ModeCase{"idle", 0, false, false, true, false, false},
                    ModeCase{"idleWithStaleRoles", 0, true, true, true, false, false},
                    ModeCase{"presenting", 1, true, false, false, false, true},
                    ModeCase{"viewing", 2, false, true, false, true, false},
                    ModeCase{"presenterOfAViewingSession", 2, true, false, false, false, true},
                    ModeCase{"viewerWhilePresenting", 1, false, true, false, true, false},
                    ModeCase{"unknownMode", 3, false, true, false, true, false}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(SettingsPanels, aChangeOfTheSessionModeClosesAnOpenPanel)
{
    MainWindow window;
    window.createPanels();
    window.show();
    clientApplication().setSessionMode(PRESENTING);
    controller().setRolesForTests(true, false);
    // Setting the mode and the roles on the two objects does not go through this window's panels;
    // they hear of it here, before one of them is opened.
    window.panelList().notifyStateChanged();
    Panel* presenter = window.panelList().findById(SESSION_SETTINGS_PANEL);
    ASSERT_NE(nullptr, presenter);
    ASSERT_TRUE(presenter->prepareOpen());
    presenter->open();
    ASSERT_TRUE(presenter->isOpen());
    // A notification with the mode unchanged must leave the panel open. This shows that the
    // closing further down comes from the change of mode and not from being notified.
    window.panelList().notifyStateChanged();
    EXPECT_TRUE(presenter->isOpen());
    // The roles stay those of a presenter, for whom this panel is still allowed in a viewing
    // session, as the table above has it. The change of mode alone therefore has to close it.
    clientApplication().setSessionMode(VIEWING);
    window.panelList().notifyStateChanged();
    EXPECT_FALSE(presenter->isOpen());
    // The idle panel says no while a session runs, and closes itself when asked to open.
    Panel* idle = window.panelList().findById(SETTINGS_PANEL);
    EXPECT_FALSE(idle->prepareOpen());
    EXPECT_FALSE(idle->isOpen());
    clientApplication().setSessionMode(0);
    controller().setRolesForTests(false, false);
    window.panelList().notifyStateChanged();
}

// The presenter's widget as a window of its own, for user features given as a text of letters:
// f file transfer, w whiteboard, r recording, c chat, p pointer.
struct PresenterRig {
    // The panel is declared first and so is destroyed after the widget it created.
    SessionSettingsPanel panel;
    std::unique_ptr<SessionSettingsWidget> widget;

    // The order matters: languages, mode, roles and user features must be in place before
    // createWidget(), because the boxes and their texts are built from them.
    explicit PresenterRig(const char* features)
    {
        controller().loadLanguages();
        clientApplication().setSessionMode(PRESENTING);
        controller().setRolesForTests(true, false);
        grant(features);
        controller().markSessionSettingsChanged();
        widget.reset(static_cast<SessionSettingsWidget*>(panel.createWidget(nullptr)));
        // Building the widget takes the changed flag down. A later refresh therefore changes
        // nothing until a test marks the settings again, which the reload test below depends on.
        EXPECT_FALSE(controller().isSessionSettingsChanged());
    }
    ~PresenterRig()
    {
        // The widget goes first, while the mode and role it was built for still stand. The granted
        // user features are not taken back; the next rig writes its own.
        widget.reset();
        clientApplication().setSessionMode(0);
        controller().setRolesForTests(false, false);
    }

    // All five features are written each time, so a letter left out withdraws what an earlier call
    // granted. Going from "fwrcp" to "wrcp" takes away file transfer and nothing else. The changed
    // flag is left to the caller.
    static void grant(const std::string& features)
    {
        UserFeatures& user = controller().sessionSettings().userFeatures();
        user.setFileTransfer(features.find('f') != std::string::npos);
        user.setWhiteboard(features.find('w') != std::string::npos);
        user.setRecording(features.find('r') != std::string::npos);
        user.setChat(features.find('c') != std::string::npos);
        user.setPointer(features.find('p') != std::string::npos);
    }

    // The texts of a group's boxes joined by ",", "-" without the group.
    static std::string boxes(QGroupBox* group)
    {
        // A missing group must differ from a group that has no boxes, which would give an empty
        // text.
        if (!group)
            return "-";
        QStringList texts;
        // findChildren() follows the order of the child list, normally the order in which the
        // boxes were added, so comparing the joined text checks their sequence as well as their
        // presence.
        for (QCheckBox* box : group->findChildren<QCheckBox*>())
            texts << box->text();
        return texts.join(",").toStdString();
    }
};

// The granted features are letters as PresenterRig::grant() reads them; the two expected texts are
// in the form PresenterRig::boxes() returns, with "-" for a group that must not exist.
struct FeatureCase {
    const char* name;
    const char* granted;
    const char* presenter;
    const char* viewer;
};

void PrintTo(const FeatureCase& c, std::ostream* os)
{
    *os << c.name;
}

class SessionSettingsFeatures : public testing::TestWithParam<FeatureCase> {};

// Counts the boxes in an expected text as commas plus one: "Notifications,Chat" has one comma and
// gives 2, while "-" gives 0. This works only while no label contains a comma.
int boxCount(const char* texts)
{
    return std::string(texts) == "-" ? 0 : 1 + (int)std::count(texts, texts + strlen(texts), ',');
}

TEST_P(SessionSettingsFeatures, showTheBoxesTheUserFeaturesCallFor)
{
    const FeatureCase& c = GetParam();
    PresenterRig rig(c.granted);
    EXPECT_EQ(c.presenter, PresenterRig::boxes(rig.widget->presenterGroup()));
    EXPECT_EQ(c.viewer, PresenterRig::boxes(rig.widget->viewerGroup()));
    for (QGroupBox* group : {rig.widget->presenterGroup(), rig.widget->viewerGroup()}) {
        if (group) {
            // A group is 26 high plus 20 for each box: five boxes make 126, two make 66. Groups
            // that must be absent are skipped here, as the "-" comparison above has already dealt
            // with them.
            EXPECT_EQ(26 + 20 * boxCount(group == rig.widget->presenterGroup() ? c.presenter : c.viewer), group->height());
        }
    }
    // The page may hold no box outside the two groups. With everything granted that is 10 found,
    // less 5 and 5; a stray box would leave 1.
    EXPECT_EQ(0, rig.widget->m_tabFeatures->findChildren<QCheckBox*>().size() -
                     boxCount(c.presenter) - boxCount(c.viewer));
}

// Notifications comes with any group that exists, and Participant List with any viewer group;
// neither brings up a group by itself, as "none" shows. Chat alone calls for the presenter's group
// only, pointer alone for the viewer's only, and file transfer for both.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionSettingsFeatures,
    testing::Values(
        FeatureCase{"all", "fwrcp", "File Transfer,Whiteboard,Recording,Notifications,Chat",
                    "File Transfer,Participant List,Recording,Notifications,Pointer"},
        FeatureCase{"none", "", "-", "-"},
        FeatureCase{"chatOnly", "c", "Notifications,Chat", "-"},
        FeatureCase{"pointerOnly", "p", "-", "Participant List,Notifications,Pointer"},
        FeatureCase{"fileTransferOnly", "f", "File Transfer,Notifications", "File Transfer,Participant List,Notifications"}),
    [](const testing::TestParamInfo<FeatureCase>& info) { return std::string(info.param.name); });

TEST(SessionSettingsWidget, aReloadRemovesBoxesAndGroupsAsTheirReasonsGo)
{
    PresenterRig rig("fwrcp");
    // This pointer is used only while the group lives. The first reload below must keep the same
    // group and shrink it; once the group has been removed, the test asks the widget for it anew.
    QGroupBox* presenter = rig.widget->presenterGroup();
    const int full = presenter->height();
    // Without the changed flag a refresh keeps what is there.
    PresenterRig::grant("wrcp");
    rig.widget->refresh();
    EXPECT_NE(nullptr, rig.widget->featureBox(SessionSettingsWidget::PresenterFileTransfer));

    controller().markSessionSettingsChanged();
    // Refreshes through the panel this time, and the result is read from the widget: the panel has
    // to pass the call on to the widget it created.
    rig.panel.refresh();
    EXPECT_EQ(nullptr, rig.widget->featureBox(SessionSettingsWidget::PresenterFileTransfer));
    EXPECT_EQ(nullptr, rig.widget->featureBox(SessionSettingsWidget::ViewerFileTransfer));
    // One box less takes 20 off the height, here from 126 to 106.
    EXPECT_EQ(full - 20, presenter->height());
    EXPECT_EQ("Whiteboard,Recording,Notifications,Chat", PresenterRig::boxes(presenter));

    // The presenter group's last reason goes: the group goes with its boxes; pointer keeps the
    // viewer group.
    PresenterRig::grant("p");
    controller().markSessionSettingsChanged();
    rig.widget->refresh();
    EXPECT_EQ(nullptr, rig.widget->presenterGroup());
    EXPECT_EQ(nullptr, rig.widget->featureBox(SessionSettingsWidget::PresenterNotifications));
    EXPECT_EQ("Participant List,Notifications,Pointer", PresenterRig::boxes(rig.widget->viewerGroup()));

    // Back again: new boxes are connected once and write their switch.
    PresenterRig::grant("fwrcp");
    controller().markSessionSettingsChanged();
    rig.widget->refresh();
    ASSERT_NE(nullptr, rig.widget->presenterGroup());
    EXPECT_EQ(full, rig.widget->presenterGroup()->height());
    QCheckBox* chat = rig.widget->featureBox(SessionSettingsWidget::PresenterChat);
    ASSERT_NE(nullptr, chat);
    ASSERT_TRUE(chat->isChecked());
    // The first click must clear the switch and the second set it again, so both directions are
    // checked and the setting ends as it began.
    chat->click();
    EXPECT_FALSE(controller().sessionSettings().presenterFeatures().chat());
    chat->click();
    EXPECT_TRUE(controller().sessionSettings().presenterFeatures().chat());
}

// Pairs a box with a reader for the one field it must write. The lambdas in the table capture
// nothing, which is what lets them convert to a plain function pointer.
struct SwitchCase {
    SessionSettingsWidget::Feature feature;
    bool (*value)(const SessionSettings&);
};

TEST(SessionSettingsWidget, eachSwitchWritesItsOwnField)
{
    // All five features are granted because only then do all ten boxes of the table exist.
    PresenterRig rig("fwrcp");
    const SwitchCase cases[] = {
        {SessionSettingsWidget::PresenterFileTransfer, [](const SessionSettings& s) { return s.presenterFeatures().fileTransfer(); }},
        {SessionSettingsWidget::PresenterWhiteboard, [](const SessionSettings& s) { return s.presenterFeatures().whiteboard(); }},
        {SessionSettingsWidget::PresenterRecording, [](const SessionSettings& s) { return s.presenterFeatures().recording(); }},
        {SessionSettingsWidget::PresenterNotifications, [](const SessionSettings& s) { return s.presenterFeatures().notifications(); }},
        {SessionSettingsWidget::PresenterChat, [](const SessionSettings& s) { return s.presenterFeatures().chat(); }},
        {SessionSettingsWidget::ViewerFileTransfer, [](const SessionSettings& s) { return s.viewerFeatures().fileTransfer(); }},
        {SessionSettingsWidget::ViewerParticipantList, [](const SessionSettings& s) { return s.viewerFeatures().participantList(); }},
        {SessionSettingsWidget::ViewerRecording, [](const SessionSettings& s) { return s.viewerFeatures().recording(); }},
        {SessionSettingsWidget::ViewerNotifications, [](const SessionSettings& s) { return s.viewerFeatures().notifications(); }},
        {SessionSettingsWidget::ViewerPointer, [](const SessionSettings& s) { return s.viewerFeatures().pointer(); }},
    };
    for (const SwitchCase& c : cases) {
        QCheckBox* box = rig.widget->featureBox(c.feature);
        ASSERT_NE(nullptr, box) << c.feature;
        const bool before = box->isChecked();
        ASSERT_EQ(before, c.value(controller().sessionSettings())) << c.feature;
        // Counts the fields that disagree with their boxes before the click; the same count is
        // taken afterwards. The clicked box and its field move together and add nothing. Had the
        // click written a second field as well, that field would no longer match its untouched
        // box: 0 before, 1 after.
        int changed = 0;
        for (const SwitchCase& other : cases)
            changed += other.value(controller().sessionSettings()) != rig.widget->featureBox(other.feature)->isChecked();
        box->click();
        EXPECT_EQ(!before, c.value(controller().sessionSettings())) << c.feature;
        // Only its own field moved.
        int moved = 0;
        for (const SwitchCase& other : cases)
            moved += other.value(controller().sessionSettings()) != rig.widget->featureBox(other.feature)->isChecked();
        EXPECT_EQ(changed, moved) << c.feature;
        // The pointer switch has a second effect: the provider communicator keeps a flag of its
        // own, which must follow the box.
        if (c.feature == SessionSettingsWidget::ViewerPointer) {
            EXPECT_EQ(!before, controller().providerCommunicator().viewerPointerAllowed.load());
        }
        // Clicked back, so that the next round starts from the settings this one found.
        box->click();
    }
}

TEST(SessionSettingsWidget, pictureControlsChangeTheRunningSessionOnly)
{
    // The stored scale differs from the running session's on purpose: the widget must show the
    // session's 100, and the 25 must still be in the store at the end.
    store().writeInt(PRESENTER_SCALE, 25);
    // Set before the rig is built, because the slider is expected to show this value from the
    // start.
    controller().sessionSettings().setPictureQuality(1);
    PresenterRig rig("fwrcp");
    // The two rows used in this test fit steps of ten that start at 10: row 9 stands for 100
    // percent and row 4 for 50.
    EXPECT_EQ(9, rig.widget->selectedScaleRow());
    EXPECT_EQ(100, rig.widget->selectedScale());
    EXPECT_EQ("100 %", rig.widget->m_comboZoomPercent->text());
    EXPECT_EQ(1, rig.widget->m_sliderQuality->value());
    EXPECT_EQ(1, controller().pictureQuality());

    // The slider acts at once and in two places: the controller's current quality and the session
    // settings must both follow.
    rig.widget->m_sliderQuality->setValue(3);
    EXPECT_EQ(3, controller().pictureQuality());
    EXPECT_EQ(3, controller().sessionSettings().pictureQuality());

    QCustomComboBox* scale = rig.widget->m_comboZoomPercent;
    // Picking a row only selects it. The zoom stays at 100 until the button beside the box is
    // clicked, which is why both values are checked before and after that click.
    scale->onItemClicked(scale->listWidget()->item(4));
    EXPECT_EQ(50, rig.widget->selectedScale());
    EXPECT_EQ(100, controller().providerCommunicator().getZoomPercent());
    rig.widget->m_btnZoomPercent->click();
    EXPECT_EQ(50, controller().providerCommunicator().getZoomPercent());

    // Compared with whatever the box showed before, so the test does not depend on the default.
    const bool instant = rig.widget->m_chkInstantScreen->isChecked();
    rig.widget->m_chkInstantScreen->click();
    EXPECT_EQ(!instant, controller().sessionSettings().profileConfigurationPreferences().instantScreenBuildup());
    // Nothing of it reached the settings file.
    EXPECT_EQ(25, store().readInt(PRESENTER_SCALE, 0));
    // The communicator outlives this test, and the checks at its top expect 100, so the zoom is
    // put back.
    controller().providerCommunicator().setZoomPercent(100);
}

TEST(SessionSettingsWidgets, aPickedLanguageRetranslatesBothAtOnceAndStoresNothing)
{
    // A known stored language, so that the check near the end can tell that picking another one
    // did not overwrite it.
    store().writeString(LANGUAGE, "en");
    PresenterRig rig("fwrcp");
    // The presenter's widget already exists; the roles change only now, so that the viewer's
    // widget is built under its own role while both live side by side.
    controller().setRolesForTests(false, true);
    SettingsPanelViewer viewerPanel;
    std::unique_ptr<SessionSettingsViewerWidget> viewer(
        static_cast<SessionSettingsViewerWidget*>(viewerPanel.createWidget(nullptr)));
    DLVInfoDialog* englishBox = viewer->aboutBox();
    // Read before the language changes, to compare with the same box afterwards.
    const QString englishNotice = englishBox->noticeLabel()->text();
    rig.widget->show();
    viewer->show();
    rig.widget->m_tabWidget->setCurrentIndex(1);
    ASSERT_TRUE(processEventsUntil([&] { return rig.widget->isVisible() && viewer->isVisible(); }));
    EXPECT_FALSE(saveGrab(rig.widget.get(), "session_settings_features").empty());
    rig.widget->m_tabWidget->setCurrentIndex(0);
    EXPECT_FALSE(saveGrab(rig.widget.get(), "session_settings_preferences").empty());
    EXPECT_FALSE(saveGrab(viewer.get(), "viewer_settings").empty());

    QCustomComboBox* combo = viewer->m_comboLanguage;
    const int german = combo->findText("Deutsch (German)");
    // A language that is not found gives a negative row, for which there is no list item to click,
    // so the test must stop here.
    ASSERT_GE(german, 0);
    combo->onItemClicked(combo->listWidget()->item(german));
    // The language is picked in the viewer's widget but awaited on the presenter's title: the
    // change has to reach the widget that was not touched, and the event loop must turn for it.
    ASSERT_TRUE(processEventsUntil([&] { return rig.widget->m_frTitle->titleLabel()->text() == "Einstellungen"; }));
    EXPECT_EQ("Einstellungen", viewer->m_frTitle->titleLabel()->text());
    EXPECT_EQ("Präsentator", rig.widget->presenterGroup()->title());
    EXPECT_EQ("Dateiübertragung", rig.widget->featureBox(SessionSettingsWidget::ViewerFileTransfer)->text());
    EXPECT_EQ("Orvane Version " + Dlv::fullVersion(), rig.widget->m_lblVersion->text());
    EXPECT_EQ("Orvane Version " + Dlv::fullVersion(), viewer->m_lblVersion->text());
    EXPECT_EQ(german, viewer->languageRow());
    EXPECT_EQ("en", store().readString(LANGUAGE, QString()));
    // The about box keeps the language it was built in; a new one speaks the new one.
    EXPECT_EQ(englishNotice, englishBox->noticeLabel()->text());
    DLVInfoDialog germanBox;
    EXPECT_EQ("Orvane Online-Meetings", germanBox.noticeLabel()->text());
    EXPECT_FALSE(saveGrab(rig.widget.get(), "session_settings_de").empty());

    // Back to English from the presenter's side, which checks the other direction and does not
    // leave German to the tests that follow.
    rig.widget->onMenuLanguage(combo->findText("English (English)"));
    ASSERT_TRUE(processEventsUntil([&] { return viewer->m_frTitle->titleLabel()->text() == "Settings"; }));
}

// Both points are top left corners in screen coordinates: of the info button, and of the about box
// placed for it.
struct PlaceCase {
    QPoint button;
    QPoint expected;
};

TEST(DLVInfoDialog, endsAboveAndLeftOfTheButtonAndNeverOffTheScreen)
{
    // The box ends 4 to the left of the button and directly above it: x is 600 - 250 - 4 = 346, y
    // is 400 - 68 = 332. Each axis is raised to at least 1 on its own, so a button at (10, 300)
    // gives -244 and 232, which becomes (1, 232).
    const QSize box(250, 68);
    const PlaceCase cases[] = {
        {{600, 400}, {346, 332}},
        {{254, 68}, {1, 1}},   // both come out 0
        {{255, 69}, {1, 1}},   // both 1
        {{256, 70}, {2, 2}},
        {{10, 300}, {1, 232}}, // the main window in the left edge
        {{600, 20}, {346, 1}}, // and at the top
    };
    for (const PlaceCase& c : cases)
        EXPECT_EQ(c.expected, SessionSettingsViewerWidget::aboutBoxPosition(c.button, box))
            << c.button.x() << "," << c.button.y();
}

TEST(DLVInfoDialog, showsBesideTheInfoButtonOpensItsLinkAndHidesOnAClickOutside)
{
    XdgOpenRecorder opener;
    opener.installHere();
    controller().loadLanguages();
    controller().setRolesForTests(false, true);
    clientApplication().setSessionMode(VIEWING);
    SettingsPanelViewer panel;
    std::unique_ptr<SessionSettingsViewerWidget> viewer(
        static_cast<SessionSettingsViewerWidget*>(panel.createWidget(nullptr)));
    // In the corner of the screen the info button is too near the left edge for the box to fit
    // beside it, so the limit of 1 applies to x in the checks below.
    viewer->move(0, 0);
    viewer->show();
    ASSERT_TRUE(processEventsUntil([&] { return viewer->isVisible() && viewer->m_btnInfo->mapToGlobal(QPoint()).x() >= 0; }));
    DLVInfoDialog* box = viewer->aboutBox();
    EXPECT_EQ(nullptr, box->parentWidget());
    EXPECT_EQ(QSize(250, 68), box->size());
    // The flags also carry window hints; the mask leaves only the window type to compare.
    EXPECT_EQ(Qt::Popup, box->windowFlags() & Qt::WindowType_Mask);
    EXPECT_EQ("settings_viewer info", box->property("class").toString());
    EXPECT_EQ("Microsoft Sans Serif", box->linkLabel()->font().family());
    EXPECT_FALSE(box->isVisible());

    viewer->m_btnInfo->click();
    ASSERT_TRUE(processEventsUntil([&] { return box->isVisible(); }));
    const QPoint button = viewer->m_btnInfo->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(QPoint(1, button.y() - 68), box->pos()) << button.x() << "," << button.y();
    XSession x;
    ASSERT_TRUE(x.open(qgetenv("DISPLAY").toStdString()));
    // Qt's own position can run ahead of the window on the screen. Asking the X server shows where
    // the popup really is, and that takes a moment.
    EXPECT_TRUE(processEventsUntil([&] {
        return x.geometry(box->winId()).topLeft() == QPoint(1, button.y() - 68);
    })) << x.geometry(box->winId()).x() << "," << x.geometry(box->winId()).y();
    // Both windows painted: the popup's middle and the settings form's corner are not the black root.
    QImage shot;
    EXPECT_TRUE(processEventsUntil([&] {
        shot = x.grab(QRect(0, 0, 400, 420));
        return qGray(shot.pixel(box->x() + 5, box->y() + 5)) > 64 && qGray(shot.pixel(240, 245)) > 64;
    }));
    EXPECT_TRUE(shot.save(QString::fromStdString(TestEnvironment::artefactFolder() + "/about_box.png")));

    // The built-in page is a placeholder: the notice alone, in the middle.
    EXPECT_TRUE(box->linkLabel()->isHidden());
    // Centred with whole numbers: in the box's height of 68, a label 28 high would start at 20.
    EXPECT_EQ((box->height() - box->noticeLabel()->height()) / 2, box->noticeLabel()->y());

    // Outside both windows.
    x.moveTo(900, 700);
    // A real click through the X server, because a popup is closed by a press outside it that
    // reaches the application as input, not by a call.
    x.click(1);
    EXPECT_TRUE(processEventsUntil([&] { return !box->isVisible(); }));
    clientApplication().setSessionMode(0);
    controller().setRolesForTests(false, false);

    // A page of a deployment's own: its link, in the middle of its label, opens it.
    DLVInfoDialog linked(nullptr, "https://www.example.org/meetings");
    linked.move(100, 100);
    linked.show();
    // The link's screen position is worked out next and the pointer sent there, so the window must
    // first have arrived at its place on the server.
    ASSERT_TRUE(processEventsUntil([&] { return x.geometry(linked.winId()).topLeft() == QPoint(100, 100); }));
    EXPECT_FALSE(linked.linkLabel()->isHidden());
    const QPoint link = linked.linkLabel()->mapToGlobal(linked.linkLabel()->rect().center());
    x.moveTo(link.x(), link.y());
    x.click(1);
    // The click reaches the label through the event loop, which the opener's wait does not turn.
    ASSERT_TRUE(processEventsUntil([&] { return !opener.calls().empty(); }));
    // The wait above makes sure there is a first call. Its only argument must be the address,
    // unchanged.
    EXPECT_EQ(std::vector<std::string>{"https://www.example.org/meetings"}, opener.calls()[0]);
}

} // namespace
