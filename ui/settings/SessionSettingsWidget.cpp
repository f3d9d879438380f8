/*
 * Lets the presenter change a running session: picture quality, instant screen build-up, scale and
 * the features open to presenters and viewers. The FEATURES table drives the switches:
 * buildFeatures() creates or deletes boxes to match the user's features, and connectFeatures()
 * wires the new ones. A toggled box goes through its slot to switchFeature(), which writes to the
 * controller's SessionSettings, updates the main window and sends the settings to the other
 * participants. Table, m_features and m_connected share the Feature index.
 */
#include "ui/settings/SessionSettingsWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/PictureQualitySlider.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/panels/ParticipantList.h"
#include "ui/settings/LocalPreferences.h"
#include "ui/settings/SessionSettingsPanel.h"

#include "config/AccountFeatures.h"
#include "config/SessionSettings.h"
#include "config/SettingsKeys.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QListWidgetItem>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

using namespace SettingsKeys;

namespace {

const char CONTEXT[] = "SessionSettingsWidget";
constexpr int BOX_HEIGHT = 20;
// A group's title strip and bottom margin around its boxes.
constexpr int GROUP_FRAME = 26;

QString translated(const char* text)
{
    return QCoreApplication::translate(CONTEXT, text);
}

using Slot = void (SessionSettingsWidget::*)(bool);

// One switch of the Features tab. The function pointers take lambdas without captures, so the
// whole table is constant data.
struct FeatureRow {
    // The source text, translated when a box is built and again on a language change. It is not
    // unique: File Transfer occurs for presenter and viewer.
    const char* text;
    // The box's object name, which does tell the two groups apart.
    const char* name;
    // Whether the user's features call for this box at all.
    bool (*due)(const UserFeatures&);
    // Reads the state the box has to show.
    bool (*value)(const SessionSettings&);
    // Stores a new state in the settings; switchFeature() calls it.
    void (*write)(SessionSettings&, bool);
    Slot slot;
};

// For switches that hang on no user feature: both Notifications rows and Participant List.
bool always(const UserFeatures&)
{
    return true;
}

// The order must match the Feature values, which index this table. The five presenter rows come
// first and the five viewer rows after them, because buildGroup() handles a group as one unbroken
// range.
const FeatureRow FEATURES[SessionSettingsWidget::FEATURE_COUNT] = {
    {QT_TRANSLATE_NOOP("SessionSettingsWidget", "File Transfer"), "m_chkPresenterFileTransfer",
     [](const UserFeatures& u) { return u.fileTransfer(); },
     [](const SessionSettings& s) { return s.presenterFeatures().fileTransfer(); },
     [](SessionSettings& s, bool on) { s.presenterFeatures().setFileTransfer(on); },
     &SessionSettingsWidget::onChkPresenterFileTransfer},
    {QT_TRANSLATE_NOOP("SessionSettingsWidget", "Whiteboard"), "m_chkPresenterWhiteboard",
     [](const UserFeatures& u) { return u.whiteboard(); },
     [](const SessionSettings& s) { return s.presenterFeatures().whiteboard(); },
     [](SessionSettings& s, bool on) { s.presenterFeatures().setWhiteboard(on); },
     &SessionSettingsWidget::onChkPresenterWhiteboard},
    {QT_TRANSLATE_NOOP("SessionSettingsWidget", "Recording"), "m_chkPresenterRecording",
     [](const UserFeatures& u) { return u.recording(); },
     [](const SessionSettings& s) { return s.presenterFeatures().recording(); },
     [](SessionSettings& s, bool on) { s.presenterFeatures().setRecording(on); },
     &SessionSettingsWidget::onChkPresenterRecording},
    {QT_TRANSLATE_NOOP("SessionSettingsWidget", "Notifications"), "m_chkPresenterNotifications", always,
     [](const SessionSettings& s) { return s.presenterFeatures().notifications(); },
     [](SessionSettings& s, bool on) { s.presenterFeatures().setNotifications(on); },
     &SessionSettingsWidget::onChkPresenterNotifications},
    {QT_TRANSLATE_NOOP("SessionSettingsWidget", "Chat"), "m_chkPresenterChat",
     [](const UserFeatures& u) { return u.chat(); },
     [](const SessionSettings& s) { return s.presenterFeatures().chat(); },
     [](SessionSettings& s, bool on) { s.presenterFeatures().setChat(on); },
     &SessionSettingsWidget::onChkPresenterChat},
    {QT_TRANSLATE_NOOP("SessionSettingsWidget", "File Transfer"), "m_chkViewerFileTransfer",
     [](const UserFeatures& u) { return u.fileTransfer(); },
     [](const SessionSettings& s) { return s.viewerFeatures().fileTransfer(); },
     [](SessionSettings& s, bool on) { s.viewerFeatures().setFileTransfer(on); },
     &SessionSettingsWidget::onChkViewerFileTransfer},
    {QT_TRANSLATE_NOOP("SessionSettingsWidget", "Participant List"), "m_chkViewerParticipantList", always,
     [](const SessionSettings& s) { return s.viewerFeatures().participantList(); },
     [](SessionSettings& s, bool on) { s.viewerFeatures().setParticipantList(on); },
     &SessionSettingsWidget::onChkViewerParticipantList},
    {QT_TRANSLATE_NOOP("SessionSettingsWidget", "Recording"), "m_chkViewerRecording",
     [](const UserFeatures& u) { return u.recording(); },
     [](const SessionSettings& s) { return s.viewerFeatures().recording(); },
     [](SessionSettings& s, bool on) { s.viewerFeatures().setRecording(on); },
     &SessionSettingsWidget::onChkViewerRecording},
    {QT_TRANSLATE_NOOP("SessionSettingsWidget", "Notifications"), "m_chkViewerNotifications", always,
     [](const SessionSettings& s) { return s.viewerFeatures().notifications(); },
     [](SessionSettings& s, bool on) { s.viewerFeatures().setNotifications(on); },
     &SessionSettingsWidget::onChkViewerNotifications},
    {QT_TRANSLATE_NOOP("SessionSettingsWidget", "Pointer"), "m_chkViewerPointer",
     [](const UserFeatures& u) { return u.pointer(); },
     [](const SessionSettings& s) { return s.viewerFeatures().pointer(); },
     [](SessionSettings& s, bool on) { s.viewerFeatures().setPointer(on); },
     &SessionSettingsWidget::onChkViewerPointer},
};

// Notifications is left out, because its row is always due and would keep the group alive alone. A
// user with nothing but the pointer gets no presenter group.
bool presenterGroupDue(const UserFeatures& u)
{
    return u.fileTransfer() || u.whiteboard() || u.recording() || u.chat();
}

// Participant List and Notifications do not count here. A user with nothing but the pointer gets
// this group with three boxes: those two and Pointer.
bool viewerGroupDue(const UserFeatures& u)
{
    return u.fileTransfer() || u.recording() || u.pointer();
}

QCheckBox* configurationBox(QWidget* parent, const char* name, int y)
{
    return formChild<QCheckBox>(parent, name, QRect(10, y, 195, 18));
}

} // namespace

void Ui::SessionSettingsWidget::setupUi(QWidget* form)
{
    form->setObjectName(QStringLiteral("SessionSettingsWidget"));
    // These sizes and positions hold until the first show, when compactLayout() closes the gaps.
    form->setFixedSize(250, 450);
    m_frTitle = formChild<PanelTitle>(form, "m_frTitle", QRect(0, 0, 250, 23));
    m_tabWidget = formChild<QTabWidget>(form, "m_tabWidget", QRect(10, 30, 230, 381));
    m_tabPreferences = formTabPage(m_tabWidget, "m_tabPreferences");
    m_tabFeatures = formTabPage(m_tabWidget, "m_tabFeatures");
    m_tabWidget->setCurrentIndex(0);

    m_grpLanguage = formChild<QGroupBox>(m_tabPreferences, "m_grpLanguage", QRect(10, 10, 210, 50));
    m_comboLanguage = formChild<QCustomComboBox>(m_grpLanguage, "m_comboLanguage", QRect(10, 20, 191, 22));
    m_comboLanguage->setRowLimit(20);
    m_grpQuality = formChild<QGroupBox>(m_tabPreferences, "m_grpQuality", QRect(10, 60, 210, 61));
    m_sliderQuality = PictureQualitySlider::formSlider(m_grpQuality, QRect(30, 22, 150, 30));
    // Both icons belong to the page and not to the group, so they are placed in page coordinates
    // and stay enabled when m_grpQuality is disabled. Created after the group, they lie above it.
    m_lblHSpeed = formChild<QLabel>(m_tabPreferences, "m_lblHSpeed", QRect(20, 87, 16, 16));
    m_lblHSpeed->setPixmap(QPixmap(QStringLiteral(":/images/decoration/circle_minus.png")));
    m_lblHQuality = formChild<QLabel>(m_tabPreferences, "m_lblHQuality", QRect(194, 87, 16, 16));
    m_lblHQuality->setPixmap(QPixmap(QStringLiteral(":/images/decoration/circle_plus.png")));

    m_grpConfiguration = formChild<QGroupBox>(m_tabPreferences, "m_grpConfiguration", QRect(10, 130, 210, 121));
    // The boxes start at 40 and end at 18, 38, 58 and 78 after compactLayout().
    m_chkPanelAlwaysOnTop = configurationBox(m_grpConfiguration, "m_chkPanelAlwaysOnTop", 40);
    m_chkInstantScreen = configurationBox(m_grpConfiguration, "m_chkInstantScreen", 60);
    m_chkShowBalloons = configurationBox(m_grpConfiguration, "m_chkShowBalloons", 80);
    m_chkCreateConnLog = configurationBox(m_grpConfiguration, "m_chkCreateConnLog", 100);

    m_grpZoomPercent = formChild<QGroupBox>(m_tabPreferences, "m_grpZoomPercent", QRect(10, 260, 210, 51));
    m_comboZoomPercent = formChild<QCustomComboBox>(m_grpZoomPercent, "m_comboZoomPercent", QRect(10, 20, 75, 22));
    m_btnZoomPercent = formChild<QPushButton>(m_grpZoomPercent, "m_btnZoomPercent", QRect(95, 19, 60, 24));
    m_lblVersion = formChild<QLabel>(form, "m_lblVersion", QRect(10, 420, 240, 20));
    m_lblVersion->setTextFormat(Qt::PlainText);
    retranslateUi(form);
}

void Ui::SessionSettingsWidget::retranslateUi(QWidget*)
{
    m_tabWidget->setTabText(m_tabWidget->indexOf(m_tabPreferences), translated("Preferences"));
    m_tabWidget->setTabText(m_tabWidget->indexOf(m_tabFeatures), translated("Features"));
    m_grpQuality->setTitle(translated("Picture Quality"));
    m_lblHSpeed->setToolTip(translated("Best speed"));
    m_lblHQuality->setToolTip(translated("Best quality"));
    m_chkInstantScreen->setText(translated("Instant screen build-up"));
    m_grpZoomPercent->setTitle(translated("Presenter Scale"));
    m_btnZoomPercent->setText(translated("Set"));
}

SessionSettingsWidget::SessionSettingsWidget(SessionSettingsPanel* panel, QWidget* parent)
    : InSessionPreferencesWidget(parent), m_panel(panel)
{
    setupUi(this);
    // Needs the controls that setupUi() has just created.
    setUpPreferences(m_panel, {m_frTitle, m_grpLanguage, m_grpConfiguration, m_comboLanguage, m_chkPanelAlwaysOnTop,
                               m_chkShowBalloons, m_chkCreateConnLog, m_lblVersion});
    LocalPreferences::fillZoomRows(m_comboZoomPercent);
    if (Dlv* controller = Dlv::instance())
        selectScale(controller->configurationManager().readInt(PRESENTER_SCALE, 100));
    connect(m_comboZoomPercent, &QCustomComboBox::itemClicked, this,
            &SessionSettingsWidget::onComboZoomPercentItemClicked);
    connect(m_btnZoomPercent, &QPushButton::clicked, this, &SessionSettingsWidget::onBtnZoomPercent);
    // Connected before loadSettings(), so loading a new value already runs the handler, which
    // stores the same value again.
    connect(m_sliderQuality, &QSlider::valueChanged, this, &SessionSettingsWidget::onSliderQualityValueChanged);

    // The values are loaded before the toggled signals below are connected, so that filling the
    // new boxes does not count as the user's change and sends nothing.
    loadSettings();
    buildFeatures();
    connectPreferences();
    connect(m_chkInstantScreen, &QCheckBox::toggled, this, &SessionSettingsWidget::onInstantScreen);
    connectFeatures();

    // Still the full form height; compactLayout() lowers it later.
    setExpandedHeight(height());
    setTitleHeight(m_frTitle->height());
    installEventFilter(this);
    retranslate();
}

void SessionSettingsWidget::refresh()
{
    Dlv* controller = Dlv::instance();
    if (!controller || !controller->isSessionSettingsChanged())
        return;
    // The flag is used up here, so further calls return at once until the settings change again.
    controller->clearSessionSettingsChanged();
    loadSettings();
    buildFeatures();
    // Boxes that buildFeatures() has just created have no connection yet; the others are skipped.
    connectFeatures();
}

void SessionSettingsWidget::loadSettings()
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    SessionSettings& settings = controller->sessionSettings();
    m_sliderQuality->setValue(settings.pictureQuality());
    // setValue() emits nothing if the slider already stands at the value, so the controller is
    // told directly as well.
    controller->setPictureQuality(settings.pictureQuality());
    loadPreferences();
    // The slider can be used only if the account has the SpeedControl feature.
    m_grpQuality->setEnabled(controller->configurationManager().accountFeatures.isOn(AccountFeatures::SpeedControl));
    m_chkInstantScreen->setChecked(settings.profileConfigurationPreferences().instantScreenBuildup());
    selectScale(controller->configurationManager().readInt(PRESENTER_SCALE, 100));
}

void SessionSettingsWidget::selectScale(int percent)
{
    m_scaleRow = LocalPreferences::zoomRow(percent);
    // Taken from the row and not from the argument, so it is the percentage that the row stands
    // for: row 0 is 10, row 9 is 100.
    m_scalePercent = (m_scaleRow + 1) * 10;
    m_comboZoomPercent->setCurrentIndex(m_scaleRow);
}

// Brings one group in line with the user's features: creates or deletes the group, then its boxes
// from first to last, and returns the group or null. Group and layout are references to the
// members, so both are updated in place. Callers must have checked that there is a controller.
QGroupBox* SessionSettingsWidget::buildGroup(QGroupBox*& group, QVBoxLayout*& layout, const char* title, int first,
                                             int last, bool due)
{
    if (!due) {
        if (group) {
            // Deleting the group deletes its boxes and its layout too. The pointers are cleared so
            // that nothing uses them afterwards, and the flags so that boxes built later are
            // connected again.
            for (int i = first; i <= last; ++i) {
                m_features[i] = nullptr;
                m_connected[i] = false;
            }
            delete group;
            group = nullptr;
            layout = nullptr;
        }
        return nullptr;
    }
    Dlv* controller = Dlv::instance();
    const SessionSettings& settings = controller->sessionSettings();
    if (!group) {
        group = new QGroupBox(translated(title), m_tabFeatures);
        // The presenter's range is the one that starts at index 0.
        group->setObjectName(QString::fromLatin1(first == 0 ? "m_grpPresenter" : "m_grpViewer"));
        layout = new QVBoxLayout(group);
        layout->setContentsMargins(10, 18, 10, 8);
        layout->setSpacing(0);
        // Starts as the bare frame of 26, the top and bottom margins of 18 and 8. Each box adds
        // its 20 pixels, so five boxes make 126.
        group->setFixedHeight(GROUP_FRAME);
    }
    for (int i = first; i <= last; ++i) {
        const FeatureRow& row = FEATURES[i];
        // Existing boxes are kept if they are still due, so repeated calls neither duplicate them
        // nor lose their connections.
        const bool boxDue = row.due(settings.userFeatures());
        if (boxDue && !m_features[i]) {
            auto* box = new QCheckBox(translated(row.text), group);
            box->setObjectName(QString::fromLatin1(row.name));
            box->setFixedHeight(BOX_HEIGHT);
            layout->addWidget(box);
            m_features[i] = box;
            group->setFixedHeight(group->height() + box->height());
        } else if (!boxDue && m_features[i]) {
            // Read before the box is deleted, to take the same height off the group again.
            const int boxHeight = m_features[i]->height();
            delete m_features[i];
            m_features[i] = nullptr;
            // The connection died with the box; a later box in this place needs a new one.
            m_connected[i] = false;
            group->setFixedHeight(group->height() - boxHeight);
        }
        // A box created just now has no connection yet, so its first state runs no slot.
        if (m_features[i])
            m_features[i]->setChecked(row.value(settings));
    }
    group->show();
    return group;
}

void SessionSettingsWidget::buildFeatures()
{
    Dlv* controller = Dlv::instance();
    // The switches are built for the organizer or the presenter; for others the tab is left as it
    // is.
    if (!controller || !(controller->sessionCommunicator().organizer.load() || controller->isPresenterRole()))
        return;
    const UserFeatures& user = controller->sessionSettings().userFeatures();
    buildGroup(m_presenterGroup, m_presenterLayout, QT_TRANSLATE_NOOP("SessionSettingsWidget", "Presenter"),
               PresenterFileTransfer, PresenterChat, presenterGroupDue(user));
    buildGroup(m_viewerGroup, m_viewerLayout, QT_TRANSLATE_NOOP("SessionSettingsWidget", "Viewer"),
               ViewerFileTransfer, ViewerPointer, viewerGroupDue(user));
    // Made once. The expanding spacer stays last and pushes the groups to the top.
    if (!m_featuresLayout) {
        m_featuresLayout = new QVBoxLayout(m_tabFeatures);
        m_featuresLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    }
    // A group built anew after a deletion is not in the layout and is inserted again; one already
    // there stays put.
    if (m_presenterGroup && m_featuresLayout->indexOf(m_presenterGroup) < 0)
        m_featuresLayout->insertWidget(0, m_presenterGroup);
    // Below the presenter group if there is one, otherwise on top. A presenter group that appears
    // later goes in at 0 and so still ends up above.
    if (m_viewerGroup && m_featuresLayout->indexOf(m_viewerGroup) < 0)
        m_featuresLayout->insertWidget(m_presenterGroup ? 1 : 0, m_viewerGroup);
}

void SessionSettingsWidget::connectFeatures()
{
    for (int i = 0; i < FEATURE_COUNT; ++i) {
        // A second connection would run the slot twice for each toggle, so the flag allows one for
        // the life of a box.
        if (m_features[i] && !m_connected[i]) {
            connect(m_features[i], &QCheckBox::toggled, this, FEATURES[i].slot);
            m_connected[i] = true;
        }
    }
}

// The window's buttons and panels are brought up to date first, if there is a window; the settings
// are sent in either case.
void SessionSettingsWidget::onFeatureChanged()
{
    if (MainWindow* window = MainWindow::instance()) {
        window->updateActionButtons();
        window->panelList().notifyStateChanged();
    }
    sendSessionSettings();
}

void SessionSettingsWidget::sendSessionSettings()
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    // The element belongs to this method and is freed on return, after the last participant has
    // been served.
    std::unique_ptr<XMLItem> element(controller->sessionSettings().toXml());
    if (!element)
        return;
    const int own = controller->sessionCommunicator().partyId.load();
    ParticipantList* list = ParticipantList::instance();
    for (int i = 0; i < list->count(); ++i) {
        ParticipantInfo* entry = list->at(i);
        // Each participant gets a message of its own with the complete settings. This client is
        // left out, as it already has them.
        if (entry && entry->id != own)
            controller->sendExtendedControlXml(SessionSettings::SUBTYPE_SETTINGS_CHANGED, entry->id, *element);
    }
}

void SessionSettingsWidget::switchFeature(Feature feature, bool isAllowed)
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    // Stored first, because onFeatureChanged() sends what the settings hold at that moment.
    FEATURES[feature].write(controller->sessionSettings(), isAllowed);
    if (feature == ViewerRecording)
        controller->trayManager().updateRecordingState();
    onFeatureChanged();
    // For the presenter's recording the tray follows after the window's update, for the viewer's
    // before it.
    if (feature == PresenterRecording)
        controller->trayManager().updateRecordingState();
    // The pointer switch also has to reach the provider communicator, which is told the new value
    // directly.
    if (feature == ViewerPointer)
        controller->providerCommunicator().setViewerPointerAllowed(isAllowed);
}

// toggled carries nothing but the new state, so each switch has its own slot that adds the Feature
// value. The same holds for the nine slots below.
void SessionSettingsWidget::onChkPresenterFileTransfer(bool isAllowed)
{
    switchFeature(PresenterFileTransfer, isAllowed);
}

void SessionSettingsWidget::onChkPresenterWhiteboard(bool isAllowed)
{
    switchFeature(PresenterWhiteboard, isAllowed);
}

void SessionSettingsWidget::onChkPresenterRecording(bool isAllowed)
{
    switchFeature(PresenterRecording, isAllowed);
}

void SessionSettingsWidget::onChkPresenterNotifications(bool isAllowed)
{
    switchFeature(PresenterNotifications, isAllowed);
}

void SessionSettingsWidget::onChkPresenterChat(bool isAllowed)
{
    switchFeature(PresenterChat, isAllowed);
}

void SessionSettingsWidget::onChkViewerFileTransfer(bool isAllowed)
{
    switchFeature(ViewerFileTransfer, isAllowed);
}

void SessionSettingsWidget::onChkViewerParticipantList(bool isAllowed)
{
    switchFeature(ViewerParticipantList, isAllowed);
}

void SessionSettingsWidget::onChkViewerRecording(bool isAllowed)
{
    switchFeature(ViewerRecording, isAllowed);
}

void SessionSettingsWidget::onChkViewerNotifications(bool isAllowed)
{
    switchFeature(ViewerNotifications, isAllowed);
}

void SessionSettingsWidget::onChkViewerPointer(bool isAllowed)
{
    switchFeature(ViewerPointer, isAllowed);
}

void SessionSettingsWidget::onSliderQualityValueChanged(int value)
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    // Applied through the controller at once and kept in the session settings. Unlike a feature
    // switch, this sends no settings to the participants.
    controller->setPictureQuality(value);
    controller->sessionSettings().setPictureQuality(value);
}

void SessionSettingsWidget::onInstantScreen(bool isEnabled)
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    // Kept in the settings, where loadSettings() reads it back, and passed on to the running
    // session's communicator.
    controller->sessionSettings().profileConfigurationPreferences().setInstantScreenBuildup(isEnabled);
    controller->providerCommunicator().setInstantScreenBuildup(isEnabled);
}

// A pick is merely remembered here; it takes effect when the Set button runs onBtnZoomPercent().
void SessionSettingsWidget::onComboZoomPercentItemClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    m_scalePercent = item->data(Qt::UserRole).toInt();
    m_scaleRow = LocalPreferences::zoomRow(m_scalePercent);
}

void SessionSettingsWidget::onBtnZoomPercent()
{
    Dlv* controller = Dlv::instance();
    // An item without a number in its data leaves 0 in m_scalePercent, and no scale is set then.
    if (controller && m_scalePercent != 0)
        controller->providerCommunicator().setZoomPercent(m_scalePercent);
}

void SessionSettingsWidget::retranslate()
{
    retranslateUi(this);
    retranslatePreferences(CONTEXT);
    // Groups and boxes exist only while the user's features call for them, so each is tested
    // first.
    if (m_presenterGroup)
        m_presenterGroup->setTitle(translated("Presenter"));
    if (m_viewerGroup)
        m_viewerGroup->setTitle(translated("Viewer"));
    for (int i = 0; i < FEATURE_COUNT; ++i)
        if (m_features[i])
            m_features[i]->setText(translated(FEATURES[i].text));
}

bool SessionSettingsWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The widget filters itself, installed in the constructor; the event is still passed to the
    // base.
    if (watched == this && event->type() == QEvent::LanguageChange)
        retranslate();
    return InSessionPreferencesWidget::eventFilter(watched, event);
}

// Closes the gaps of the form and cuts the height to what the preferences need. It works relative
// to the current positions, so a second run would shift everything again; m_firstShow prevents
// that.
void SessionSettingsWidget::compactLayout()
{
    for (QCheckBox* box : {m_chkPanelAlwaysOnTop, m_chkInstantScreen, m_chkShowBalloons, m_chkCreateConnLog})
        box->move(box->x(), box->y() - 22);
    // The group shrinks from 121 to 101, and the zoom group below moves from 260 to 240 and ends
    // at 291.
    m_grpConfiguration->setFixedHeight(m_grpConfiguration->height() - 20);
    m_grpZoomPercent->move(m_grpZoomPercent->x(), m_grpZoomPercent->y() - 20);
    // The cut comes to the page's height less 301, which leaves a page of 301, ten pixels below
    // the zoom group. A page of 350 gives s = 29 and cut = 49: the tab widget goes from 381 to 332
    // and the version label from 420 to 371.
    const int s = (m_tabPreferences->height() - 1) - 320;
    const int cut = 20 + s;
    m_tabWidget->setFixedHeight(m_tabWidget->height() - cut);
    m_lblVersion->move(m_lblVersion->x(), m_lblVersion->y() - cut);
    const int old = expandedHeight();
    setExpandedHeight(old - cut);
    // The window gets the old and the new height before the widget itself changes.
    if (MainWindow* window = MainWindow::instance())
        window->panelHeightChanged(m_panel, old, old - cut);
    setFixedHeight(old - cut);
}

void SessionSettingsWidget::showEvent(QShowEvent* event)
{
    InSessionPreferencesWidget::showEvent(event);
    // Left until the first show, because compactLayout() measures the tab page, whose height is
    // settled by the layout done for showing.
    if (m_firstShow) {
        m_firstShow = false;
        compactLayout();
    }
}
