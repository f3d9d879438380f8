/*
 * Shows the profiles in a list and edits one of them in a second frame that takes the list's
 * place. Opening the editor copies a profile, or defaults, into the controls; Save writes them
 * back to the profile object obtained from the settings store and hands it to the store for
 * saving. The list's current row links the two: with a current row Save changes that profile, with
 * none it adds a new one. Feature boxes match profile flags by index, so text tables, due arrays
 * and box arrays must keep one order.
 */
#include "ui/settings/ProfileManagerWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/BalloonTooltip.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/Panel.h"
#include "ui/mainwindow/PanelList.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/PictureQualitySlider.h"
#include "ui/mainwindow/QCustomLineEdit.h"

#include "config/AccountFeatures.h"
#include "config/ConfigurationManager.h"
#include "config/Profile.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A feature group's title row and margins; each box adds its own height.
const int GROUP_BASE_HEIGHT = 26;
// Fixed height of a feature box, and the step by which its group grows or shrinks: five check
// boxes give 26 + 5 * 20 = 126 pixels, the four viewing directions 26 + 4 * 20 = 106.
const int BOX_HEIGHT = 20;

// The index is the presenter flag's number, shared with presenterDue and the boxes array.
// Reordering the texts alone would put a caption on another flag's box.
const char* const PRESENTER_TEXTS[5] = {
    QT_TRANSLATE_NOOP("ProfileManagerWidget", "File Transfer"), QT_TRANSLATE_NOOP("ProfileManagerWidget", "Whiteboard"),
    QT_TRANSLATE_NOOP("ProfileManagerWidget", "Recording"), QT_TRANSLATE_NOOP("ProfileManagerWidget", "Notifications"),
    QT_TRANSLATE_NOOP("ProfileManagerWidget", "Chat")};
// Indexed by viewer flag in the same way; slots 1 and 4 differ from the presenter's.
const char* const VIEWER_TEXTS[5] = {QT_TRANSLATE_NOOP("ProfileManagerWidget", "File Transfer"),
                                     QT_TRANSLATE_NOOP("ProfileManagerWidget", "Participant List"),
                                     QT_TRANSLATE_NOOP("ProfileManagerWidget", "Recording"),
                                     QT_TRANSLATE_NOOP("ProfileManagerWidget", "Notifications"),
                                     QT_TRANSLATE_NOOP("ProfileManagerWidget", "Pointer")};
// The index is the stored viewing direction and also the radio button's id. The doubled ampersand
// shows as one, since a single one would mark a shortcut key.
const char* const DIRECTION_TEXTS[4] = {QT_TRANSLATE_NOOP("ProfileManagerWidget", "Show"),
                                        QT_TRANSLATE_NOOP("ProfileManagerWidget", "View"),
                                        QT_TRANSLATE_NOOP("ProfileManagerWidget", "View && Control"),
                                        QT_TRANSLATE_NOOP("ProfileManagerWidget", "Set at Session Start")};
const char PRESENTER_TITLE[] = QT_TRANSLATE_NOOP("ProfileManagerWidget", "Presenter");
const char VIEWER_TITLE[] = QT_TRANSLATE_NOOP("ProfileManagerWidget", "Viewer");
const char DIRECTION_TITLE[] = QT_TRANSLATE_NOOP("ProfileManagerWidget", "Initial Viewing Direction");

// Translates at call time, so the tables above can stay plain constants and still follow a
// language change. The context must match the one in the QT_TRANSLATE_NOOP marks, or the lookup
// finds nothing and returns the source text.
QString formText(const char* text)
{
    return QCoreApplication::translate("ProfileManagerWidget", text);
}

// Null while there is no controller, so each caller tests the result and either returns or goes on
// with defaults. The store belongs to the controller.
ConfigurationManager* settingsStore()
{
    Dlv* controller = Dlv::instance();
    return controller ? &controller->configurationManager() : nullptr;
}

// The row sits 4 pixels below the list, which ends at 6 + 198 = 204. The callers' x steps of 22
// put the 22 pixel wide buttons edge to edge.
QToolButton* toolButton(QWidget* parent, const char* name, int x, const char* icon)
{
    QToolButton* button = formChild<QToolButton>(parent, name, QRect(x, 208, 22, 22));
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setIconSize(QSize(22, 22));
    return button;
}

QFrame* raisedFrame(QWidget* parent, const char* name, const QRect& geometry)
{
    QFrame* frame = formChild<QFrame>(parent, name, geometry);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

} // namespace

ProfileManagerWidget::ProfileManagerWidget(Panel* panel, QWidget* parent) : IPanelWidget(parent), m_panel(panel)
{
    // Must come first: the lines below use the controls and read their positions.
    buildForm();
    if (m_panel)
        m_panel->setTitleBar(m_frTitle);

    m_listFrameY = m_frameProfileList->y();
    m_editFrameY = m_frameProfileEdit->y();
    // Both heights follow from the form. The editor's frame starts at 260, where list mode ends;
    // in edit mode it moves up to 24, which gives 24 + 511 = 535.
    m_listModeHeight = m_editFrameY;
    m_editModeHeight = m_listFrameY + m_frameProfileEdit->height();
    m_applicationPos = m_grpApplication->pos();
    m_configurationPos = m_grpConfiguration->pos();
    // Set before showListMode below, so that setModeHeight finds the height unchanged and reports
    // nothing to the main window.
    setExpandedHeight(m_listModeHeight);
    setTitleHeight(m_frTitle->height());
    m_listMode = true;

    for (QToolButton* button : {m_New, m_Delete, m_makeDefault, m_Edit})
        button->setStyleSheet(QStringLiteral("border:none"));

    connect(m_New, &QToolButton::clicked, this, &ProfileManagerWidget::onBtnCreateProfile);
    connect(m_Delete, &QToolButton::clicked, this, &ProfileManagerWidget::onBtnDeleteProfile);
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &ProfileManagerWidget::onBtnClose);
    connect(m_Save, &QPushButton::clicked, this, &ProfileManagerWidget::onBtnSaveProfile);
    connect(m_Cancel, &QPushButton::clicked, this, &ProfileManagerWidget::onBtnCancelProfileEdit);
    connect(m_makeDefault, &QToolButton::clicked, this, &ProfileManagerWidget::onBtnMakeDefault);
    connect(m_Profiles, &QListWidget::itemClicked, this, &ProfileManagerWidget::onItemClicked);
    // Two overloads share the name. Choosing the one without parameters keeps the checked state
    // sent by clicked(bool) from being taken for createMode.
    connect(m_Edit, &QToolButton::clicked, this, qOverload<>(&ProfileManagerWidget::onBtnEditProfile));
    connect(m_lineEditProfileName, &QLineEdit::textChanged, this, &ProfileManagerWidget::onProfileNameChanged);
    connect(m_Profiles, &QListWidget::itemSelectionChanged, this, &ProfileManagerWidget::onItemSelectionChanged);
    if (m_panel)
        connect(m_frTitle, &PanelTitle::btnRollPanel, m_panel, &Panel::onBtnRollPanel);

    reloadProfiles();
    if (MainWindow* window = MainWindow::instance())
        window->panelList().notifySettingsChanged();
    showListMode();

    rebuildBalloon();
    retranslate();
    hideApplicationGroup();
}

// Places both frames one below the other at fixed positions, from which the constructor takes the
// mode heights. Captions are left to retranslate, so that construction and a language change share
// one path.
void ProfileManagerWidget::buildForm()
{
    setObjectName(QStringLiteral("ProfileManagerWidget"));
    setFixedWidth(250);
    setFixedHeight(LIST_MODE_HEIGHT);
    m_frTitle = new PanelTitle(this);
    m_frTitle->setObjectName(QStringLiteral("m_frTitle"));
    m_frTitle->setGeometry(0, 0, 250, 23);

    m_frameProfileList = raisedFrame(this, "m_frameProfileList", QRect(0, 24, 251, 236));
    m_Profiles = formChild<QListWidget>(m_frameProfileList, "m_Profiles", QRect(10, 6, 231, 198));
    m_Profiles->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_New = toolButton(m_frameProfileList, "m_New", 10, ":/images/scheduler/new.png");
    m_Delete = toolButton(m_frameProfileList, "m_Delete", 32, ":/images/scheduler/delete.png");
    m_makeDefault = toolButton(m_frameProfileList, "m_makeDefault", 54, ":/images/profiles/make_default.png");
    m_Edit = toolButton(m_frameProfileList, "m_Edit", 76, ":/images/scheduler/edit.png");

    m_frameProfileEdit = raisedFrame(this, "m_frameProfileEdit", QRect(0, 260, 251, 511));
    m_lblProfileName = formChild<QLabel>(m_frameProfileEdit, "m_lblProfileName", QRect(10, 4, 230, 16));
    m_lineEditProfileName =
        formChild<QCustomLineEdit>(m_frameProfileEdit, "m_lineEditProfileName", QRect(10, 23, 230, 20));
    m_tabWidget = formChild<QTabWidget>(m_frameProfileEdit, "m_tabWidget", QRect(10, 50, 231, 421));
    // The order of the pages matters: retranslate titles them by index, 0 for Preferences and 1
    // for Features.
    m_tabPreferences = formTabPage(m_tabWidget, "m_tabPreferences");
    m_tabFeatures = formTabPage(m_tabWidget, "m_tabFeatures");
    m_Save = formChild<QPushButton>(m_frameProfileEdit, "m_Save", QRect(10, 472, 69, 24));
    m_Cancel = formChild<QPushButton>(m_frameProfileEdit, "m_Cancel", QRect(80, 472, 71, 24));

    m_grpQuality = formChild<QGroupBox>(m_tabPreferences, "m_grpQuality", QRect(7, 8, 210, 61));
    m_lblHSpeed = formChild<QLabel>(m_grpQuality, "m_lblHSpeed", QRect(10, 25, 16, 16));
    m_lblHSpeed->setPixmap(QPixmap(QStringLiteral(":/images/decoration/circle_minus.png")));
    m_sliderQuality = PictureQualitySlider::formSlider(m_grpQuality, QRect(32, 20, 146, 30));
    m_sliderQuality->setValue(2);
    m_lblHQuality = formChild<QLabel>(m_grpQuality, "m_lblHQuality", QRect(184, 25, 16, 16));
    m_lblHQuality->setPixmap(QPixmap(QStringLiteral(":/images/decoration/circle_plus.png")));

    m_grpApplication = formChild<QGroupBox>(m_tabPreferences, "m_grpApplication", QRect(7, 78, 210, 131));
    m_chkNewApps = formChild<QCheckBox>(m_grpApplication, "m_chkNewApps", QRect(10, 20, 190, 20));
    m_chkDesktop = formChild<QCheckBox>(m_grpApplication, "m_chkDesktop", QRect(10, 42, 190, 20));
    m_chkTaskbar = formChild<QCheckBox>(m_grpApplication, "m_chkTaskbar", QRect(10, 64, 190, 20));
    m_chkWallpaper = formChild<QCheckBox>(m_grpApplication, "m_chkWallpaper", QRect(10, 86, 190, 20));
    m_chkDLV = formChild<QCheckBox>(m_grpApplication, "m_chkDLV", QRect(10, 108, 190, 20));
    m_grpConfiguration = formChild<QGroupBox>(m_tabPreferences, "m_grpConfiguration", QRect(7, 218, 210, 91));
    m_chkInsScrBuildup = formChild<QCheckBox>(m_grpConfiguration, "m_chkInsScrBuildup", QRect(10, 20, 190, 20));
    m_chkSetSesPass = formChild<QCheckBox>(m_grpConfiguration, "m_chkSetSesPass", QRect(10, 42, 190, 20));
    m_chkAutoStartRec = formChild<QCheckBox>(m_grpConfiguration, "m_chkAutoStartRec", QRect(10, 64, 190, 20));

    QWidget* order[] = {m_Profiles,      m_New,
                        m_Delete,        m_makeDefault,
                        m_Edit,          m_lineEditProfileName,
                        m_tabWidget,     m_sliderQuality,
                        m_chkNewApps,    m_chkDesktop,
                        m_chkTaskbar,    m_chkWallpaper,
                        m_chkDLV,        m_chkInsScrBuildup,
                        m_chkSetSesPass, m_chkAutoStartRec,
                        m_Save,          m_Cancel};
    // Links each control to the one before it, so 18 entries make 17 calls. The feature boxes are
    // not in this chain, as buildFeatures creates them later.
    for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void ProfileManagerWidget::retranslate()
{
    m_New->setToolTip(formText("New"));
    m_Delete->setToolTip(formText("Delete"));
    m_makeDefault->setToolTip(formText("Make Default"));
    m_Edit->setToolTip(formText("Edit"));
    m_lblProfileName->setText(formText("Profile Name"));
    m_tabWidget->setTabText(0, formText("Preferences"));
    m_tabWidget->setTabText(1, formText("Features"));
    m_Save->setText(formText("Save"));
    m_Cancel->setText(formText("Cancel"));
    m_grpQuality->setTitle(formText("Picture Quality"));
    m_lblHSpeed->setToolTip(formText("Best speed"));
    m_lblHQuality->setToolTip(formText("Best quality"));
    m_grpApplication->setTitle(formText("Application Selection"));
    m_chkNewApps->setText(formText("New Applications"));
    m_chkDesktop->setText(formText("Desktop"));
    m_chkTaskbar->setText(formText("Taskbar && System"));
    m_chkWallpaper->setText(formText("Wallpaper"));
    m_chkDLV->setText(Dlv::productName());
    m_grpConfiguration->setTitle(formText("Configuration"));
    m_chkInsScrBuildup->setText(formText("Instant screen build-up"));
    m_chkSetSesPass->setText(formText("Set session password"));
    m_chkAutoStartRec->setText(formText("Automatically start recording"));
    rebuildBalloon();
    // The feature groups exist only after an editing has built them and may have been dropped
    // since, so each is tested.
    if (m_viewer.group)
        m_viewer.group->setTitle(formText(VIEWER_TITLE));
    if (m_presenter.group)
        m_presenter.group->setTitle(formText(PRESENTER_TITLE));
    if (m_direction.group)
        m_direction.group->setTitle(formText(DIRECTION_TITLE));
    m_frTitle->titleLabel()->setText(tr("Profile Manager"));
}

// The tooltip gets its text at construction, so a new language means a new tooltip. The first call
// deletes a null pointer, which does nothing. setBalloon has to follow, as the tooltip passed to
// it before is gone.
void ProfileManagerWidget::rebuildBalloon()
{
    delete m_balloon;
    m_balloon = new BalloonTooltip(balloonText(), this, this);
    setBalloon(m_balloon);
}

// Qt sends LanguageChange when a translator is installed or removed. The base class still gets
// every event.
void ProfileManagerWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    IPanelWidget::changeEvent(event);
}

QString ProfileManagerWidget::balloonKey() const
{
    return QStringLiteral("SHOW_PROFILE_MANAGER");
}

// The markers are replaced after translation, so a translator can place them anywhere in the
// sentence. Line breaks and the icon become HTML, which means the balloon has to show rich text.
QString ProfileManagerWidget::balloonText() const
{
    QString text = tr("[app_name] can be used for a variety of use cases. The "
                      "profile manager allows you to customize "
                      "[app_name] and pre-define profiles according to each of "
                      "your use cases.[newline][newline]For "
                      "each profile, you can define which features will be "
                      "available during the session and "
                      "configure preferences such as screen quality and "
                      "application selection settings.[newline]"
                      "[newline]To create a profile, click [icon1], select your "
                      "session preferences and features, "
                      "and click Save.");
    text.replace(QLatin1String("[app_name]"), Dlv::productName());
    text.replace(QLatin1String("[newline]"), QLatin1String("<br/>"));
    text.replace(QLatin1String("[icon1]"), QLatin1String("<img src=\":/images/scheduler/new.png\" />"));
    return text;
}

// Closes the gap by moving the configuration group from y 218 up to the hidden group's 78. The
// hidden boxes stay alive, as loadEditor fills them and storeEditor reads them. Repeated calls
// change nothing more.
void ProfileManagerWidget::hideApplicationGroup()
{
    m_grpApplication->hide();
    m_grpConfiguration->move(m_applicationPos);
}

// ---- The list ----

void ProfileManagerWidget::reloadProfiles()
{
    ConfigurationManager* store = settingsStore();
    if (!store)
        return;
    // The profile to select again comes from the store, not from the list, so clear() below cannot
    // lose it; -1 stands for none.
    Profile* current = store->currentProfile();
    const int remembered = current ? current->id() : -1;

    m_Profiles->clear();
    const bool any = store->profileCount() > 0;
    for (QToolButton* button : {m_New, m_Edit, m_Delete, m_makeDefault})
        button->setEnabled(any);

    ProfileList list = store->profileList();
    list.sortByName(true);
    for (int i = 0; i < list.size(); ++i) {
        const Profile* profile = list[i];
        auto* row =
            new QListWidgetItem(profile->isStandard() ? Profile::standardProfileName() : profile->name(), m_Profiles);
        // The id ties a row to its profile; the row number cannot, since the rows are sorted by
        // name. The standard mark lets the handlers set Delete without asking the store.
        row->setData(Qt::UserRole, profile->id());
        row->setData(StandardRole, profile->isStandard());
    }

    // The default profile is tried only when there is no current one. If the remembered id has no
    // row, no row is selected.
    if (remembered != -1) {
        selectProfileRow(remembered);
    } else if (Profile* fallback = store->defaultProfile()) {
        selectProfileRow(fallback->id());
    }
    colorRows();
}

void ProfileManagerWidget::selectProfileRow(int id)
{
    for (int row = 0; row < m_Profiles->count(); ++row) {
        if (m_Profiles->item(row)->data(Qt::UserRole).toInt() == id) {
            m_Profiles->setCurrentRow(row);
            return;
        }
    }
}

// Every row gets a colour, white included, so that the row of a former default loses its tint.
// This makes a call after a change of default enough, without a refill.
void ProfileManagerWidget::colorRows()
{
    ConfigurationManager* store = settingsStore();
    const int defaultId = store ? store->defaultProfileId() : -1;
    for (int row = 0; row < m_Profiles->count(); ++row) {
        QListWidgetItem* item = m_Profiles->item(row);
        item->setBackground(item->data(Qt::UserRole).toInt() == defaultId ? QColor(245, 220, 210) : QColor(Qt::white));
    }
}

// A click also makes the profile the store's selected one. Since itemClicked comes from the mouse
// and not from setCurrentRow, refilling the list does not change the selected id through this
// handler.
void ProfileManagerWidget::onItemClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    m_Delete->setEnabled(!item->data(StandardRole).toBool());
    if (ConfigurationManager* store = settingsStore())
        store->setSelectedProfileId(item->data(Qt::UserRole).toInt());
}

// Also runs when code changes the selection, so it touches only the Delete button and writes
// nothing to the store.
void ProfileManagerWidget::onItemSelectionChanged()
{
    if (QListWidgetItem* item = m_Profiles->currentItem())
        m_Delete->setEnabled(!item->data(StandardRole).toBool());
}

// Making a profile the default also selects it in the store.
void ProfileManagerWidget::onBtnMakeDefault()
{
    QListWidgetItem* item = m_Profiles->currentItem();
    ConfigurationManager* store = settingsStore();
    if (!item || !store)
        return;
    const int id = item->data(Qt::UserRole).toInt();
    store->setDefaultProfileId(id);
    store->setSelectedProfileId(id);
    colorRows();
}

void ProfileManagerWidget::onBtnClose()
{
    if (m_panel)
        m_panel->close();
}

void ProfileManagerWidget::onBtnDeleteProfile()
{
    // Both are needed before asking: the row gives the name and id, the store does the deleting.
    // The row is not removed here; it goes when reloadProfiles next fills the list.
    QListWidgetItem* item = m_Profiles->currentItem();
    ConfigurationManager* store = settingsStore();
    if (!item || !store)
        return;
    QMessageBox box(MainWindow::instance());
    box.setWindowFlags(Qt::Window | Qt::WindowTitleHint);
    box.setWindowTitle(Dlv::productName());
    box.setIcon(QMessageBox::Warning);
    box.setText(
        tr("Are you sure you want to delete the profile: <profile>").replace(QLatin1String("<profile>"), item->text()));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Pressing Enter at once answers No.
    box.setDefaultButton(QMessageBox::No);
    // Closing the box keeps the profile like No does.
    if (box.exec() == QMessageBox::Yes)
        store->deleteProfile(item->data(Qt::UserRole).toInt());
}

// ---- The editor ----

void ProfileManagerWidget::onBtnCreateProfile()
{
    onBtnEditProfile(true);
    // Having no current row is what marks a new profile: onBtnSaveProfile then adds one. If the
    // old row stayed current, Save would overwrite that profile.
    m_Profiles->setCurrentRow(-1);
    m_lineEditProfileName->setFocus();
    m_lineEditProfileName->selectAll();
}

void ProfileManagerWidget::onBtnEditProfile()
{
    onBtnEditProfile(false);
}

// Fills both pages, then switches the view. Create mode starts from defaults and an empty name;
// otherwise the current row's id leads to the profile. If that gives null, the editor shows the
// defaults under the row's name.
void ProfileManagerWidget::onBtnEditProfile(bool createMode)
{
    ConfigurationManager* store = settingsStore();
    if (createMode) {
        // Set directly because clear() emits no textChanged when the field is already empty, and
        // Save would then keep its last state.
        m_Save->setEnabled(false);
        m_lineEditProfileName->setReadOnly(false);
        m_lineEditProfileName->clear();
        for (QCheckBox* box : {m_chkNewApps, m_chkDesktop, m_chkTaskbar, m_chkWallpaper, m_chkDLV})
            box->setChecked(true);
        for (QCheckBox* box : {m_chkInsScrBuildup, m_chkSetSesPass, m_chkAutoStartRec})
            box->setChecked(false);
        loadEditor(nullptr);
        buildFeatures(nullptr);
    } else if (QListWidgetItem* item = m_Profiles->currentItem()) {
        const bool standard = item->data(StandardRole).toBool();
        const Profile* profile = store ? store->findProfile(item->data(Qt::UserRole).toInt()) : nullptr;
        m_lineEditProfileName->setReadOnly(standard);
        m_lineEditProfileName->setText(item->text());
        loadEditor(profile);
        buildFeatures(profile);
        m_Delete->setEnabled(!standard);
        m_Save->setEnabled(!standard);
        onProfileNameChanged(m_lineEditProfileName->text());
    }
    showEditMode();
}

// Connected to textChanged, so it also runs when code sets the field. Only an empty text turns
// Save off; spaces count as a name.
void ProfileManagerWidget::onProfileNameChanged(QString text)
{
    m_Save->setEnabled(!text.isEmpty());
}

void ProfileManagerWidget::loadEditor(const Profile* profile)
{
    // This object only gives the references below something to bind to when there is no profile.
    // The values shown then are the literals further down: quality 3, all application boxes on,
    // all configuration boxes off.
    const Profile defaults;
    const Profile& p = profile ? *profile : defaults;
    m_sliderQuality->setValue(profile ? p.pictureQuality() : 3);
    const ApplicationSelectionPreferences& application = p.applicationSelectionPreferences();
    // A box's position is its flag number. storeEditor lists the boxes in the same order, and the
    // two must change together.
    QCheckBox* applicationBoxes[] = {m_chkNewApps, m_chkDesktop, m_chkTaskbar, m_chkWallpaper, m_chkDLV};
    for (int i = 0; i < 5; ++i)
        applicationBoxes[i]->setChecked(profile ? application.flag(i) : true);
    const ProfileConfigurationPreferences& configuration = p.profileConfigurationPreferences();
    QCheckBox* configurationBoxes[] = {m_chkInsScrBuildup, m_chkSetSesPass, m_chkAutoStartRec};
    for (int i = 0; i < 3; ++i)
        configurationBoxes[i]->setChecked(profile ? configuration.flag(i) : false);
    ConfigurationManager* store = settingsStore();
    const AccountFeatures features = store ? store->accountFeatures : AccountFeatures();
    // Without the feature the slider is greyed out but still filled, because storeEditor reads it
    // in any case.
    m_grpQuality->setEnabled(features.isOn(AccountFeatures::SpeedControl));
    // The group exists here only if an earlier editing built it. buildFeatures runs after this
    // method and creates or drops it.
    if (m_direction.layout)
        m_direction.group->setEnabled(features.isOn(AccountFeatures::InitialViewingDirection));
    hideApplicationGroup();
}

// Brings the Features page in line with the account. Groups and boxes left from the last editing
// are reused, extended or removed, then filled from the profile. Without a profile every feature
// box is checked and the direction is 0.
void ProfileManagerWidget::buildFeatures(const Profile* profile)
{
    ConfigurationManager* store = settingsStore();
    const AccountFeatures features = store ? store->accountFeatures : AccountFeatures();
    const bool fileTransfer = features.isOn(AccountFeatures::FileTransfer);
    const bool whiteboard = features.isOn(AccountFeatures::Whiteboard);
    const bool record = features.isOn(AccountFeatures::Record);
    const bool chat = features.isOn(AccountFeatures::Chat);
    const bool pointer = features.isOn(AccountFeatures::Pointer);

    bool values[5];
    for (int i = 0; i < 5; ++i)
        values[i] = profile ? profile->presenterFeatures().flag(i) : true;
    // Notifications needs no account feature but does not keep the group alive alone. With only
    // Chat there are two boxes and 26 + 2 * 20 = 66 pixels; with none of the four features the
    // group is dropped.
    const bool presenterDue[5] = {fileTransfer, whiteboard, record, true, chat};
    if (fileTransfer || whiteboard || record || chat)
        buildCheckGroup(m_presenter, PRESENTER_TITLE, presenterDue, PRESENTER_TEXTS, values);
    else
        dropGroup(m_presenter);

    for (int i = 0; i < 5; ++i)
        values[i] = profile ? profile->viewerFeatures().flag(i) : true;
    // Participant List and Notifications come with the group: with only Pointer there are three
    // boxes and 26 + 3 * 20 = 86 pixels.
    const bool viewerDue[5] = {fileTransfer, true, record, true, pointer};
    if (fileTransfer || record || pointer)
        buildCheckGroup(m_viewer, VIEWER_TITLE, viewerDue, VIEWER_TEXTS, values);
    else
        dropGroup(m_viewer);

    buildDirectionGroup(features.isOn(AccountFeatures::InitialViewingDirection),
                        profile ? profile->initialViewingDirection() : 0);

    // Made once and kept. Groups are inserted ahead of the stretch, which stays last and pushes
    // them to the top.
    if (!m_featuresLayout) {
        m_featuresLayout = new QVBoxLayout(m_tabFeatures);
        m_featuresLayout->addStretch();
    }
    int position = 0;
    // Keeps the order presenter, viewer, direction. If presenter and direction stand at 0 and 1
    // and viewer is new, position is 1 after presenter, viewer goes in at 1 and direction moves to
    // 2. An absent group leaves position as it was.
    for (QGroupBox* group : {m_presenter.group, m_viewer.group, m_direction.group}) {
        if (!group)
            continue;
        if (m_featuresLayout->indexOf(group) < 0)
            m_featuresLayout->insertWidget(position, group);
        position = m_featuresLayout->indexOf(group) + 1;
    }
}

QGroupBox* ProfileManagerWidget::makeGroup(FeatureGroup& group, const char* title)
{
    if (!group.group) {
        group.group = new QGroupBox(formText(title), m_tabFeatures);
        group.layout = new QVBoxLayout(group.group);
        group.layout->setSpacing(0);
        // Margins of 20 above and 6 below add up to GROUP_BASE_HEIGHT. With a spacing of 0, each
        // box then needs exactly BOX_HEIGHT more.
        group.layout->setContentsMargins(9, GROUP_BASE_HEIGHT - 6, 9, 6);
        group.group->setFixedHeight(GROUP_BASE_HEIGHT);
    }
    return group.group;
}

// Creates boxes that became due, deletes those no longer due, and sets state and text on the ones
// that exist. The group's height is a running sum, so each creation and deletion must change it
// exactly once.
void ProfileManagerWidget::buildCheckGroup(FeatureGroup& group, const char* title, const bool due[5],
                                           const char* const texts[5], const bool values[5])
{
    QGroupBox* box = makeGroup(group, title);
    for (int i = 0; i < 5; ++i) {
        // A reference to the slot, so that the assignments below update the group's own record.
        QCheckBox*& check = group.boxes[i];
        if (due[i] && !check) {
            check = new QCheckBox(box);
            check->setFixedHeight(BOX_HEIGHT);
            // Kept in the flags' order whatever came and went before.
            int at = 0;
            // Counts the boxes present before this one: with boxes 0 and 3 there and 2 now due,
            // the result is 1, between them. Lower slots are already settled, as i runs upward.
            for (int j = 0; j < i; ++j)
                at += group.boxes[j] ? 1 : 0;
            group.layout->insertWidget(at, check);
            box->setFixedHeight(box->height() + BOX_HEIGHT);
        } else if (!due[i] && check) {
            box->setFixedHeight(box->height() - BOX_HEIGHT);
            // Deletion also takes the box out of the layout. The slot must become null, because
            // storeEditor and the count above take any other value for a live box.
            delete check;
            check = nullptr;
        }
        if (check) {
            check->setChecked(values[i]);
            check->setText(formText(texts[i]));
        }
    }
    box->show();
}

void ProfileManagerWidget::buildDirectionGroup(bool due, int direction)
{
    if (!due) {
        dropGroup(m_direction);
        return;
    }
    QGroupBox* box = makeGroup(m_direction, DIRECTION_TITLE);
    if (!m_direction.buttonGroup) {
        m_direction.buttonGroup = new QButtonGroup(box);
        m_direction.buttonGroup->setExclusive(true);
    }
    for (int i = 0; i < 4; ++i) {
        QRadioButton*& button = m_direction.buttons[i];
        if (!button) {
            button = new QRadioButton(box);
            button->setFixedHeight(BOX_HEIGHT);
            m_direction.layout->addWidget(button);
            // The id is the direction itself, so storeEditor can store checkedId() as it is.
            m_direction.buttonGroup->addButton(button, i);
            box->setFixedHeight(box->height() + BOX_HEIGHT);
        }
        button->setText(formText(DIRECTION_TEXTS[i]));
    }
    // A value outside 0 to 3 has no button, and the test keeps it from indexing past the array.
    if (direction >= 0 && direction < 4)
        m_direction.buttons[direction]->setChecked(true);
    box->show();
}

void ProfileManagerWidget::dropGroup(FeatureGroup& group)
{
    // The boxes, layout and button group are the group box's children.
    delete group.group;
    // With every pointer null again the group counts as absent: makeGroup builds a new one and
    // storeEditor skips its boxes. Dropping an absent group is harmless, since deleting null does
    // nothing.
    group = FeatureGroup();
}

void ProfileManagerWidget::onBtnSaveProfile()
{
    ConfigurationManager* store = settingsStore();
    if (!store)
        return;
    // Stays 0 for a new profile, which has no row in the list yet.
    int id = 0;
    Profile* target = nullptr;
    if (QListWidgetItem* item = m_Profiles->currentItem()) {
        id = item->data(Qt::UserRole).toInt();
        target = store->findProfile(id);
    } else {
        store->addProfile(m_lineEditProfileName->text(), false);
        // addProfile appends.
        target = store->profileAt(store->profileCount() - 1);
    }
    // The editor's values must be in the object before saveProfile gets it. With a null target
    // nothing is saved, yet the list is shown again.
    storeEditor(target);
    if (target)
        store->saveProfile(*target);
    showListMode();
    selectProfileRow(id);
}

void ProfileManagerWidget::storeEditor(Profile* profile)
{
    if (!profile)
        return;
    profile->setName(m_lineEditProfileName->text());
    profile->setPictureQuality(m_sliderQuality->quality());
    // The application boxes are written although their group is hidden, which keeps the flags
    // loadEditor put into them.
    ApplicationSelectionPreferences& application = profile->applicationSelectionPreferences();
    QCheckBox* applicationBoxes[] = {m_chkNewApps, m_chkDesktop, m_chkTaskbar, m_chkWallpaper, m_chkDLV};
    for (int i = 0; i < 5; ++i)
        application.setFlag(i, applicationBoxes[i]->isChecked());
    ProfileConfigurationPreferences& configuration = profile->profileConfigurationPreferences();
    QCheckBox* configurationBoxes[] = {m_chkInsScrBuildup, m_chkSetSesPass, m_chkAutoStartRec};
    for (int i = 0; i < 3; ++i)
        configuration.setFlag(i, configurationBoxes[i]->isChecked());
    // A feature the account does not offer has no box: its stored value stays.
    for (int i = 0; i < 5; ++i) {
        if (m_presenter.boxes[i])
            profile->presenterFeatures().setFlag(i, m_presenter.boxes[i]->isChecked());
        if (m_viewer.boxes[i])
            profile->viewerFeatures().setFlag(i, m_viewer.boxes[i]->isChecked());
    }
    // checkedId() is -1 while no button is checked. The profile then keeps its direction, as it
    // does when the group is absent.
    if (m_direction.buttonGroup && m_direction.buttonGroup->checkedId() >= 0)
        profile->setInitialViewingDirection(m_direction.buttonGroup->checkedId());
}

// Nothing has to be undone: editing changes only the controls, and the profile is written in
// onBtnSaveProfile.
void ProfileManagerWidget::onBtnCancelProfileEdit()
{
    showListMode();
}

// ---- Modes ----

void ProfileManagerWidget::setModeHeight(int height)
{
    // Read before it is overwritten, as the main window is told both heights, for example 260 and
    // 535 on entering the editor. An unchanged height or a closed panel is not reported.
    const int oldHeight = expandedHeight();
    setExpandedHeight(height);
    setFixedHeight(height);
    if (oldHeight != height && m_panel && m_panel->isOpen())
        if (MainWindow* window = MainWindow::instance())
            window->panelHeightChanged(m_panel, oldHeight, height);
}

void ProfileManagerWidget::showListMode()
{
    m_listMode = true;
    m_frameProfileList->show();
    m_frameProfileEdit->hide();
    // Back to its form position at 260, just below the list mode's visible height.
    m_frameProfileEdit->move(m_frameProfileEdit->x(), m_editFrameY);
    setModeHeight(m_listModeHeight);
}

void ProfileManagerWidget::showEditMode()
{
    m_listMode = false;
    m_frameProfileList->hide();
    // Takes the hidden list frame's place at y 24, so that its lower edge falls at 535, the edit
    // mode's height.
    m_frameProfileEdit->move(m_frameProfileEdit->x(), m_listFrameY);
    m_frameProfileEdit->show();
    // Each editing starts on the first page, whichever tab was open last.
    m_tabWidget->setCurrentWidget(m_tabPreferences);
    setModeHeight(m_editModeHeight);
}
