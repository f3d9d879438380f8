/*
 * Picks the one folder the client may write to. resolve tries the program directory first and
 * falls back to a private folder under the user's configuration directory. The attribute checks
 * run before the probe, so no probe file is created in a directory that fails them. The fallback
 * is created before it is probed, and an empty result means neither place worked.
 */
#include "DataDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace DataDirectory {

namespace {

// Creates each missing component with mode 0700; an existing directory keeps its mode.
bool makePrivatePath(const std::string& path)
{
    // For "/home/u/.config" the prefixes are "", "/home", "/home/u" and the full path; the empty
    // one before the leading slash is skipped.
    std::string partial;
    size_t from = 0;
    while (from <= path.size()) {
        size_t slash = path.find('/', from);
        if (slash == std::string::npos)
            slash = path.size();
        partial = path.substr(0, slash);
        from = slash + 1;
        if (partial.empty())
            continue;
        if (mkdir(partial.c_str(), 0700) == 0) {
            // The umask may have taken bits off; put exactly 0700.
            if (chmod(partial.c_str(), 0700) != 0)
                return false;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    // mkdir reports EEXIST for a plain file too, so the finished path must still prove to be a
    // directory.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool qualifies(const QString& directory)
{
    if (directory.isEmpty())
        return false;
    struct stat st;
    if (stat(QFile::encodeName(directory).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    return !QFileInfo::exists(QDir(directory).filePath(QStringLiteral(ORVANE_INSTALLED_ENTRY)));
}

bool canCreateFileIn(const QString& directory)
{
    if (directory.isEmpty())
        return false;
    // mkstemp fills in the X's with an unused name, so the probe cannot overwrite an existing
    // file.
    std::string pattern = QDir(directory).filePath(".orvane-probe-XXXXXX").toStdString();
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        return false;
    close(fd);
    unlink(pattern.c_str());
    return true;
}

QString resolve(const QString& programDirectory)
{
    if (qualifies(programDirectory) && canCreateFileIn(programDirectory))
        return QDir::cleanPath(programDirectory);
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // HOME=/home/u leads to /home/u/.config/Orvane.
        base = (home && home[0] == '/' ? std::string(home) : QDir::homePath().toStdString()) + "/.config";
    }
    std::string path = base + "/Orvane";
    if (!makePrivatePath(path) || !canCreateFileIn(QString::fromStdString(path)))
        return QString();
    return QDir::cleanPath(QString::fromStdString(path));
}

} // namespace DataDirectory
