/*
 * Takes one temporary file through open(), write() and commit(), with m_fd telling whether there
 * is one. commit() and discard() both reset m_fd to -1, so the destructor's discard() touches
 * nothing after a commit. Both stored paths are absolute, so a change of working directory in
 * between does no harm.
 */
#include "ReplacementFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

bool ReplacementFile::open(const QString& targetPath)
{
    discard();
    QFileInfo target(targetPath);
    if (target.fileName().isEmpty())
        return false;
    // A dot name keeps the half-written file out of plain listings.
    QByteArray pattern = QFile::encodeName(target.absolutePath() + "/." + target.fileName() + ".XXXXXX");
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    // mkostemp creates the file 0600 whatever the umask.
    if (fd < 0)
        return false;
    m_fd = fd;
    m_target = target.absoluteFilePath();
    // mkostemp has put the real name into pattern in place of the X's.
    m_temporary = QFile::decodeName(pattern);
    return true;
}

bool ReplacementFile::write(const char* data, int length)
{
    if (m_fd < 0)
        return false;
    // A write may take only part of the data: with 6 of 10 bytes taken, the next starts at offset
    // 6.
    for (int done = 0; done < length;) {
        ssize_t n = ::write(m_fd, data + done, (size_t)(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (int)n;
    }
    return true;
}

bool ReplacementFile::commit()
{
    if (m_fd < 0)
        return false;
    // Flushed before the rename; otherwise a crash could leave the target's name on incomplete
    // contents.
    bool ok = ::fsync(m_fd) == 0;
    // close stands first in the expression so that it runs even after a failed fsync.
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
    QByteArray temporary = QFile::encodeName(m_temporary);
    ok = ok && ::rename(temporary.constData(), QFile::encodeName(m_target).constData()) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    m_temporary.clear();
    return ok;
}

void ReplacementFile::discard()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(QFile::encodeName(m_temporary).constData());
    m_temporary.clear();
}

bool ReplacementFile::replace(const QString& targetPath, const char* data, int length)
{
    ReplacementFile file;
    // When a step fails, the destructor removes the temporary file.
    return file.open(targetPath) && file.write(data, length) && file.commit();
}
