#include "ConnectionConfigurationList.h"

#include "IConfigHost.h"
#include "StoredValues.h"

#include "base/FileSystem.h"

#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

const char ConnectionConfigurationList::FILE_NAME[] = "connections.ini";

namespace {

// Bytes up to 32 (blanks, tabs, CR, other control bytes) go at both ends.
String trimmed(const String& text)
{
    int begin = 0, end = text.length();
    while (begin < end && (unsigned char)text[begin] <= 32)
        ++begin;
    while (end > begin && (unsigned char)text[end - 1] <= 32)
        --end;
    return text.mid(begin, end - begin);
}

String encrypted(const String& value)
{
    return toCString(encryptSetting(QString::fromLocal8Bit(value.c_str())));
}

String decrypted(const String& value)
{
    return String(decryptSetting(QString::fromLatin1(value.c_str())).toLocal8Bit().constData());
}

bool lineSafe(const String& text)
{
    return text.indexOfAny(";\r\n") < 0;
}

} // namespace

ConnectionConfigurationList::ConnectionConfigurationList()
    : m_maximum(MAXIMUM), m_changed(false), m_cursor(0), m_storeCredentials(true)
{
}

ConnectionConfigurationList::~ConnectionConfigurationList()
{
    deleteAll();
}

void ConnectionConfigurationList::setDefaultFilePath(const char* directory)
{
    String path(directory);
    if (!path.endsWith("/"))
        path.append('/');
    path.append(FILE_NAME);
    std::lock_guard<std::mutex> hold(m_mutex);
    m_fileName = path;
}

void ConnectionConfigurationList::setFilePath(const char* path)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_fileName = path;
}

String ConnectionConfigurationList::filePath() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_fileName;
}

void ConnectionConfigurationList::setStoreCredentials(bool store)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (store != m_storeCredentials)
        m_changed = true;
    m_storeCredentials = store;
}

void ConnectionConfigurationList::load()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_fileName.isEmpty())
        return;
    deleteAll();
    String text;
    if (!readFile(m_fileName.c_str(), text))
        text.clear();
    Array<String> lines;
    text.split('\n', lines);
    for (int i = 0; i < lines.size(); ++i) {
        String line = trimmed(lines[i]);
        if (line.isEmpty())
            continue;
        ProxyInfo* entry = new ProxyInfo();
        m_configurations.add(entry);
        int type = 0, port = 0;
        String host, user, password, domain;
        Array<String> fields;
        line.split(';', fields);
        for (int f = 0; f < fields.size(); ++f) {
            String field = trimmed(fields[f]);
            int eq = field.indexOf("=");
            if (eq < 0)
                continue;
            String name = trimmed(field.left(eq));
            name.toLower();
            String value = trimmed(field.mid(eq + 1, field.length() - eq - 1));
            if (name == "type")
                type = value.toInt();
            else if (name == "port")
                port = value.toInt();
            else if (name == "host")
                host = value;
            else if (name == "domain")
                domain = value;
            else if (name == "username")
                user = decrypted(value);
            else if (name == "password")
                password = decrypted(value);
        }
        entry->set(type, host.c_str(), port, user.c_str(), password.c_str(), domain.c_str());
    }
    m_changed = false;
}

void ConnectionConfigurationList::save()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_fileName.isEmpty() || !m_changed)
        return;
    // Concatenated, never by replacing placeholders, so a value cannot turn into another field.
    String text;
    for (int i = 0; i < m_configurations.size(); ++i) {
        const ProxyInfo& c = *m_configurations[i];
        if (!lineSafe(c.host) || !lineSafe(c.domain)) {
            IConfigHost::instance().log(
                QStringLiteral("ConnectionConfigurationList: entry %1 not stored, its host or domain holds ';' or a line break")
                    .arg(i));
            continue;
        }
        String user = m_storeCredentials ? encrypted(c.user) : String();
        String password = m_storeCredentials ? encrypted(c.password) : String();
        text.append("type=").append(String::fromInt(c.type));
        text.append(";host=").append(c.host);
        text.append(";port=").append(String::fromInt(c.port));
        text.append(";username=").append(user);
        text.append(";password=").append(password);
        text.append(";domain=").append(c.domain);
        text.append("\r\n");
    }
    if (writeFile(text))
        m_changed = false;
}

bool ConnectionConfigurationList::writeFile(const String& text)
{
    String temporary = m_fileName + ".tmp";
    ::unlink(temporary.c_str());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    int error = ok ? 0 : errno;
    for (int done = 0; ok && done < text.length();) {
        ssize_t n = ::write(fd, text.c_str() + done, (size_t)(text.length() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = errno;
            ok = false;
        } else {
            done += (int)n;
        }
    }
    if (ok && ::fsync(fd) != 0) {
        error = errno;
        ok = false;
    }
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok && ::rename(temporary.c_str(), m_fileName.c_str()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        if (fd >= 0)
            ::unlink(temporary.c_str());
        IConfigHost::instance().log(QStringLiteral("ConnectionConfigurationList: cannot write %1: %2")
                                        .arg(QString::fromLocal8Bit(m_fileName.c_str()), QString::fromLocal8Bit(strerror(error))));
    }
    return ok;
}

void ConnectionConfigurationList::add(const ProxyInfo* configuration)
{
    if (!configuration)
        return;
    std::lock_guard<std::mutex> hold(m_mutex);
    ProxyInfo* copy = new ProxyInfo(*configuration);
    int index = indexOfLocked(configuration);
    if (index >= 0)
        deleteAt(index);
    m_configurations.add(copy);
    for (int i = m_configurations.size() - 1; i > 0; --i)
        m_configurations[i] = m_configurations[i - 1];
    m_configurations[0] = copy;
    if (m_configurations.size() >= m_maximum)
        deleteAt(m_configurations.size() - 1);
    m_changed = true;
}

void ConnectionConfigurationList::remove(const ProxyInfo* configuration)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    int index = indexOfLocked(configuration);
    if (index >= 0)
        deleteAt(index);
}

void ConnectionConfigurationList::removeLast()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_configurations.size() == 0)
        return;
    deleteAt(m_configurations.size() - 1);
    m_changed = true;
}

void ConnectionConfigurationList::clear()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    deleteAll();
    m_changed = true;
}

int ConnectionConfigurationList::indexOf(const ProxyInfo* configuration) const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return indexOfLocked(configuration);
}

int ConnectionConfigurationList::indexOfLocked(const ProxyInfo* configuration) const
{
    if (!configuration)
        return -1;
    for (int i = 0; i < m_configurations.size(); ++i)
        if (*m_configurations[i] == configuration)
            return i;
    return -1;
}

int ConnectionConfigurationList::count() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_configurations.size();
}

bool ConnectionConfigurationList::isChanged() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_changed;
}

ProxyInfo* ConnectionConfigurationList::at(int index) const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return index >= 0 && index < m_configurations.size() ? m_configurations[index] : nullptr;
}

void ConnectionConfigurationList::rewind()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_cursor = 0;
}

ProxyInfo* ConnectionConfigurationList::first()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_cursor = 0;
    if (m_configurations.size() == 0)
        return nullptr;
    m_cursor = 1;
    return m_configurations[0];
}

bool ConnectionConfigurationList::hasNext() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_configurations.size() > 0 && m_cursor < m_configurations.size();
}

ProxyInfo* ConnectionConfigurationList::next()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_cursor < 0 || m_cursor >= m_configurations.size())
        return nullptr;
    return m_configurations[m_cursor++];
}

void ConnectionConfigurationList::deleteAt(int index)
{
    delete m_configurations[index];
    m_configurations.removeAt(index, 1);
}

void ConnectionConfigurationList::deleteAll()
{
    for (int i = 0; i < m_configurations.size(); ++i)
        delete m_configurations[i];
    m_configurations.setSize(0);
}
