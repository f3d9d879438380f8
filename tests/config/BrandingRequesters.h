// The controller's requesters as far as the update check and the downloads need them: download
// replies go to the download manager, manifest replies and failures to the update check (either
// may be null). Everything else is recorded in `others`. GUI thread (the test's pumping thread).
#pragma once

#include "config/AutoUpdate.h"
#include "config/CommThread.h"
#include "config/DownloadManager.h"

#include <string>
#include <vector>

class BrandingRequesters : public IWebServiceRequesters {
public:
    void onReservationReply(int, const XMLItem&, const QSharedPointer<ReservationData>&) override
    {
        others.push_back("reservation");
    }
    void onReservationFailed(int, const XMLItem&, const QSharedPointer<ReservationData>&, int) override
    {
        others.push_back("reservation failed");
    }
    void enableStartAndJoin() override { others.push_back("enable start and join"); }
    void onDownload(int64_t tag, const ByteArray& bytes) override
    {
        if (downloads)
            downloads->onDownloadFinished(tag, bytes.data(), bytes.size());
    }
    void onDownloadFailed(int64_t tag, const ByteArray&) override
    {
        failedDownloads.push_back(tag);
        if (downloads)
            downloads->onDownloadFailed();
    }
    void onRegistrationReply(const XMLItem&) override { others.push_back("registration"); }
    void onRegistrationFailed() override { others.push_back("registration failed"); }
    void onUpdateManifest(const XMLItem& manifest) override
    {
        if (update)
            update->onManifestReply(manifest);
    }
    void onUpdateCheckFailed(int) override
    {
        if (update)
            update->onManifestFailed();
    }

    DownloadManager* downloads = nullptr;
    AutoUpdate* update = nullptr;
    std::vector<int64_t> failedDownloads;
    std::vector<std::string> others;
};
