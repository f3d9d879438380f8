// The connection configurations that worked, most recent first, kept in "connections.ini" with
// user names and passwords encrypted (encryptSetting). The controller owns the one instance;
// the GUI thread and the web-service request thread both use it. Every operation, cursor moves
// included, runs under the list's mutex; an iteration is a series of such operations.
//
// Entries returned stay owned by the list and live until the next operation that removes
// entries; callers copy what they keep.
//
// The file is written to a temporary file beside it at mode 0600 and renamed over it, so a
// failed write leaves the old file whole; the failure is logged through IConfigHost and the list
// stays marked changed, so the next save tries again. A host or domain holding ";", CR or LF
// cannot be read back from the line format: such an entry is left out of the file (logged).
// Without stored credentials (setStoreCredentials(false), the SAVE_ACCOUNT_INFO rule) user
// names and passwords are written empty.
#pragma once

#include "session/ProxyInfo.h"

#include "base/Array.h"
#include "base/String.h"

#include <mutex>

class ConnectionConfigurationList {
public:
    static const char FILE_NAME[];
    static constexpr int MAXIMUM = 6;

    ConnectionConfigurationList();
    ~ConnectionConfigurationList();

    // The data directory given (the program's directory in the controller) with FILE_NAME.
    void setDefaultFilePath(const char* directory);
    void setFilePath(const char* path);
    String filePath() const;
    void setStoreCredentials(bool store);

    void load();
    void save();
    void add(const ProxyInfo* configuration);
    void remove(const ProxyInfo* configuration);
    void removeLast();
    void clear();
    int indexOf(const ProxyInfo* configuration) const;
    int count() const;
    bool hasEntries() const { return count() > 0; }
    bool isChanged() const;
    ProxyInfo* at(int index) const;

    void rewind();
    ProxyInfo* first();
    bool hasNext() const;
    ProxyInfo* next();

private:
    ConnectionConfigurationList(const ConnectionConfigurationList&) = delete;
    ConnectionConfigurationList& operator=(const ConnectionConfigurationList&) = delete;

    int indexOfLocked(const ProxyInfo* configuration) const;
    void deleteAt(int index);
    void deleteAll();
    bool writeFile(const String& text);

    Array<ProxyInfo*, ProxyInfo*> m_configurations;
    int m_maximum;
    String m_fileName;
    bool m_changed;
    int m_cursor;
    bool m_storeCredentials;
    mutable std::mutex m_mutex;
};
