// File access and path questions without Qt. Any thread may call; nothing here keeps state.
// Paths are byte C strings; a relative path is made absolute against the current directory first.
//
// The whole-file functions never throw: false means the file could not be read or written.
// Record locks are advisory and never waited for; another process's lock stops nothing.
// Every descriptor opened here is closed on exec, so programs the system starts inherit none.
// writeFile replaces a regular file through a temporary file beside it, so a failed write leaves
// the old contents in place.
#pragma once

#include "Array.h"
#include "String.h"

#include <cstdint>

// Opens the path with the flags and mode (for a new file) and stores the descriptor, -1 on
// failure. Throws FileCantCreateException when flags are exactly O_RDWR | O_CREAT | O_TRUNC, else
// FileCantOpenException.
void openFile(int& descriptor, const char* path, int flags, int mode = 0644);

// The whole file; false for a missing or empty file or any failure. The length is set to the
// file's size before reading and stays so even when the read fails.
bool readFile(const char* path, String& text);
bool readFile(const char* path, ByteArray& bytes);

// Writes the buffer as the file's new contents (mode 0644 for a new file; an existing file keeps
// its mode). Length 0 or null data leaves an empty file.
bool writeFile(const char* path, const char* data, int length);
// Adds the buffer at the end of the file, creating it with mode 0600: logs are the user's alone.
bool appendFile(const char* path, const char* data, int length);

// Nothing for -1; otherwise closes and sets -1. A failed close throws FileCantCloseException and
// leaves the descriptor as it was.
void closeFileDescriptor(int& descriptor);
// The same, swallowing a failed close.
void closeFileDescriptorQuietly(int& descriptor);

class FileSystem {
public:
    static constexpr char FILE_SEPARATOR = '/';

    // Bits of getFileType.
    static constexpr int EXISTS = 1;
    static constexpr int REGULAR_FILE = 2;
    static constexpr int DIRECTORY = 4;

    // Empty for null or empty; unchanged when it starts with "/"; else current directory, "/",
    // path, with no other change.
    static String getAbsolutePath(const char* path);
    // Empty when the system cannot tell it.
    static String getCurrentDirectory();
    // Links, "." and ".." resolved as far as the path exists; the rest normalised.
    // "null" for a path of 4096 bytes or more, or a failure other than a missing part.
    static String getCanonicalPath(const char* path);
    // Drops "." and resolves ".." against earlier components, as text only.
    static String normalizePath(const char* path);

    // Bit set: 0 missing, 1 exists, 3 regular file, 5 directory.
    static int getFileType(const char* path);
    static bool canAccess(const char* path, bool write);
    // -1 for a null path, 0 when the status cannot be read.
    static int64_t getFileSize(const char* path);
    // Seconds since the epoch; 0 for a null path or an unreadable status.
    static int32_t getLastModified(const char* path);
    static bool setLastModified(const char* path, int32_t seconds);
    // Clears every write permission bit.
    static bool setReadOnly(const char* path);

    // The closed descriptor's number on success, -2 when the file exists, -1 on other failures.
    static int createNewFile(const char* path);
    // A file or an empty directory.
    static bool remove(const char* path);
    static bool rename(const char* from, const char* to);
    // Creates the directory and its missing parents; false when it exists already.
    static bool mkdirs(const char* path);
    // Every entry but "." and "..", in the system's order; nothing when the directory won't open.
    static void listDirectory(const char* path, Array<String>& names);
    // Removes the tree, never following symbolic links (a link is removed as a link).
    // Returns the files and directories counted, the top one included.
    static int removeRecursively(const char* path);

    // On open descriptors.
    static int64_t getLength(int descriptor);
    // 1 at the end, 0 before it, -1 when a seek fails.
    static int isAtEnd(int descriptor);
    // Bytes waiting in a pipe or character device; length minus position for other files.
    static int64_t available(int descriptor);
    static void truncate(int descriptor, int64_t length);
};
