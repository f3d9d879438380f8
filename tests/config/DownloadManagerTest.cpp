/*
 * Runs a DownloadManager against a private settings store, a real request thread and a local web
 * service, and checks which branding pictures are fetched, kept or deleted. A typical test fills
 * the store and the data directory, calls loadSettings, hands over the addresses and then calls
 * downloadMissingFiles, which queues requests for pictures that are not on disk. pumpAll carries
 * requests and replies until nothing is left, so files, settings and logoReady have settled when
 * they are checked. The rule for the welcome time is tested without the fixture.
 */
#include "config/DownloadManager.h"
#include "config/SettingsKeys.h"

#include "tests/config/BrandingRequesters.h"
#include "tests/config/CommHost.h"
#include "tests/config/FileChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace SettingsKeys;

namespace {

// Counts matches that do not overlap, because each search resumes behind the last hit: "aa" in
// "aaaa" gives 2. The sought text must not be empty, as the search would then stay at the same
// place and not end.
size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

const std::string PNG_PATH = "/download/png";

// The manager on a private store and the real request thread with the service fixture.
class DownloadManagerTest : public testing::Test, public CommRig {
protected:
    DownloadManagerTest()
    {
        requesters.downloads = &manager;
        thread.setRequesters(&requesters);
        // No receiver object is given, so Qt runs the lambda directly in the thread that emits the
        // signal.
        QObject::connect(&manager, &DownloadManager::companyLogoReady, [this] { ++logoReady; });
        thread.start();
    }
    std::string url(const std::string& path) { return base("web") + path; }
    QString q(const std::string& text) { return QString::fromStdString(text); }
    std::string file(const char* name) { return dir.path() + "/" + name; }
    std::string setting(const QString& key) { return store.readString(key, "(none)").toStdString(); }
    // Every request the manager queued, answered and handed back.
    // Each call follows a request: its reply is awaited even when the request has already left the
    // queue and is still on its way, then whatever else is queued or answered is handled.
    void pumpAll()
    {
        // ASSERT_NE returns from pumpAll alone, so after a -99 the calling test still runs on to
        // its own checks. Both counts are needed, since a request that has left the queue can come
        // back as a pending event.
        do
            ASSERT_NE(host.pump(thread), -99);
        while (thread.queuedCount() > 0 || host.pendingEvents() > 0);
    }
    std::string png() { return pngBytes; }

    BrandingRequesters requesters;
    DownloadManager manager{thread, store};
    int logoReady = 0;
    std::string pngBytes = std::string("\x89PNG\r\n\x1a\n", 8);
};

TEST_F(DownloadManagerTest, aFirstRunNamesTheDefaultFilesAndFetchesThePictureOnce)
{
    manager.loadSettings();
    manager.setWelcomeScreenUrl(q(url(PNG_PATH + "?a:15")));
    manager.setCompanyLogoUrl("");
    manager.downloadMissingFiles();
    EXPECT_EQ(setting(WELCOME_SCREEN_IMAGE_FILE), file("welcomescreen.bin"));
    EXPECT_EQ(setting(PFN_COMPANY_LOGO), file("companylogo.bin"));
    EXPECT_EQ(logoReady, 1) << "no logo address: the panel may show what it has";
    pumpAll();
    EXPECT_EQ(countOf(service.log(), "web: GET path=/download/png"), 1u);
    const std::string stored = readAll(file("welcomescreen.bin"));
    EXPECT_EQ(stored.size(), 69u);
    EXPECT_EQ(stored.substr(0, 8), png());
    EXPECT_EQ(modeOf(file("welcomescreen.bin")), 0600u) << "a download in the data directory is private";
    EXPECT_EQ(setting(URL_WELCOME_SCREEN), url(PNG_PATH + "?a:15"));
    // Next start: the file is there, nothing is fetched.
    DownloadManager again(thread, store);
    again.loadSettings();
    again.setWelcomeScreenUrl(q(url(PNG_PATH + "?a:15")));
    again.downloadMissingFiles();
    EXPECT_EQ(thread.queuedCount(), 0);
}

TEST_F(DownloadManagerTest, aChangedLogoAddressDeletesTheOldLogoAndFetchesTheNew)
{
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the manager looks at it.
    std::ofstream(file("companylogo.bin")) << "logo A";
    store.writeString(PFN_COMPANY_LOGO, q(file("companylogo.bin")));
    store.writeString(URL_COMPANY_LOGO, q(url(PNG_PATH + "?A")));
    manager.loadSettings();
    manager.setCompanyLogoUrl(q(url(PNG_PATH + "?B")));
    // The old logo goes as soon as the new address differs from the stored one, ?B against ?A, and
    // not when its successor arrives. The missing file is then what makes downloadMissingFiles
    // fetch.
    EXPECT_FALSE(std::filesystem::exists(file("companylogo.bin")));
    manager.downloadMissingFiles();
    EXPECT_EQ(logoReady, 0);
    pumpAll();
    EXPECT_EQ(readAll(file("companylogo.bin")).substr(0, 8), png());
    EXPECT_EQ(logoReady, 1);
    EXPECT_EQ(setting(URL_COMPANY_LOGO), url(PNG_PATH + "?B"));
}

TEST_F(DownloadManagerTest, anEmptyLogoAddressDeletesTheLogoAndClosesItsPanel)
{
    std::ofstream(file("companylogo.bin")) << "logo A";
    store.writeString(PFN_COMPANY_LOGO, q(file("companylogo.bin")));
    store.writeString(URL_COMPANY_LOGO, q(url(PNG_PATH)));
    host.openPanels.insert(IConfigHost::PANEL_COMPANY_LOGO);
    manager.loadSettings();
    manager.setCompanyLogoUrl("");
    EXPECT_FALSE(std::filesystem::exists(file("companylogo.bin")));
    // The manager asks first whether the logo panel is open, and closes it because it was put into
    // openPanels above.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"isPanelOpen 19", "closePanel 19"}));
    manager.downloadMissingFiles();
    EXPECT_EQ(logoReady, 1);
    EXPECT_EQ(thread.queuedCount(), 0);
}

// The files lie on disk but the store holds no address for them, so there is no earlier address
// that the new one could differ from. The logo is announced at once because nothing has to be
// fetched.
TEST_F(DownloadManagerTest, aFirstAddressKeepsAnOldPictureWithoutFetching)
{
    std::ofstream(file("welcomescreen.bin")) << "old welcome";
    std::ofstream(file("companylogo.bin")) << "old logo";
    manager.loadSettings();
    manager.setWelcomeScreenUrl(q(url(PNG_PATH)));
    manager.setCompanyLogoUrl(q(url(PNG_PATH)));
    manager.downloadMissingFiles();
    EXPECT_EQ(thread.queuedCount(), 0);
    EXPECT_EQ(readAll(file("welcomescreen.bin")), "old welcome");
    EXPECT_EQ(readAll(file("companylogo.bin")), "old logo");
    EXPECT_EQ(logoReady, 1);
}

TEST_F(DownloadManagerTest, emptyCutAndFailedDownloadsStoreNothingAndKeepTheOldPicture)
{
    manager.loadSettings();
    for (const char* path : {"/download/empty", "/download/short", "/nowhere"}) {
        SCOPED_TRACE(path);
        manager.setCompanyLogoUrl(q(url(path)));
        manager.downloadMissingFiles();
        pumpAll();
        EXPECT_FALSE(std::filesystem::exists(file("companylogo.bin")));
        EXPECT_EQ(logoReady, 0);
    }
    // The lounge picture is written over an existing one: only a whole body replaces it.
    host.loungePath = q(file("lounge.bin"));
    std::ofstream(file("lounge.bin")) << "old lounge";
    // This request goes to the thread directly and not through the manager; the download kind
    // decides that the body lands at the host's lounge path.
    thread.downloadFile(url("/download/short").c_str(), DOWNLOAD_WAITING_LOUNGE);
    pumpAll();
    EXPECT_EQ(readAll(file("lounge.bin")), "old lounge");
    EXPECT_EQ(requesters.failedDownloads.back(), DOWNLOAD_WAITING_LOUNGE);
    thread.downloadFile(url(PNG_PATH).c_str(), DOWNLOAD_WAITING_LOUNGE);
    pumpAll();
    EXPECT_EQ(readAll(file("lounge.bin")).substr(0, 8), png());
    EXPECT_EQ(host.calls, (std::vector<std::string>{"showLoungePicture"}));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    for (const std::string& name : names)
        EXPECT_EQ(name.find(".lounge.bin."), std::string::npos) << "temporary file left: " << name;
}

TEST_F(DownloadManagerTest, storedPathsOutsideTheDataDirectoryAreNeitherDeletedNorWritten)
{
    TemporaryDirectory elsewhere;
    std::filesystem::create_directory(dir.path() + "/sub");
    std::filesystem::create_directory_symlink(elsewhere.path(), dir.path() + "/link");
    const std::string victim = elsewhere.path() + "/victim.bin";
    // Five spellings the manager must not accept: an absolute path, one through .., one through a
    // symbolic link, one in a subfolder and a bare relative name. The second climbs to the parent
    // and enters the other directory by its name, so it reaches the victim only if both temporary
    // directories share a parent.
    for (std::string stored : {victim, dir.path() + "/../" + std::filesystem::path(elsewhere.path()).filename().string() +
                                           "/victim.bin",
                               dir.path() + "/link/victim.bin", dir.path() + "/sub/victim.bin",
                               std::string("victim.bin")}) {
        SCOPED_TRACE(stored);
        std::ofstream(victim) << "keep";
        std::ofstream(dir.path() + "/sub/victim.bin") << "keep";
        std::filesystem::remove(file("companylogo.bin"));
        store.writeString(PFN_COMPANY_LOGO, q(stored));
        store.writeString(URL_COMPANY_LOGO, q(url(PNG_PATH + "?old")));
        manager.loadSettings();
        manager.setCompanyLogoUrl(q(url(PNG_PATH + "?new")));
        manager.downloadMissingFiles();
        pumpAll();
        EXPECT_EQ(readAll(victim), "keep");
        EXPECT_EQ(readAll(dir.path() + "/sub/victim.bin"), "keep");
        EXPECT_EQ(setting(PFN_COMPANY_LOGO), file("companylogo.bin"));
        EXPECT_EQ(readAll(file("companylogo.bin")).substr(0, 8), png());
    }
}

TEST(WelcomeTime, isTheNumberAfterTheLastColonBehindTheFirstQuestionMark)
{
    struct Case {
        const char* address;
        bool stored;
        int seconds;
    } cases[] = {
        {"http://h.example/w.png?a:15", true, 15},
        {"http://h.example:8080/w.png?t=1:2:30", true, 30},
        {"http://h.example/w.png?:xy", true, 0},
        {"http://h.example/w.png?a:", true, 0},
        {"http://h.example:8080/w.png", false, 0},
        {"http://h.example:8080/w.png?a", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // No case yields -7, so finding it again shows that the output is left untouched when the
        // function returns false.
        int seconds = -7;
        EXPECT_EQ(welcomeTimeFromAddress(c.address, seconds), c.stored) << c.address;
        EXPECT_EQ(seconds, c.stored ? c.seconds : -7) << c.address;
    }
}

TEST_F(DownloadManagerTest, accountBrandingStoresTheTimeAndHandsOnTheAddresses)
{
    store.writeInt(WELCOME_SCREEN_TIME_TO_SHOW, 99);
    manager.loadSettings();
    XMLItem features;
    features.parse(("<features><feature><name>allow_welcome_screen_customization</name><data>" + url(PNG_PATH) +
                    "?w:15</data></feature><feature><name>allow_waiting_lounge_image</name><data>" + url("/l") +
                    "</data></feature></features>")
                       .c_str());
    store.accountFeatures.fromXml(features);
    applyAccountBranding(store, manager);
    EXPECT_EQ(store.readInt(WELCOME_SCREEN_TIME_TO_SHOW, -1), 15);
    EXPECT_EQ(setting(URL_WAITING_LOUNGE), url("/l"));
    EXPECT_EQ(setting(URL_WELCOME_SCREEN), url(PNG_PATH) + "?w:15");
    EXPECT_EQ(logoReady, 1);
    pumpAll();
    EXPECT_EQ(readAll(file("welcomescreen.bin")).substr(0, 8), png());
    // Without a question mark the time stays.
    store.accountFeatures.reset();
    // After the reset the addresses are empty, so this second pass deletes the picture that the
    // first one fetched.
    applyAccountBranding(store, manager);
    EXPECT_EQ(store.readInt(WELCOME_SCREEN_TIME_TO_SHOW, -1), 15);
    EXPECT_FALSE(std::filesystem::exists(file("welcomescreen.bin"))) << "an empty address drops the picture";
}

} // namespace
