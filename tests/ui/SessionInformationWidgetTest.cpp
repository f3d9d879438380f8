// The participant list panel and its widget on a private display, with a session state the test
// sets: the form's layout for each role, the session ID, the countdown, the invitation texts and
// links, the login row, the help balloon, the rows with their swatches and the row painting, and
// the height bookkeeping of the main window while rows come and go.
#include "tests/ui/UiTest.h"

#include "config/TextHelpers.h"
#include "scheduler/Invitation.h"
#include "ui/mainwindow/BalloonTooltip.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/panels/InfoDialog.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/ParticipantsListCustomDelegate.h"
#include "ui/panels/SessionInformationPanel.h"
#include "ui/panels/SessionInformationWidget.h"

#include "screenshare/ColorManager.h"

#include <QAction>
#include <QFrame>
#include <QHeaderView>
#include <QScrollBar>
#include <QMenu>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

namespace {

// The session state behind every widget in these tests. The source that Rig installs copies it at
// each query, so a test changes a field here and the next query sees it, without any notice being
// sent; a test that needs the form laid out anew calls onStateChanged() itself.
SessionInformationState g_state;

// The starting point of the other states: session mode 1, with the own id equal to the
// organizer's, so the user both presents and organizes.
SessionInformationState presenterState()
{
    SessionInformationState s;
    s.sessionMode = 1;
    s.presenterRole = true;
    s.organizer = true;
    s.ownId = 1;
    s.organizerId = 1;
    s.sessionKey = "123456789";
    s.loginAddress = "https://login.example";
    s.joinAddress = "https://join.example";
    s.userFeatures.setStatusSignals(true);
    return s;
}

// Takes the presenter's state and changes what a viewer has otherwise. The own id becomes 2 while
// the organizer stays 1. The permission to see the list has to be set, because in mode 2 a plain
// viewer is not offered the panel without it.
SessionInformationState viewerState()
{
    SessionInformationState s = presenterState();
    s.sessionMode = 2;
    s.presenterRole = false;
    s.viewerRole = true;
    s.organizer = false;
    s.viewersSeeParticipantList = true;
    s.ownId = 2;
    return s;
}

// A presenter made here is organizer as well; a test that needs the roles apart sets the flags
// afterwards. The entry is handed on as a raw pointer to ParticipantList::add.
ParticipantInfo* entry(int id, const char* name, bool presenter = false)
{
    auto* e = new ParticipantInfo(id, name);
    e->isPresenter = presenter;
    e->isOrganizer = presenter;
    // The modulo keeps the index inside the palette for any id that is not negative.
    e->color = QColor(ColorManager::ParticipantColors[id % ColorManager::PALETTE_SIZE]);
    return e;
}

// A main window holding only the participant list panel; the participant list announces its
// changes to that window as the application would.
struct Rig {
    std::unique_ptr<TestMainWindow> window = std::make_unique<TestMainWindow>();
    // A raw pointer, appended to the window's panel list in the constructor and not deleted here.
    // It must not be used once the window has been reset.
    SessionInformationPanel* panel = new SessionInformationPanel;

    // The state source is put in place before the panel joins the window, so from then on any
    // query gets g_state. The notices come last, when there is a panel list for them to reach.
    Rig()
    {
        SessionInformationState::setSourceForTests([] { return g_state; });
        window->panelList().append(panel);
        // The lambdas keep a plain pointer to the window, which is why the destructor has to take
        // them out before the window goes.
        TestMainWindow* w = window.get();
        ParticipantList::instance()->setNotices(
            [w](ParticipantInfo* e) { w->panelList().notifyParticipantAdded(e); },
            [w](ParticipantInfo* e) { w->panelList().notifyParticipantRemoved(e); });
    }
    // The order matters. The notices go first, so emptying the list calls nothing on the window;
    // then the window with its panel is destroyed; and the state source goes last, so a query made
    // during that teardown is still answered from g_state.
    ~Rig()
    {
        ParticipantList::instance()->setNotices(nullptr, nullptr);
        ParticipantList::instance()->clear();
        window.reset();
        SessionInformationState::setSourceForTests(nullptr);
    }

    // Shows the panel with whatever g_state holds at the moment, so tests that set fields one by
    // one do it before this call. Participants already in the list must appear as rows too.
    SessionInformationWidget* open()
    {
        panel->open();
        return panel->informationWidget();
    }
    SessionInformationWidget* openAs(const SessionInformationState& state)
    {
        g_state = state;
        return open();
    }

    // Finds a child of the widget by object name and type. The result is null when the name is
    // unknown or belongs to another type, and the panel must have been opened before, since the
    // search starts at its widget.
    template <class T>
    T* child(const char* name)
    {
        return panel->informationWidget()->findChild<T*>(name);
    }
};

// Mode 0 refuses the panel even to somebody with every role, and mode 1 grants it without any. In
// mode 2 one of three is enough: presenting, organizing, or viewers being allowed to see the list.
TEST(SessionInformationPanel, isOfferedByModeAndRole)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    struct Case {
        int mode;
        bool presenter, listForViewers, organizer, allowed;
    } cases[] = {
        {0, true, true, true, false}, {1, false, false, false, true}, {2, false, false, false, false},
        {2, true, false, false, true}, {2, false, true, false, true}, {2, false, false, true, true},
    };
    for (const Case& c : cases) {
        // Starts from a default state each time, so no field of the previous case lends its
        // permission to this one.
        g_state = SessionInformationState();
        g_state.sessionMode = c.mode;
        g_state.presenterRole = c.presenter;
        g_state.viewersSeeParticipantList = c.listForViewers;
        g_state.organizer = c.organizer;
        EXPECT_EQ(c.allowed, rig.panel->isAllowed()) << c.mode << c.presenter << c.listForViewers << c.organizer;
        EXPECT_EQ(c.allowed, rig.panel->isEnabled());
    }
    EXPECT_EQ(SESSION_INFORMATION_PANEL, rig.panel->panelId());
    EXPECT_EQ("Participant List", rig.panel->title().toStdString());
    EXPECT_EQ("session_information_panel", rig.panel->panelName().toStdString());
    // Broadcasts before the widget exists do nothing.
    g_state = presenterState();
    rig.panel->onStateChanged();
    // A null participant is passed on purpose: with no widget there is nobody to look at it. The
    // null widget below shows that neither broadcast built one.
    rig.panel->onParticipantAdded(nullptr);
    EXPECT_EQ(nullptr, rig.panel->widget());
}

TEST(SessionInformationWidget, buildsTheFormAsDrawn)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    SessionInformationWidget* w = rig.openAs(presenterState());
    ASSERT_NE(nullptr, w);
    EXPECT_EQ("SessionInformationWidget", w->objectName().toStdString());
    // geometry() is relative to the parent, and the form is split into several frames, so the y
    // values start over: the session label lies at 10 in one frame and the presenter label at 11
    // in another.
    struct Geometry {
        const char* name;
        QRect rect;
    } fixed[] = {
        {"m_frTitle", {0, 0, 250, 23}},
        {"m_lblSession", {10, 10, 90, 20}},
        {"m_lblSessionID", {110, 10, 110, 20}},
        {"m_lblPasswordTxt", {10, 30, 90, 20}},
        {"m_lblPassword", {110, 30, 140, 20}},
        {"m_btnInfo", {219, 7, 22, 22}},
        {"m_lblSplitter", {0, 3, 250, 1}},
        {"m_lblPresenter", {34, 11, 201, 16}},
        {"m_lblImgPresenter", {7, 31, 20, 20}},
        {"m_comboSwitchPresenter", {33, 30, 207, 22}},
        {"m_lblControl", {34, 61, 201, 16}},
        {"m_lblImgRemoteCtrl", {8, 81, 20, 20}},
        {"m_comboRemoteControl", {33, 80, 207, 22}},
        {"m_btnInvitation", {9, 1, 22, 22}},
        {"m_lblTimeLeft", {45, 0, 194, 21}},
    };
    for (const Geometry& g : fixed) {
        QWidget* child = rig.child<QWidget>(g.name);
        ASSERT_NE(nullptr, child) << g.name;
        EXPECT_EQ(g.rect, child->geometry()) << g.name;
    }
    QTreeWidget* tree = w->tree();
    EXPECT_EQ(QPoint(10, 120), tree->pos());
    EXPECT_EQ(230, tree->width());
    EXPECT_EQ(5, tree->columnCount());
    EXPECT_TRUE(tree->isHeaderHidden());
    EXPECT_FALSE(tree->rootIsDecorated());
    EXPECT_EQ(Qt::ScrollBarAlwaysOff, tree->horizontalScrollBarPolicy());
    // The fixed widths add up to 15 + 149 + 21 + 21 = 206. The tree is 230 wide, which leaves 24
    // for the fifth column, the one with the arrow, and that column stretches over the rest.
    const int widths[] = {15, 230 - 81, 21, 21};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(widths[c], tree->columnWidth(c)) << c;
    EXPECT_TRUE(tree->header()->stretchLastSection()) << "the arrow's column takes the rest of the row";
    // The cast yields null for any other delegate; without this one the rows would lose their grey
    // frame lines.
    EXPECT_NE(nullptr, qobject_cast<ParticipantsListCustomDelegate*>(tree->itemDelegate()));
    EXPECT_EQ("participants participant_list", tree->property("class").toString().toStdString());
    EXPECT_EQ("mac label_big", rig.child<QLabel>("m_lblLogin")->property("class").toString().toStdString());
    EXPECT_TRUE(rig.child<QLabel>("m_lblLogin")->openExternalLinks());
    // The button has its place in the form but must not be seen, so its geometry and its hidden
    // state are checked apart.
    EXPECT_TRUE(rig.child<QToolButton>("m_btnInfo")->isHidden());
    EXPECT_TRUE(w->timeLeftLabel()->isHidden());
    EXPECT_EQ("Time left for first participant to join.", w->timeLeftLabel()->toolTip().toStdString());
    EXPECT_EQ(Qt::AlignRight | Qt::AlignVCenter, w->timeLeftLabel()->alignment());
    // The login hint that the hidden info button would show.
    InfoDialog hint;
    EXPECT_EQ(QSize(250, 125), hint.size());
    EXPECT_EQ(Qt::Popup, hint.windowType());
    EXPECT_EQ("settings_viewer info", hint.property("class").toString().toStdString());
    ASSERT_NE(nullptr, hint.findChild<QLabel*>("label"));
    EXPECT_EQ(QRect(3, 0, 244, 121), hint.findChild<QLabel*>("label")->geometry());
    const QList<QAction*> entries = w->invitationMenu()->actions();
    ASSERT_EQ(3, entries.size());
    EXPECT_EQ("Email Session Information", entries[0]->text().toStdString());
    EXPECT_EQ("Copy/Paste Session Information", entries[1]->text().toStdString());
    EXPECT_EQ("Copy/Paste Session ID", entries[2]->text().toStdString());
}

// A state and a password with the layout they must lead to. The value top is both the height of
// the session frame and the y of the participant block under it, since the two touch.
struct LayoutCase {
    const char* name;
    SessionInformationState state;
    const char* password;
    int top;            // the participant block
    int loginY;         // the login row
    bool passwordShown, loginShown, sessionIdShown, invitationShown;
    int fullHeight;     // with no rows
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class SessionInformationLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(SessionInformationLayout, placesTheRowsForTheRole)
{
    REQUIRE_UI(uiDisplay());
    const LayoutCase& c = GetParam();
    Rig rig;
    SessionInformationWidget* w = rig.openAs(c.state);
    ASSERT_NE(nullptr, w);
    w->setSessionId(c.state.sessionKey);
    w->setSessionPassword(c.password);
    // The state change that follows every start and join.
    rig.panel->onStateChanged();

    EXPECT_EQ(c.top, rig.child<QFrame>("m_frameParticipantList")->y());
    EXPECT_EQ(c.top, rig.child<QFrame>("m_frameSessionInformation")->height());
    EXPECT_EQ(c.loginY, rig.child<QLabel>("m_lblLoginTxt")->y());
    EXPECT_EQ(c.loginY, rig.child<QLabel>("m_lblLogin")->y());
    EXPECT_EQ(c.passwordShown, !rig.child<QLabel>("m_lblPassword")->isHidden());
    EXPECT_EQ(c.passwordShown, !rig.child<QLabel>("m_lblPasswordTxt")->isHidden());
    EXPECT_EQ(c.loginShown, !rig.child<QLabel>("m_lblLogin")->isHidden());
    EXPECT_EQ(c.loginShown, !rig.child<QLabel>("m_lblLoginTxt")->isHidden());
    EXPECT_EQ(c.sessionIdShown, !rig.child<QLabel>("m_lblSessionID")->isHidden());
    EXPECT_EQ(c.invitationShown, !rig.child<QToolButton>("m_btnInvitation")->isHidden());
    // With no rows the tree keeps 3 pixels. It starts at 120 in its frame, which makes the frame
    // 123 high and places the invitation frame at top + 123.
    EXPECT_EQ(3, w->tree()->height());
    EXPECT_EQ(123, rig.child<QFrame>("m_frameParticipantList")->height());
    EXPECT_EQ(c.top + 123, rig.child<QFrame>("m_frameInvite")->y());
    // This height does not follow from top alone: the viewer cases with top 64 and the automatic
    // one with top 27 both expect 194. The widget's own height and that of the window's content
    // must match it as well.
    EXPECT_EQ(c.fullHeight, w->expandedHeight());
    EXPECT_EQ(c.fullHeight, w->height());
    // The main window grew with the widget: its height is the widget's.
    EXPECT_EQ(c.fullHeight, rig.window->contentHeight());
}

// Works on its own copy and returns it, so these helpers can be nested around a role's state in
// the table below without touching g_state.
SessionInformationState automatic(SessionInformationState s)
{
    s.automaticSession = true;
    return s;
}

// The login page the client knows when nobody has named one.
SessionInformationState placeholderLogin(SessionInformationState s)
{
    s.loginAddress = InvitationContext::DEFAULT_LOGIN_ADDRESS;
    return s;
}

// A viewer with this direction set is treated as the one who started the session. Compared with
// the plain viewer he also gets the invitation button, and the widget grows from 194 to 214.
SessionInformationState watchingCreator(SessionInformationState s)
{
    s.initialViewingDirection = 1;
    return s;
}

// Without a password its row goes and the login row moves up from 50 to 30, which takes the
// presenter's block from 102 to 84. An automatic session hides the session ID too, so the login
// row climbs to 10. A placeholder login hides only the row itself: the heights 102 and 252 stay
// the same as with a real page.
INSTANTIATE_TEST_SUITE_P(
    Roles, SessionInformationLayout,
    testing::Values(LayoutCase{"presenterWithPassword", presenterState(), "pw", 102, 50, true, true, true, true, 252},
                    LayoutCase{"presenterWithoutPassword", presenterState(), "", 84, 30, false, true, true, true, 234},
                    // A placeholder is no page to send guests to: no login row.
                    LayoutCase{"presenterWithAPlaceholderLogin", placeholderLogin(presenterState()), "pw", 102, 50, true,
                               false, true, true, 252},
                    LayoutCase{"viewer", viewerState(), "pw", 64, 50, false, false, true, false, 194},
                    LayoutCase{"viewerWithoutPassword", viewerState(), "", 64, 30, false, false, true, false, 194},
                    LayoutCase{"viewerWhoCreatedTheSession", watchingCreator(viewerState()), "", 64, 30, false,
                               false, true, true, 214},
                    LayoutCase{"viewerInAnAutomaticSession", automatic(viewerState()), "", 27, 30, false, false,
                               false, false, 194},
                    LayoutCase{"presenterInAnAutomaticSession", automatic(presenterState()), "", 64, 10, false,
                               true, false, true, 234}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Here a dash is set only when another character follows, so "123" stays "123"; the entry field
// for the ID shows "123-" for the same digits. A key that already has its dashes must not get them
// twice.
TEST(SessionInformationWidget, dashesTheSessionIdWhereCharactersFollow)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    SessionInformationWidget* w = rig.openAs(presenterState());
    ASSERT_NE(nullptr, w);
    const std::pair<const char*, const char*> cases[] = {
        {"123456789", "123-456-789"}, {"123-456-789", "123-456-789"}, {"12345678", "123-456-78"},
        {"12345", "123-45"},          {"123", "123"},                 {"", ""},
    };
    for (const auto& [key, shown] : cases) {
        w->setSessionId(key);
        EXPECT_EQ(std::string("<b>") + shown + "</b>", rig.child<QLabel>("m_lblSessionID")->text().toStdString())
            << key;
    }
}

// The steps run on one label and build on each other. At first 301 seconds show nothing; after 300
// has started the countdown, 301 leaves "00:05:00" standing instead of hiding it. Zero and
// negative values hide the label and empty its text, and a later 120 brings it back.
TEST(SessionInformationWidget, countsDownTheLastFiveMinutesForThePresenterOnly)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    SessionInformationWidget* w = rig.openAs(presenterState());
    ASSERT_NE(nullptr, w);
    QLabel* label = w->timeLeftLabel();
    struct Step {
        bool presenter;
        time_t seconds;
        bool shown;
        const char* text;
    } steps[] = {
        {true, 301, false, ""},        {true, 300, true, "00:05:00"}, {true, 301, true, "00:05:00"},
        {true, 61, true, "00:01:01"},  {true, 1, true, "00:00:01"},   {true, 0, false, ""},
        {true, 120, true, "00:02:00"}, {true, -7, false, ""},         {true, 5, true, "00:00:05"},
        {false, 4, false, ""},         {false, 4, false, ""},
    };
    for (const Step& s : steps) {
        // The role changes in the shared state between two calls. In the step with 4 seconds the
        // label is still showing the 5 of the step before and has to disappear because the user no
        // longer presents.
        g_state.presenterRole = s.presenter;
        w->onCheckExpiredTime(s.seconds);
        EXPECT_EQ(s.shown, !label->isHidden()) << s.seconds;
        EXPECT_EQ(s.text, label->text().toStdString()) << s.seconds;
    }
}

struct InvitationCase {
    const char* name;
    const char* key;
    const char* password;
    const char* login;
    const char* text;
};

void PrintTo(const InvitationCase& c, std::ostream* os)
{
    *os << c.name;
}

class SessionInvitation : public testing::TestWithParam<InvitationCase> {};

TEST_P(SessionInvitation, fillsTheTemplate)
{
    REQUIRE_UI(uiDisplay());
    const InvitationCase& c = GetParam();
    Rig rig;
    // Key and login address are in place before the panel opens, while the password goes through
    // the widget's setter afterwards. The text must combine both sources.
    g_state = presenterState();
    g_state.sessionKey = c.key;
    g_state.loginAddress = c.login;
    SessionInformationWidget* w = rig.open();
    ASSERT_NE(nullptr, w);
    w->setSessionPassword(c.password);
    EXPECT_EQ(c.text, w->invitationText().toStdString());
    EXPECT_EQ("Join my Orvane session", w->invitationSubject().toStdString());
    // The whole invitation text is percent-encoded as the body, so its line breaks, ampersands and
    // the link inside it cannot end the body early or start another field of the mail link.
    EXPECT_EQ("mailto:?body=" + percentEncode(w->invitationText()).toStdString() + "&subject=Join%20my%20Orvane%20session",
              w->invitationMailLink().toStdString());
}

// The link carries the key as it is, while the text shows a key of nine characters with dashes and
// one of eight unchanged. An empty password removes its line from the text but leaves "sp=" in the
// link. The last password has the look of a template marker: if the login address were filled in
// over text already inserted, the password would turn into that address.
INSTANTIATE_TEST_SUITE_P(
    Passwords, SessionInvitation,
    testing::Values(
        InvitationCase{"withPassword", "123456789", "secret", "http://login.example/go",
                       "Please click on the link below to join my Orvane session \n\n"
                       "https://join.example/?sp=secret&sid=123456789\n\n"
                       "Please enter the following session information when required: \n"
                       "Session ID: 123-456-789\nSession Password: secret\nSession Login: http://login.example/go\n"},
        InvitationCase{"withoutPasswordAndAnEightCharacterKey", "12345678", "", "https://login.example",
                       "Please click on the link below to join my Orvane session \n\n"
                       "https://join.example/?sp=&sid=12345678\n\n"
                       "Please enter the following session information when required: \n"
                       "Session ID: 12345678\nSession Login: https://login.example\n"},
        // The link's query keeps its shape whatever the password holds; the text shows it as typed.
        InvitationCase{"withAPasswordOfQueryCharacters", "123456789", "a&b c#d", "https://login.example",
                       "Please click on the link below to join my Orvane session \n\n"
                       "https://join.example/?sp=a%26b%20c%23d&sid=123456789\n\n"
                       "Please enter the following session information when required: \n"
                       "Session ID: 123-456-789\nSession Password: a&b c#d\nSession Login: https://login.example\n"},
        InvitationCase{"withAPasswordThatLooksLikeAPlaceholder", "123456789", "<url_session_login>", "https://l.example",
                       "Please click on the link below to join my Orvane session \n\n"
                       "https://join.example/?sp=%3Curl_session_login%3E&sid=123456789\n\n"
                       "Please enter the following session information when required: \n"
                       "Session ID: 123-456-789\nSession Password: <url_session_login>\n"
                       "Session Login: https://l.example\n"}),
    [](const testing::TestParamInfo<InvitationCase>& info) { return std::string(info.param.name); });

TEST(SessionInformationWidget, linksOnlyWebAddressesInTheLoginRow)
{
    REQUIRE_UI(uiDisplay());
    struct Case {
        const char* address;
        const char* label;
    } cases[] = {
        {"http://login.example/a", "<b><a href=\"http://login.example/a\">login.example/a</a></b>"},
        {"https://login.example", "<b><a href=\"https://login.example\">https://login.example</a></b>"},
        {"HTTP://login.example", "<b><a href=\"http://login.example\">HTTP://login.example</a></b>"},
        {"javascript:alert(1)", "<b>javascript:alert(1)</b>"},
        {"file:///etc/passwd", "<b>file:///etc/passwd</b>"},
        {"http://x.example/\"><img src=x>", "<b>x.example/&quot;&gt;&lt;img src=x&gt;</b>"},
        {"login.example", "<b>login.example</b>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.label, SessionInformationWidget::loginLabelText(c.address).toStdString()) << c.address;

    // The static function was checked above; this part shows that the opened widget's label really
    // takes its text from the state in the same form.
    Rig rig;
    g_state = presenterState();
    g_state.loginAddress = "http://login.example/a";
    SessionInformationWidget* w = rig.open();
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(cases[0].label, rig.child<QLabel>("m_lblLogin")->text().toStdString());
}

TEST(SessionInformationWidget, offersItsBalloonToThePresenterOnly)
{
    REQUIRE_UI(uiDisplay());
    // Every marker ends with its bracket, so "[icon1]" is not found inside "[icon10]". Replacing
    // without the bracket would leave a stray "0" behind the wrong picture.
    const std::pair<const char*, const char*> markers[] = {
        {"[newline]", "<br/>"},
        {"[icon1]", "<img src=\":/images/scheduler/invitation.png\" />"},
        {"[icon2]", "<img src=\":/images/decoration/presenter.png\" />"},
        {"[icon3]", "<img src=\":/images/decoration/remote_control.png\" />"},
        {"[icon4]", "<img src=\":/images/session_toolbar/pause_on.png\" />"},
        {"[icon5]", "<img src=\":/images/session_toolbar/recorder_off.png\" />"},
        {"[icon6]", "<img src=\":/images/session_toolbar/lock_off.png\" />"},
        {"[icon7]", "<img src=\":/images/panels/participants.png\" />"},
        {"[icon8]", "<img src=\":/images/panels/whiteboard.png\" />"},
        {"[icon9]", "<img src=\":/images/panels/chat.png\" />"},
        {"[icon10]", "<img src=\":/images/panels/app_selection.png\" />"},
        {"[icon11]", "<img src=\":/images/panels/file_transfer.png\" />"},
        {"[icon12]", "<img src=\":/images/panels/settings.png\" />"},
    };
    // The letters around the marker show that the text on either side stays as it was.
    for (const auto& [marker, html] : markers)
        EXPECT_EQ(std::string("a") + html + "b",
                  SessionInformationWidget::expandBalloonMarkers(QString("a") + marker + "b").toStdString());

    Rig rig;
    SessionInformationWidget* w = rig.openAs(presenterState());
    ASSERT_NE(nullptr, w);
    EXPECT_EQ("SHOW_SESSION_INFO", w->balloonKey().toStdString());
    const std::string text = w->balloonText().toStdString();
    EXPECT_NE(std::string::npos, text.find("invite participants:<br/><img src=\":/images/scheduler/invitation.png\" />."));
    // A single opening bracket left in the finished text would mean a marker that was not
    // replaced.
    EXPECT_EQ(std::string::npos, text.find('['));
    EXPECT_EQ(0u, text.find("Tell your guests to go to the login URL and enter the 9-digit session ID or click")) << text;
    EXPECT_NE(nullptr, w->balloon());
    // The same widget is asked again after the state has changed, without a notice in between, so
    // the role has to be read at the moment of the call.
    g_state = viewerState();
    EXPECT_EQ(nullptr, w->balloon());

    // Without a login page shown, the balloon names none.
    g_state = placeholderLogin(presenterState());
    const std::string withoutLogin = w->balloonText().toStdString();
    EXPECT_EQ(0u, withoutLogin.find("Tell your guests the 9-digit session ID or click on the following icon to invite "
                                    "participants:<br/><img src="))
        << withoutLogin;
    // Searching for the bare word covers every sentence, not just the first one, which was worded
    // differently above.
    EXPECT_EQ(std::string::npos, withoutLogin.find("login")) << withoutLogin;
}

// The picture is 10 by 10 but the square in it is smaller: the outline runs from 2 to 8 in both
// directions, the fill from 3 to 7, and what lies outside is transparent, so the row's background
// shows through. Blue at 255 gets an outline of 195.
TEST(SessionInformationWidget, drawsTheSwatchInTheColourOutlinedDarker)
{
    REQUIRE_UI(uiDisplay());
    const QImage swatch = SessionInformationWidget::participantSwatch(QColor(0, 0, 255)).toImage();
    ASSERT_EQ(QSize(10, 10), swatch.size());
    // The four corners of the outline and two points on its edges; the corners show that the
    // outline is closed.
    for (QPoint p : {QPoint(2, 2), QPoint(8, 8), QPoint(2, 8), QPoint(8, 2), QPoint(5, 2), QPoint(2, 5)})
        EXPECT_EQ(qRgba(0, 0, 195, 255), swatch.pixel(p)) << p.x() << "," << p.y();
    for (QPoint p : {QPoint(3, 3), QPoint(5, 5), QPoint(7, 7)})
        EXPECT_EQ(qRgba(0, 0, 255, 255), swatch.pixel(p)) << p.x() << "," << p.y();
    // Points at 0, 1 and 9 lie just outside the outline, where only the alpha value counts.
    for (QPoint p : {QPoint(0, 0), QPoint(1, 1), QPoint(9, 9), QPoint(9, 5), QPoint(5, 1)})
        EXPECT_EQ(0, qAlpha(swatch.pixel(p))) << p.x() << "," << p.y();
}

// The cells of a row together draw one frame: columns 0 to 4 a line at the bottom, column 0 also
// one on the left and column 4 one on the right. There is no line on top. The model has a sixth
// column, which must stay without any line.
TEST(ParticipantsListCustomDelegate, framesEachRowWithGreyLines)
{
    REQUIRE_UI(uiDisplay());
    QStandardItemModel model(1, 6);
    ParticipantsListCustomDelegate delegate;
    const QRgb grey = qRgb(230, 230, 230);
    // A strong colour that differs from the grey, so a pixel the delegate left alone can be told
    // from one it drew.
    const QRgb ground = qRgb(255, 0, 255);
    for (int column = 0; column < 6; ++column) {
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(ground);
        QStyleOptionViewItem option;
        option.rect = QRect(10, 5, 40, 21);  // inclusive: x 10..49, y 5..25
        option.state = QStyle::State_Enabled;
        {
            // The inner block ends the painter before the pixels are read, since QPainter should
            // be finished with an image before others look at it.
            QPainter painter(&image);
            delegate.paint(&painter, option, model.index(0, column));
        }
        const bool bottom = column <= 4, left = column == 0, right = column == 4;
        // Both ends and the middle of the cell's last row at y = 25, so a line one pixel short at
        // either end is noticed.
        for (int x : {10, 30, 49})
            EXPECT_EQ(bottom, image.pixel(x, 25) == grey) << column << " bottom " << x;
        // Stops at 24, because y = 25 belongs to the bottom line and is grey in column 2 as well,
        // where no side line is expected.
        for (int y : {5, 15, 25 - 1})
            EXPECT_EQ(left, image.pixel(10, y) == grey) << column << " left " << y;
        for (int y : {5, 15, 25 - 1})
            EXPECT_EQ(right, image.pixel(49, y) == grey) << column << " right " << y;
        // Nothing outside the cell.
        EXPECT_EQ(ground, image.pixel(9, 15)) << column;
        EXPECT_EQ(ground, image.pixel(30, 26)) << column;
        EXPECT_EQ(ground, image.pixel(50, 15)) << column;
    }
}

// Rows follow the list: each join adds 21 pixels to the tree, the widget and the main window;
// each leave takes them away again, also outside a session, so no row outlives its entry.
TEST(SessionInformationWidget, growsAndShrinksWithTheParticipants)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    g_state = presenterState();
    ParticipantList& list = *ParticipantList::instance();
    // Added before the panel is opened, so this row has to come from reading the list and not from
    // a notice about a new participant.
    list.add(entry(1, "Presenter", true));
    SessionInformationWidget* w = rig.open();
    ASSERT_NE(nullptr, w);
    rig.panel->onStateChanged();
    ASSERT_EQ(1, w->tree()->topLevelItemCount());
    // The starting values for the differences below. With one row the tree is 3 + 21 = 24 pixels
    // high.
    const int tree = w->tree()->height(), full = w->expandedHeight(), window = rig.window->contentHeight();
    EXPECT_EQ(24, tree);

    ParticipantInfo* ann = entry(2, "Ann");
    // Set before the entry is added, so the status has to be right in the row from the start.
    ann->status = STATUS_QUESTION;
    list.add(ann);
    // The state change the controller sends after every join.
    rig.panel->onStateChanged();
    ASSERT_EQ(2, w->tree()->topLevelItemCount());
    EXPECT_EQ(tree + 21, w->tree()->height());
    EXPECT_EQ(full + 21, w->expandedHeight());
    EXPECT_EQ(window + 21, rig.window->contentHeight());
    QTreeWidgetItem* row = w->tree()->topLevelItem(1);
    EXPECT_EQ("Ann", row->text(1).toStdString());
    // The row leads back to its participant by id and by entry, which the menu actions rely on to
    // know whom they concern.
    EXPECT_EQ(2, SessionInformationWidget::participantIdOf(row));
    EXPECT_EQ(ann, SessionInformationWidget::participantOf(row));
    // The number of the status lies in column 2 under its own data role, beside the tooltip that
    // words it for the user.
    EXPECT_EQ(STATUS_QUESTION, row->data(2, Qt::UserRole + 1).toInt());
    EXPECT_EQ("I have a question", row->toolTip(2).toStdString());
    EXPECT_EQ(QSize(w->width(), 21), row->sizeHint(0));
    // The organizer who presents may disconnect a viewer: the arrow shows.
    EXPECT_FALSE(row->icon(4).isNull());
    EXPECT_EQ("Presenter", rig.child<QCustomComboBox>("m_comboSwitchPresenter")->text().toStdString());

    // No state change follows this removal: the notice alone must take the row away and give back
    // its 21 pixels in the tree, the widget and the window. The pointer ann is not used after this
    // line.
    list.remove(ann);
    EXPECT_EQ(1, w->tree()->topLevelItemCount());
    EXPECT_EQ(tree, w->tree()->height());
    EXPECT_EQ(full, w->expandedHeight());
    EXPECT_EQ(window, rig.window->contentHeight());

    // A participant who leaves after the session mode went to 0 takes its row along.
    ParticipantInfo* bob = entry(3, "Bob");
    list.add(bob);
    rig.panel->onStateChanged();
    ASSERT_EQ(2, w->tree()->topLevelItemCount());
    // Mode 0 means that the panel is no longer allowed, and the notice must still reach the rows.
    // If it were ignored, the row would be left pointing at a participant who is gone.
    g_state.sessionMode = 0;
    list.remove(bob);
    EXPECT_EQ(1, w->tree()->topLevelItemCount());
    g_state.sessionMode = 1;
    // Returning to a running session must neither bring the row back nor take its height off a
    // second time.
    rig.panel->onStateChanged();
    EXPECT_EQ(1, w->tree()->topLevelItemCount());
    EXPECT_EQ(full, w->expandedHeight());

    // Rows of a list emptied without notices read as nobody until they are cleared.
    list.clear();
    EXPECT_EQ(nullptr, SessionInformationWidget::participantOf(w->tree()->topLevelItem(0)));
    EXPECT_EQ(nullptr, w->presenterEntry());
    // Goes over the rows while they belong to nobody, so each lookup in it has to cope with null.
    w->updateAllRowMenus();
    w->clearParticipants();
    EXPECT_EQ(0, w->tree()->topLevelItemCount());
}

// The arrow of a row shows while its menu offers more than the colour: a plain viewer gets it on
// his own row only, the organizer on every row, a presenter who does not organize on his own row
// and on the viewers' rows he may disconnect.
// The visible entries of the row's menu: S status (all ten and the separator), R rename,
// D disconnect, U URL push (u while disabled), C change colour.
std::string visibleEntries(SessionInformationWidget* w, QTreeWidgetItem* row)
{
    // One menu serves all rows, so it has to be prepared for this row before its entries are read.
    w->prepareRowMenu(row);
    const QList<QAction*> entries = w->participantMenu()->actions();
    std::string seen;
    bool allStatus = true, anyStatus = false;
    // The first eleven actions are the ten states and the separator, and they are expected to show
    // or hide together. A mixed result gives "?", which matches no expected string and so fails
    // the case.
    for (int i = 0; i <= 10; ++i) {
        allStatus = allStatus && entries[i]->isVisible();
        anyStatus = anyStatus || entries[i]->isVisible();
    }
    if (allStatus)
        seen += 'S';
    else if (anyStatus)
        seen += '?';
    // The letters follow the order of the actions from index 11 on, so "RDUC" and the menu must be
    // changed together.
    const char letters[] = "RDUC";
    for (int i = 0; i < 4; ++i) {
        QAction* entry = entries[11 + i];
        if (entry->isVisible())
            seen += i == 2 && !entry->isEnabled() ? 'u' : letters[i];
    }
    return seen;
}

// Each case names who the user is, who presents and who organizes, and lists the arrows and menu
// letters of the three rows. The two views must agree: a row without an arrow is one whose menu is
// empty. For the plain viewer that gives "-+-", as only his own row offers something.
TEST(SessionInformationWidget, showsTheMenuArrowOnlyWhereTheMenuHasEntries)
{
    REQUIRE_UI(uiDisplay());
    // Participant 3 may push URLs.
    struct Case {
        const char* name;
        int ownId;
        bool presenterRole, organizer;
        int presenterId, organizerId;
        const char* arrows;  // rows 1, 2, 3
        const char* menus[3];
    } cases[] = {
        {"plainViewer", 2, false, false, 1, 1, "-+-", {"", "SRC", ""}},
        {"organizerPresenting", 1, true, true, 1, 1, "+++", {"SRUC", "RDuC", "RDUC"}},
        {"presenterWhoDoesNotOrganize", 2, true, false, 2, 1, "+++", {"U", "SRuC", "DU"}},
        {"organizerViewing", 3, false, true, 1, 3, "+++", {"RC", "RDC", "SRC"}},
    };
    for (const Case& c : cases) {
        // A new panel for each case; the destructor empties the participant list, so three rows
        // are again the three of this case.
        Rig rig;
        SessionInformationState state = presenterState();
        state.ownId = c.ownId;
        state.presenterRole = c.presenterRole;
        // Both role flags and the mode are derived from one field, so a case cannot describe a
        // user who presents and views at once.
        state.viewerRole = !c.presenterRole;
        state.organizer = c.organizer;
        state.organizerId = c.organizerId;
        state.sessionMode = c.presenterRole ? 1 : 2;
        state.viewersSeeParticipantList = true;
        state.userFeatures.setUrlPush(true);
        ParticipantList& list = *ParticipantList::instance();
        for (int id : {1, 2, 3}) {
            ParticipantInfo* e = entry(id, "P");
            // Replaces the roles that entry() left at false, because here presenter and organizer
            // may be two different people.
            e->isPresenter = id == c.presenterId;
            e->isOrganizer = id == c.organizerId;
            // Only id 3 carries the flag, which is why row 2 shows the disabled "u" and row 3 the
            // enabled "U". The organizer's row 1 has a capital "U" as well, though its flag is
            // false.
            e->canUrlPush = id == 3;
            list.add(e);
        }
        SessionInformationWidget* w = rig.openAs(state);
        ASSERT_NE(nullptr, w) << c.name;
        rig.panel->onStateChanged();
        std::string arrows;
        for (int i = 0; i < w->tree()->topLevelItemCount(); ++i)
            arrows += w->tree()->topLevelItem(i)->icon(4).isNull() ? '-' : '+';
        EXPECT_EQ(c.arrows, arrows) << c.name;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.menus[i], visibleEntries(w, w->tree()->topLevelItem(i))) << c.name << " row " << i + 1;
    }
}

// A participant who holds remote control shows its icon and names the remote-control box; a
// session of one has nobody to hold it.
TEST(SessionInformationWidget, marksTheHolderOfRemoteControl)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    ParticipantList& list = *ParticipantList::instance();
    ParticipantInfo* presenter = entry(1, "Presenter", true);
    // The flag is set although the presenter is alone. The row must show no icon and the id must
    // be 0, so the widget may not trust the flag by itself.
    presenter->hasRemoteControl = true;
    list.add(presenter);
    SessionInformationWidget* w = rig.openAs(presenterState());
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(1, w->tree()->topLevelItemCount());
    EXPECT_TRUE(w->tree()->topLevelItem(0)->icon(3).isNull());
    EXPECT_EQ(0, w->remoteControlId());

    ParticipantInfo* ann = entry(2, "Ann");
    ann->hasRemoteControl = true;
    // Now both entries carry the flag, and the id reported must be the viewer's 2 and not the
    // presenter's 1. The notice of the join is enough; no state change is sent here.
    list.add(ann);
    ASSERT_EQ(2, w->tree()->topLevelItemCount());
    EXPECT_FALSE(w->tree()->topLevelItem(1)->icon(3).isNull());
    EXPECT_EQ(2, w->remoteControlId());
    EXPECT_EQ("Ann", rig.child<QCustomComboBox>("m_comboRemoteControl")->text().toStdString());
    EXPECT_EQ(ann, w->remoteControlEntry());
    EXPECT_EQ(presenter, w->presenterEntry());

    // Empties the text of both boxes while the participants are still in the list, so the names
    // have to go without any row being removed.
    rig.panel->clearRoleCombos();
    EXPECT_EQ("", rig.child<QCustomComboBox>("m_comboRemoteControl")->text().toStdString());
    EXPECT_EQ("", rig.child<QCustomComboBox>("m_comboSwitchPresenter")->text().toStdString());
}

// While rolled up the window counts only the title bar; a row that goes then must not shrink the
// window, or it comes back 21 pixels short once the panel unrolls.
TEST(SessionInformationWidget, keepsTheWindowHeightWhenARowGoesWhileRolledUp)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    g_state = presenterState();
    ParticipantList& list = *ParticipantList::instance();
    list.add(entry(1, "Presenter", true));
    ParticipantInfo* ann = entry(2, "Ann");
    list.add(ann);
    SessionInformationWidget* w = rig.open();
    ASSERT_NE(nullptr, w);
    rig.panel->onStateChanged();
    // The full height with two rows, taken while unrolled. The final check expects exactly one
    // row, 21 pixels, less than this.
    const int unrolled = rig.window->contentHeight();
    EXPECT_EQ(w->expandedHeight(), unrolled);

    rig.panel->rollUp();
    EXPECT_EQ(w->titleHeight(), rig.window->contentHeight());
    list.remove(ann);
    // The row is gone, but the window shows only the title bar and must keep that height. The
    // missing 21 pixels are settled in expandedHeight() and take effect when the panel unrolls.
    EXPECT_EQ(w->titleHeight(), rig.window->contentHeight());
    rig.panel->unroll();
    EXPECT_EQ(unrolled - 21, w->expandedHeight());
    EXPECT_EQ(w->expandedHeight(), rig.window->contentHeight());
    EXPECT_EQ(w->expandedHeight(), w->height());
}

// Pictures of the panel for both roles, checked by eye.
// The panel's sizes hold, and nothing in them is cut: the login address shows whole (in the
// form's place when it fits, else with the caption's spare room and a smaller type, and only an
// address too long for any type shortened, whole in its tooltip and its link), and the arrow
// column is as wide as its icon needs.
TEST(SessionInformationWidget, showsTheLoginAddressAndTheRowArrowsUncut)
{
    REQUIRE_UI(uiDisplay());
    // Sixty of the widest letters, so that no type size lets the address fit in the row.
    const QString longest = "https://" + QString(60, 'w') + ".example/login";
    // formPlace tells whether the label stays at its place in the form; whole tells whether the
    // visible text is the full address. An address can lose its place and still be whole, as the
    // second and third cases do.
    struct Case {
        QString address;
        bool formPlace, whole;
    } cases[] = {
        {"http://login.example", true, true},
        {"https://login.delvarosquinta.example", false, true},
        {"http://sessions.login.delvarosquinta.example/en/", false, true},
        {longest, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        Rig rig;
        g_state = presenterState();
        g_state.loginAddress = c.address;
        ParticipantList& list = *ParticipantList::instance();
        list.add(entry(1, "Paula Presenter", true));
        list.add(entry(2, "Ann Viewer"));
        SessionInformationWidget* w = rig.open();
        ASSERT_NE(nullptr, w);
        w->setSessionId("123456789");
        w->setSessionPassword("secret");
        rig.panel->onStateChanged();
        rig.window->updateActionButtons();
        rig.window->show();
        // The size of a shown window is settled by events, so the measuring starts only when the
        // real height equals the one the content asks for.
        ASSERT_TRUE(processEventsUntil([&] { return w->isVisible() && rig.window->height() == rig.window->contentHeight(); }));
        EXPECT_EQ(QSize(250, w->expandedHeight()), w->size());

        QLabel* login = w->loginLabel();
        QLabel* caption = rig.child<QLabel>("m_lblLoginTxt");
        const QString shown = SessionInformationWidget::shownLoginAddress(c.address);
        if (c.formPlace) {
            EXPECT_EQ(QRect(110, 50, 140, 20), login->geometry());
            EXPECT_EQ(QString(), login->toolTip());
        } else {
            // QRect::right() is x + width - 1, so one is added to compare it with the panel's
            // width of 250.
            EXPECT_EQ(250, login->geometry().right() + 1);
            // The label may move left into the caption's spare room, but only as far as the
            // caption's text reaches, measured in the caption's own font.
            EXPECT_GE(login->x(), caption->x() + caption->fontMetrics().horizontalAdvance(caption->text()))
                << "over the caption";
            EXPECT_EQ(c.address, login->toolTip());
        }
        // The space the text asks for must not exceed the label's width; otherwise its end would
        // be clipped without any sign of it.
        EXPECT_LE(login->sizeHint().width(), login->width()) << "cut: " << login->text().toStdString();
        EXPECT_EQ(c.whole, login->text().contains(">" + shown.toHtmlEscaped() + "<")) << login->text().toStdString();
        // The link always leads to the complete address, also where the visible text is shortened.
        // The closing quote is left out of the search, so something may follow the address.
        EXPECT_TRUE(login->text().contains("href=\"" + c.address)) << login->text().toStdString();

        QTreeWidget* tree = w->tree();
        ASSERT_EQ(2, tree->topLevelItemCount());
        // The view lays its columns and scroll bars out from the event loop once its rows are in.
        const auto columnsSum = [tree] {
            int sum = 0;
            for (int column = 0; column < 5; ++column)
                sum += tree->columnWidth(column);
            return sum;
        };
        // Two rows fit: no scroll bar over the arrows, and the columns fill the rows.
        EXPECT_TRUE(processEventsUntil([&] {
            return !tree->verticalScrollBar()->isVisible() && columnsSum() == tree->viewport()->width();
        })) << columnsSum() << " " << tree->viewport()->width() << " " << tree->verticalScrollBar()->isVisible();
        // What the rows' cells need in that column, as the view's delegate measures them.
        const QAbstractItemView* view = tree;
        // Asked through the base class, where sizeHintForColumn() is public; QTreeView declares
        // its override protected.
        EXPECT_GE(tree->columnWidth(4), view->sizeHintForColumn(4)) << "the arrow's column";
        EXPECT_NE("", saveGrab(rig.window.get(), c.formPlace ? "session_information_short_login"
                                                            : c.whole ? "session_information_long_login"
                                                                      : "session_information_longest_login"));
    }
}

// One picture for each role with the same three participants. What is checked in code is only that
// the window reaches its proper height and that a picture is saved; the look is left to the eye.
TEST(SessionInformationWidget, looksRightForPresenterAndViewer)
{
    REQUIRE_UI(uiDisplay());
    for (bool presenter : {true, false}) {
        Rig rig;
        g_state = presenter ? presenterState() : viewerState();
        ParticipantList& list = *ParticipantList::instance();
        list.add(entry(1, "Paula Presenter", true));
        ParticipantInfo* ann = entry(2, "Ann Viewer");
        ann->status = STATUS_AGREE;
        // Status and remote control together fill both icon columns of this row, so the picture
        // shows them side by side.
        ann->hasRemoteControl = true;
        list.add(ann);
        list.add(entry(3, "Bob Viewer"));
        SessionInformationWidget* w = rig.open();
        ASSERT_NE(nullptr, w);
        w->setSessionId("123456789");
        w->setSessionPassword("secret");
        rig.panel->onStateChanged();
        // 299 lies just inside the last 300 seconds, so the countdown appears in the presenter's
        // picture. A viewer is shown none, so the call is left out for that role.
        if (presenter)
            w->onCheckExpiredTime(299);
        rig.window->updateActionButtons();
        rig.window->show();
        ASSERT_TRUE(processEventsUntil([&] { return w->isVisible() && rig.window->height() == rig.window->contentHeight(); }));
        QApplication::processEvents();
        EXPECT_NE("", saveGrab(rig.window.get(), presenter ? "session_information_presenter" : "session_information_viewer"));
    }
}

} // namespace
