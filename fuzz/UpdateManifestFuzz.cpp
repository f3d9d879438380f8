// The update manifest as the web service's plain GET brings it, through the request thread's
// dispatch (a temporary store) to the update check's reading of it.
// Checked: version comparison is never true both ways nor against itself; only http and https
// pages with a host pass to the browser; a name the package download accepts stays in its folder.
#include "FuzzCheck.h"
#include "FuzzRequestThread.h"

#include "config/AutoUpdate.h"
#include "config/DownloadUpdatesThread.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

class ManifestReader : public IWebServiceRequesters {
public:
    void onReservationReply(int, const XMLItem&, const QSharedPointer<ReservationData>&) override {}
    void onReservationFailed(int, const XMLItem&, const QSharedPointer<ReservationData>&, int) override {}
    void enableStartAndJoin() override {}
    void onDownload(int64_t, const ByteArray&) override {}
    void onDownloadFailed(int64_t, const ByteArray&) override {}
    void onRegistrationReply(const XMLItem&) override {}
    void onRegistrationFailed() override {}
    void onUpdateManifest(const XMLItem& manifest) override { info.reset(AutoUpdate::readManifest(manifest)); }
    void onUpdateCheckFailed(int) override {}

    std::unique_ptr<UpdateInfo> info;
};

std::unique_ptr<FuzzRequestThread> s_web;
ManifestReader s_reader;

void checkVersions(const QString& a, const QString& b)
{
    FUZZ_CHECK(!AutoUpdate::isNewerVersion(a, a));
    FUZZ_CHECK(!(AutoUpdate::isNewerVersion(a, b) && AutoUpdate::isNewerVersion(b, a)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_web = std::make_unique<FuzzRequestThread>(&s_reader);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* request = new WebServiceRequest;
    request->type = WS_CHECK_FOR_UPDATES;
    request->url = "http://127.0.0.1/4_5/version_linux.xml";
    request->reply.setRange(0, (const char*)data, (int)size);
    s_reader.info.reset();
    s_web->thread.dispatchResponse(request, WS_RESULT_SUCCESS);
    if (!s_reader.info)
        return 0;
    const UpdateInfo& info = *s_reader.info;

    checkVersions(info.version, QStringLiteral("4.5"));
    checkVersions(info.version, info.url);
    checkVersions(info.web, info.localFile);

    if (AutoUpdate::isWebAddress(info.web)) {
        QUrl url(info.web.trimmed(), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        FUZZ_CHECK(scheme == QLatin1String("http") || scheme == QLatin1String("https"));
        FUZZ_CHECK(!url.isLocalFile() && !url.host().isEmpty());
    }
    if (DownloadUpdatesThread::isPlainFileName(info.localFile)) {
        const QString folder = s_web->folder->path();
        FUZZ_CHECK(QFileInfo(QDir(folder).filePath(info.localFile)).absolutePath() == folder);
    }
    if (DownloadUpdatesThread::isHttpUrl(info.url))
        FUZZ_CHECK(info.url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive));
    return 0;
}
