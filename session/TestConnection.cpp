/*
 * Keeps heap-allocated proxy configurations in an array and hands them out through a cursor. Both
 * ways of adding compare by value first, so a duplicate is dropped and the earlier entry keeps its
 * place. Asking for the next configuration fills an empty list with the built-in ones; a list that
 * already has entries is used as it is, unless collectConfigurations is called.
 */
#include "TestConnection.h"

#include "base/Log.h"
#include "http/ProxyClient.h"

#include <cstdarg>

TestConnection::TestConnection() : m_cursor(0), m_log(nullptr) {}

TestConnection::~TestConnection()
{
    clear();
}

void TestConnection::clear()
{
    // The array holds plain pointers, so the objects are deleted before it is emptied.
    for (int i = 0; i < m_configurations.size(); ++i)
        delete m_configurations[i];
    m_configurations.removeAll();
    m_cursor = 0;
}

bool TestConnection::contains(const ProxyInfo& configuration) const
{
    for (int i = 0; i < m_configurations.size(); ++i) {
        if (*m_configurations[i] == configuration)
            return true;
    }
    return false;
}

void TestConnection::addConfiguration(const ProxyInfo* configuration)
{
    if (!configuration || contains(*configuration))
        return;
    ProxyInfo* copy = new ProxyInfo(*configuration);
    // Until the array holds the pointer nothing else owns the copy, so a failed add has to delete
    // it before passing the exception on.
    try {
        m_configurations.add(copy);
    } catch (...) {
        delete copy;
        throw;
    }
}

ProxyInfo* TestConnection::addNew(int type, const char* host, int port, const char* user, const char* password,
                                  const char* domain)
{
    ProxyInfo* configuration = new ProxyInfo;
    configuration->setFields(type, host, port, user, password, domain);
    // Compared only after the fields are set, since equality works on the filled record.
    if (contains(*configuration)) {
        delete configuration;
        return nullptr;
    }
    try {
        m_configurations.add(configuration);
    } catch (...) {
        delete configuration;
        throw;
    }
    return configuration;
}

void TestConnection::collectConfigurations()
{
    log("Check for connection configurations");
    addNew(PROXY_DIRECT, "", 0, "", "", "");
    // Other platforms read the system's, the browser's and the automatic proxy settings here;
    // Linux offers no such source, so these steps find nothing.
    addNew(PROXY_HTTP_WEB, "", 0, "", "", "");
    // Handing out starts again at the first entry, including those already returned before this
    // call.
    m_cursor = 0;
    log("%d Connection configurations found", m_configurations.size());
}

ProxyInfo* TestConnection::nextConfiguration()
{
    if (m_configurations.isEmpty())
        collectConfigurations();
    if (m_cursor >= m_configurations.size())
        return nullptr;
    return m_configurations[m_cursor++];
}

void TestConnection::log(const char* format, ...)
{
    if (!m_log)
        return;
    va_list args;
    va_start(args, format);
    m_log->writePrefixed("", format, args);
    va_end(args);
}
