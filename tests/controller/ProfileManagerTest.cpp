// The profile manager on the running controller against the service fixture's
// kept profiles: when it is offered, list and edit modes, New, Save, Make
// Default and Delete, the Features page per account, what an editing keeps of
// features the account cannot show, a failed save, and the account panel first
// without credentials.
#include "ClientApplication.h"
#include "MessageBoxes.h"
#include "PanelAllowedCase.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PictureQualitySlider.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/settings/AccountInformationPanel.h"
#include "ui/settings/AccountInformationWidget.h"
#include "ui/settings/ProfileManagerPanel.h"
#include "ui/settings/ProfileManagerWidget.h"

#include "config/ConfigurationManager.h"
#include "config/Profile.h"
#include "config/SettingsKeys.h"
#include "tests/harness/GuiTest.h"
#include "tests/session/ServiceFixture.h"

#include <gtest/gtest.h>

#include <set>

#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QToolButton>

using namespace SettingsKeys;

namespace {

const char ALICE[] = "0061006C006900630065";

class ProfileManagerAllowed : public testing::TestWithParam<AllowedCase> { };

TEST_P(ProfileManagerAllowed, needsTheFeatureAnOwnAccountAndNoSession)
{
    const AllowedCase& c = GetParam();
    applyAllowedCase(c, "profile_manager");
    ProfileManagerPanel panel;
    EXPECT_EQ(c.allowed, panel.isAllowed());
    EXPECT_EQ(c.allowed, panel.isEnabled());
    EXPECT_EQ(c.allowed, panel.canOpen());
    resetAllowedCase();
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileManagerAllowed, ALLOWED_CASES, allowedCaseName);

// The running controller against the fixture, the panel opened from its tool
// button.
class ProfileManagerService : public testing::Test {
protected:
    // False (and the test skips) when this process has initialised already.
    bool start(const std::string& features, const char* direction = nullptr)
    {
        if (!claimInit())
            return false;
        service.set(std::string("web_features:") + ALICE, features);
        if (direction)
            service.set("profile_direction", direction);
        initAt(service);
        panel = qobject_cast<ProfileManagerPanel*>(controller().panel(PROFILE_MANAGER_PANEL));
        return panel != nullptr;
    }
    // Null when the panel did not open: it can once the log-in's reply has granted the feature.
    ProfileManagerWidget* open()
    {
        // The tool buttons are disabled while a web request's wait shows; a click then does nothing.
        if (!processEventsUntil([&] { return panel->canOpen() && (panel->isOpen() || panel->toolButton()->isEnabled()); }))
            return nullptr;
        if (!panel->isOpen())
            panel->toolButton()->click();
        processEventsUntil([&] { return panel->profileManagerWidget() != nullptr; });
        return panel->profileManagerWidget();
    }
    std::vector<std::string> rows(ProfileManagerWidget* w)
    {
        std::vector<std::string> out;
        for (int i = 0; i < w->m_Profiles->count(); ++i)
            out.push_back(w->m_Profiles->item(i)->text().toStdString() + ":" +
                          w->m_Profiles->item(i)->data(Qt::UserRole).toString().toStdString());
        return out;
    }
    void selectRow(ProfileManagerWidget* w, int id)
    {
        w->selectProfileRow(id);
        w->onItemClicked(w->m_Profiles->currentItem());
    }
    int profileLines() { return countOf(service.log(), "web: profile "); }
    // Turns the loop until the store's list was asked for and answered once more:
    // the reply replaces every profile, so the marked name goes.
    bool reload()
    {
        for (int i = 0; i < store().profileCount(); ++i)
            store().profileAt(i)->setName("stale");
        store().loadProfiles();
        return processEventsUntil([] { return store().profileCount() > 0 && store().profileAt(0)->name() != "stale"; }, kWaitMs);
    }

    ServiceFixture service;
    ProfileManagerPanel* panel = nullptr;
};

TEST_F(ProfileManagerService, listsSavesMakesDefaultAndDeletesOnTheService)
{
    if (!start("profile_manager=|chat=|record="))
        GTEST_SKIP() << "needs a process of its own";
    ASSERT_TRUE(panel->isAllowed());
    EXPECT_NE(nullptr, panel->toolbarAction()) << "its tool button stands in the toolbar";
    bool confirmDelete = false;
    BoxCounter boxes([&confirmDelete](const QString& text) {
        if (text.startsWith("Are you sure"))
            return confirmDelete ? QMessageBox::Yes : QMessageBox::No;
        return QMessageBox::Ok;
    });
    ProfileManagerWidget* w = open();
    ASSERT_NE(nullptr, w);
    EXPECT_TRUE(panel->isOpen());
    EXPECT_EQ("ProfileManagerWidget", w->objectName());
    EXPECT_EQ("SHOW_PROFILE_MANAGER", w->balloonKey());
    EXPECT_TRUE(w->isListMode());
    EXPECT_EQ(260, w->height());
    EXPECT_EQ(260, w->expandedHeight());
    EXPECT_EQ(std::vector<std::string>{"Standard Profile:7"}, rows(w));

    // New: an empty name keeps Save off; the fixture gives the profile its id.
    w->m_New->click();
    EXPECT_FALSE(w->isListMode());
    EXPECT_EQ(535, w->height());
    EXPECT_EQ(24, w->m_frameProfileEdit->y());
    EXPECT_FALSE(w->m_frameProfileList->isVisible());
    EXPECT_FALSE(w->m_Save->isEnabled());
    EXPECT_EQ(3, w->m_sliderQuality->quality());
    EXPECT_FALSE(w->m_grpApplication->isVisible());
    EXPECT_TRUE(w->m_chkNewApps->isChecked() && w->m_chkDLV->isChecked());
    w->m_lineEditProfileName->setText("zeta");
    EXPECT_TRUE(w->m_Save->isEnabled());
    saveGrab(w, "edit-mode");
    w->m_Save->click();
    EXPECT_TRUE(w->isListMode());
    EXPECT_EQ(260, w->height());
    ASSERT_TRUE(processEventsUntil([&] { return store().findProfile(101) != nullptr; })) << service.log();
    ASSERT_TRUE(processEventsUntil([&] { return w->m_Profiles->count() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"Standard Profile:7", "zeta:101"}), rows(w));
    EXPECT_EQ(101, store().selectedProfileId());
    ASSERT_TRUE(processEventsUntil([&] { return !boxes.texts.empty(); }));
    EXPECT_EQ("Profile has been saved successfully.", boxes.texts.back());
    EXPECT_NE(std::string::npos, service.request(std::string("/profiles?uid=") + ALICE).find("id=101 standard=no"));

    // Make Default: coloured at once, kept in the settings file, nothing to the
    // service.
    const int before = profileLines();
    selectRow(w, 101);
    w->m_makeDefault->click();
    EXPECT_EQ(QColor(245, 220, 210), w->m_Profiles->item(1)->background().color());
    EXPECT_EQ(QColor(Qt::white), w->m_Profiles->item(0)->background().color());
    saveGrab(w, "list-with-default");
    EXPECT_EQ(101, store().defaultProfileId());
    QSettings file(QString::fromStdString(clientDataDirectory()) + "/config.ini", QSettings::IniFormat);
    EXPECT_EQ(101, file.value("profiles/default_profile_Id").toInt());
    EXPECT_EQ(before, profileLines());

    // The standard profile: its name is fixed and it cannot go, but it can be
    // saved.
    selectRow(w, 7);
    EXPECT_FALSE(w->m_Delete->isEnabled());
    w->m_Edit->click();
    EXPECT_TRUE(w->m_lineEditProfileName->isReadOnly());
    EXPECT_FALSE(w->m_Delete->isEnabled());
    EXPECT_TRUE(w->m_Save->isEnabled());
    const size_t saved = boxes.texts.size();
    w->m_Save->click();
    ASSERT_TRUE(service.waitForLog(std::string("web: profile save uid=") + ALICE + " id=7 code=-1"));
    // The reply selects the saved profile and refills the list: wait for it before choosing a row.
    ASSERT_TRUE(processEventsUntil([&] { return boxes.texts.size() > saved; }));
    EXPECT_EQ(7, store().selectedProfileId());

    // Delete asks first; No keeps the profile, Yes removes it on the service and
    // here.
    selectRow(w, 101);
    EXPECT_TRUE(w->m_Delete->isEnabled());
    const size_t shown = boxes.texts.size();
    w->m_Delete->click();
    ASSERT_GT(boxes.texts.size(), shown);
    EXPECT_EQ("Are you sure you want to delete the profile: zeta", boxes.texts.back());
    EXPECT_EQ(2, w->m_Profiles->count());
    confirmDelete = true;
    w->m_Delete->click();
    ASSERT_TRUE(processEventsUntil([&] { return w->m_Profiles->count() == 1; })) << service.log();
    EXPECT_EQ(nullptr, store().findProfile(101));
    EXPECT_EQ(std::string::npos, service.request(std::string("/profiles?uid=") + ALICE).find("id=101"));
}

// What the account offers shapes the Features page; what it does not offer is
// kept as stored.
struct FeaturesCase {
    const char* name;
    const char* features;
    std::vector<int> presenterBoxes; // the flags that have a box
    std::vector<int> viewerBoxes;
    bool direction;
};

void PrintTo(const FeaturesCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProfileManagerFeatures : public ProfileManagerService, public testing::WithParamInterface<FeaturesCase> { };

TEST_P(ProfileManagerFeatures, editingKeepsWhatTheAccountCannotShow)
{
    const FeaturesCase& c = GetParam();
    if (!start(c.features, "2"))
        GTEST_SKIP() << "needs a process of its own";
    BoxCounter boxes;
    ProfileManagerWidget* w = open();
    ASSERT_NE(nullptr, w);
    // One hidden application flag off: the editor carries it through to the service.
    store().findProfile(7)->applicationSelectionPreferences().setFlag(1, false);
    selectRow(w, 7);
    w->m_Edit->click();
    EXPECT_FALSE(w->m_chkDesktop->isChecked());
    std::vector<int> presenter, viewer;
    for (int flag = 0; flag < 5; ++flag) {
        if (w->presenterBox(flag))
            presenter.push_back(flag);
        if (w->viewerBox(flag))
            viewer.push_back(flag);
    }
    EXPECT_EQ(c.presenterBoxes, presenter);
    EXPECT_EQ(c.viewerBoxes, viewer);
    EXPECT_EQ(presenter.empty(), w->presenterGroup() == nullptr);
    EXPECT_EQ(viewer.empty(), w->viewerGroup() == nullptr);
    EXPECT_EQ(c.direction, w->directionGroup() != nullptr);
    w->m_tabWidget->setCurrentWidget(w->m_tabFeatures);
    saveGrab(w, std::string("features-") + c.name);
    if (c.direction) {
        EXPECT_TRUE(w->directionButton(2)->isChecked());
    }

    // Every box there is switched off; the others keep the stored true.
    for (int flag : presenter)
        w->presenterBox(flag)->setChecked(false);
    for (int flag : viewer)
        w->viewerBox(flag)->setChecked(false);
    if (c.direction)
        w->directionButton(1)->setChecked(true);
    w->m_Save->click();
    ASSERT_TRUE(service.waitForLog(std::string("web: profile save uid=") + ALICE + " id=7 code=-1"));
    ASSERT_TRUE(processEventsUntil([&] { return !boxes.texts.empty(); }));
    ASSERT_TRUE(reload());
    const Profile* saved = store().findProfile(7);
    ASSERT_NE(nullptr, saved);
    for (int flag = 0; flag < 5; ++flag) {
        const bool hadPresenterBox = std::count(presenter.begin(), presenter.end(), flag) > 0;
        const bool hadViewerBox = std::count(viewer.begin(), viewer.end(), flag) > 0;
        EXPECT_EQ(!hadPresenterBox, saved->presenterFeatures().flag(flag)) << "presenter flag " << flag;
        EXPECT_EQ(!hadViewerBox, saved->viewerFeatures().flag(flag)) << "viewer flag " << flag;
    }
    EXPECT_EQ(c.direction ? 1 : 2, saved->initialViewingDirection());
    EXPECT_FALSE(saved->applicationSelectionPreferences().flag(1)) << "the hidden group saves its flags back";
    EXPECT_TRUE(saved->applicationSelectionPreferences().flag(4));

    // A new profile under the same account keeps the record's defaults where
    // there is no box.
    w->m_New->click();
    EXPECT_TRUE(w->m_chkNewApps->isChecked());
    w->m_lineEditProfileName->setText("new");
    w->m_Save->click();
    ASSERT_TRUE(processEventsUntil([&] { return store().findProfile(101) != nullptr; })) << service.log();
    ASSERT_TRUE(reload());
    const Profile* fresh = store().findProfile(101);
    ASSERT_NE(nullptr, fresh);
    for (int flag = 0; flag < 5; ++flag) {
        EXPECT_TRUE(fresh->presenterFeatures().flag(flag)) << flag;
        EXPECT_TRUE(fresh->viewerFeatures().flag(flag)) << flag;
        EXPECT_TRUE(fresh->applicationSelectionPreferences().flag(flag)) << flag;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileManagerFeatures,
    testing::Values(FeaturesCase{"none", "profile_manager=", {}, {}, false},
                    FeaturesCase{"noWhiteboard", "profile_manager=|chat=|record=", {2, 3, 4}, {1, 2, 3}, false},
                    FeaturesCase{"all",
                                 "profile_manager=|file_transfer=|whiteboard=|"
                                 "record=|chat=|pointer=|"
                                 "initial_viewing_direction=",
                                 {0, 1, 2, 3, 4},
                                 {0, 1, 2, 3, 4},
                                 true}),
    [](const testing::TestParamInfo<FeaturesCase>& info) { return std::string(info.param.name); });

// Cancel after a failed save drops a new profile, but a profile the service
// keeps comes back with its stored values instead of vanishing.
TEST_F(ProfileManagerService, cancelAfterAFailedSaveKeepsAProfileTheServiceHas)
{
    if (!start("profile_manager=|speed_control="))
        GTEST_SKIP() << "needs a process of its own";
    BoxCounter boxes([](const QString& text) {
        return text == "Unable to save the profile." ? QMessageBox::Cancel : QMessageBox::Ok;
    });
    ProfileManagerWidget* w = open();
    ASSERT_NE(nullptr, w);
    service.set("web_code:save", "1");
    const int loads = countOf(service.log(), "web: profile load");
    selectRow(w, 7);
    w->m_Edit->click();
    w->m_sliderQuality->setValue(0);
    w->m_Save->click();
    ASSERT_TRUE(processEventsUntil([&] { return countOf(service.log(), "web: profile load") > loads; }))
        << service.log();
    // The service's value, not the failed edit.
    ASSERT_TRUE(processEventsUntil([] {
        const Profile* kept = store().findProfile(7);
        return kept && kept->pictureQuality() == 3;
    }));
    EXPECT_EQ(std::vector<QString>{"Unable to save the profile."}, boxes.texts);
    ASSERT_TRUE(processEventsUntil([&] { return w->m_Profiles->count() == 1; }));

    // A new one exists only here: Cancel removes it.
    w->m_New->click();
    w->m_lineEditProfileName->setText("lost");
    w->m_Save->click();
    ASSERT_TRUE(processEventsUntil([&] { return boxes.texts.size() == 2; })) << service.log();
    ASSERT_TRUE(processEventsUntil([] { return store().profileCount() == 1; }));
    EXPECT_EQ(nullptr, store().findProfile(0));
    EXPECT_EQ(1, w->m_Profiles->count());
}

// The service's line for a kept profile, or empty.
std::string listedProfile(const std::string& listing, int id)
{
    const std::string start = "id=" + std::to_string(id) + " ";
    size_t at = listing.rfind("\n" + start);
    at = listing.compare(0, start.size(), start) == 0 ? 0 : (at == std::string::npos ? at : at + 1);
    if (at == std::string::npos)
        return std::string();
    return listing.substr(at, listing.find('\n', at) - at);
}

// Two new profiles saved before the service answers: both still carry id 0, yet
// each request carries its own content and each reply gives its own record the
// new id. With a first failure, both are retried and neither turns into a copy
// of the other.
struct BackToBackCase {
    const char* name;
    bool failFirst;
};

void PrintTo(const BackToBackCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProfileManagerBackToBack : public ProfileManagerService, public testing::WithParamInterface<BackToBackCase> { };

TEST_P(ProfileManagerBackToBack, eachNewProfileKeepsItsContentAndGetsItsId)
{
    if (!start("profile_manager="))
        GTEST_SKIP() << "needs a process of its own";
    if (GetParam().failFirst)
        service.set("web_code:save", "1");
    BoxCounter boxes([this](const QString& text) {
        if (text != "Unable to save the profile.")
            return QMessageBox::Ok;
        service.set("web_code:save", "");
        return QMessageBox::Retry;
    });
    ProfileManagerWidget* w = open();
    ASSERT_NE(nullptr, w);
    const struct {
        const char* name;
        int quality;
    } saved[] = {{"one", 1}, {"two", 4}};
    for (const auto& p : saved) {
        w->m_New->click();
        w->m_lineEditProfileName->setText(p.name);
        w->m_sliderQuality->setValue(p.quality);
        w->m_Save->click();
    }
    // After a failure the second request may go out before or after the switch is cleared, so
    // which record gets which id is not fixed.
    ASSERT_TRUE(processEventsUntil([] { return store().profileCount() == 3 && !store().findProfile(0); }))
        << service.log();
    const std::string listing = service.request(std::string("/profiles?uid=") + ALICE);
    const char* const hexNames[] = {"006F006E0065", "00740077006F"};
    std::set<int> ids;
    for (int i = 0; i < 2; ++i) {
        const Profile* record = store().profileAt(1 + i);
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(saved[i].name, record->name().toStdString());
        EXPECT_EQ(saved[i].quality, record->pictureQuality());
        ids.insert(record->id());
        const std::string line = listedProfile(listing, record->id());
        EXPECT_NE(std::string::npos, line.find(std::string("name=") + hexNames[i])) << listing;
        EXPECT_NE(std::string::npos,
                  line.find("picture_quality>" + std::to_string(saved[i].quality) + "</picture_quality"))
            << listing;
    }
    EXPECT_EQ((std::set<int>{101, 102}), ids);
    EXPECT_EQ(std::string(), listedProfile(listing, 103)) << "no third copy";
    const int failed = countOf(service.log(), "web: profile save uid=" + std::string(ALICE) + " id=0 code=1");
    if (GetParam().failFirst)
        EXPECT_TRUE(failed == 1 || failed == 2) << service.log();
    else
        EXPECT_EQ(0, failed);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileManagerBackToBack,
                         testing::Values(BackToBackCase{"answered", false}, BackToBackCase{"retriedAfterAFailure", true}),
                         [](const testing::TestParamInfo<BackToBackCase>& info) { return std::string(info.param.name); });

// Without a saved password the account panel opens instead, and the manager
// follows its save.
TEST_F(ProfileManagerService, withoutCredentialsTheAccountPanelComesFirst)
{
    if (!start("profile_manager="))
        GTEST_SKIP() << "needs a process of its own";
    store().setAccountPassword(QString());
    controller().reloadAccountCache();
    ASSERT_FALSE(controller().hasAccountCredentials());
    ASSERT_TRUE(clickOnceEnabled(panel->toolButton()));
    EXPECT_FALSE(panel->isOpen());
    auto* account = qobject_cast<AccountInformationPanel*>(controller().panel(ACCOUNT_INFORMATION_PANEL));
    ASSERT_NE(nullptr, account);
    EXPECT_TRUE(account->isOpen());
    auto* form = qobject_cast<AccountInformationWidget*>(account->widget());
    ASSERT_NE(nullptr, form);
    EXPECT_EQ(panel, form->panelAfterLogin());

    BoxCounter boxes;
    form->m_Password->setText("pw");
    form->m_OK->click();
    ASSERT_TRUE(processEventsUntil([&] { return panel->isOpen(); })) << service.log();
    EXPECT_FALSE(account->isOpen());
    EXPECT_TRUE(panel->profileManagerWidget()->isListMode());
}

} // namespace
