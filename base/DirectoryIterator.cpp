/*
 * Wraps a system directory stream: open drops the previous one before opening the next, next
 * stores one name per call, and close clears both, so repeating it does no harm.
 */
#include "DirectoryIterator.h"

#include "FileSystem.h"

#include <dirent.h>

DirectoryIterator::DirectoryIterator() : m_handle(nullptr) {}

DirectoryIterator::~DirectoryIterator()
{
    close();
}

bool DirectoryIterator::open(const char* path)
{
    close();
    if (!path || !*path)
        return false;
    m_handle = opendir(FileSystem::getAbsolutePath(path).data());
    return m_handle != nullptr;
}

bool DirectoryIterator::next()
{
    if (!m_handle)
        return false;
    while (struct dirent* entry = readdir(static_cast<DIR*>(m_handle))) {
        const char* name = entry->d_name;
        // Compares to the terminating zero, so names like ".config" or "..." still pass.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        m_name = name;
        return true;
    }
    m_name.clear();
    return false;
}

void DirectoryIterator::close()
{
    if (m_handle) {
        closedir(static_cast<DIR*>(m_handle));
        m_handle = nullptr;
    }
    m_name.clear();
}
