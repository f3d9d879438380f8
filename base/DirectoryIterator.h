// Walks the entries of one directory, "." and ".." left out, in the order the system gives.
// One thread uses an iterator; the destructor closes the directory.
#pragma once

#include "String.h"

class DirectoryIterator {
public:
    DirectoryIterator();
    ~DirectoryIterator();

    // Closes any open directory, then opens the path; a null or empty path opens nothing.
    // Returns whether a directory is open.
    bool open(const char* path);
    // True with the next entry's name; false with an empty name at the end; false without
    // touching the name when nothing is open.
    bool next();
    void close();

    const String& getName() const { return m_name; }

private:
    DirectoryIterator(const DirectoryIterator&) = delete;
    DirectoryIterator& operator=(const DirectoryIterator&) = delete;

    String m_name;
    void* m_handle;
};
