// The ordered list of connection configurations that a connection attempt works through when
// nothing is known to work: first what the owner adds, then what the program finds on its own
// (direct, then the HTTP tunnel). Hands them out one at a time; makes no connection itself.
//
// The session communicator and the web-service request thread each keep one and use it from
// their own thread only; no locks. The list owns copies of its configurations and never holds
// two equal ones (ProxyInfo's equality); pointers it returns stay valid until clear or
// destruction. The log sink is not owned; without one nothing is written.
#pragma once

#include "ProxyInfo.h"

#include "base/Array.h"
#include "base/String.h"

class Log;

class TestConnection {
public:
    TestConnection();
    virtual ~TestConnection();

    void clear();
    bool contains(const ProxyInfo& configuration) const;
    // Appends a copy unless the pointer is null or an equal configuration is listed; the given
    // object stays the caller's.
    void addConfiguration(const ProxyInfo* configuration);
    // Builds the record field by field, so it stays unassigned; null when an equal one is listed.
    ProxyInfo* addNew(int type, const char* host, int port, const char* user, const char* password,
                      const char* domain);
    // Adds the direct and tunnel configurations after the owner's and rewinds the cursor.
    void collectConfigurations();
    // The configuration at the cursor, then the next one; null once all were handed out. An empty
    // list collects first.
    ProxyInfo* nextConfiguration();

    int count() const { return m_configurations.size(); }
    const ProxyInfo* at(int index) const { return m_configurations[index]; }

    // Kept here for the session communicator's own use.
    void setServerUrl(const char* url) { m_serverUrl = url; }
    const String& serverUrl() const { return m_serverUrl; }
    void setLog(Log* log) { m_log = log; }
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    TestConnection(const TestConnection&) = delete;
    TestConnection& operator=(const TestConnection&) = delete;

    Array<ProxyInfo*, ProxyInfo*> m_configurations;
    int m_cursor;
    String m_serverUrl;
    Log* m_log;
};
