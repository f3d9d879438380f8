// A file that takes the place of another only once it is whole: the bytes go to a temporary file
// beside the target, created exclusively under an unpredictable name (so no one can have put a
// file or a link there first), and a commit renames it over the target in one step. Until then
// the target keeps its old contents; a discarded or failed file leaves no trace. A link standing
// at the target is replaced, never followed. The file is private to the user (mode 0600).
//
// One thread uses an object; any thread may. Failures are results, never exceptions.
#pragma once

#include <QString>

class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile() { discard(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary file in the target's folder; false when it cannot.
    bool open(const QString& targetPath);
    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // Appends all the bytes; false on any failure (the file is then only fit to be discarded).
    bool write(const char* data, int length);
    // Flushes, closes and renames over the target; false (and nothing left behind) on failure.
    bool commit();
    // Closes and removes the temporary file; nothing when none is open.
    void discard();

    // Writes the bytes as the whole new contents of the target, as above.
    static bool replace(const QString& targetPath, const char* data, int length);

private:
    int m_fd = -1;
    QString m_target;
    QString m_temporary;
};
