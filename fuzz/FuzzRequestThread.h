// The web-service request thread (not started) on a fresh store in a temporary folder, for the
// targets that hand replies to its dispatch. Made once per run in LLVMFuzzerInitialize.
#pragma once

#include "FuzzFolder.h"

#include "config/CommThread.h"
#include "config/ConfigurationManager.h"
#include "config/ConnectionConfigurationList.h"

#include <QTemporaryDir>

#include <memory>

struct FuzzRequestThread {
    explicit FuzzRequestThread(IWebServiceRequesters* requesters)
        : folder(fuzzTemporaryFolder()), store(folder->path()), thread(store, connections)
    {
        thread.setRequesters(requesters);
    }

    std::unique_ptr<QTemporaryDir> folder;
    ConfigurationManager store;
    ConnectionConfigurationList connections;
    CommThread thread;
};
