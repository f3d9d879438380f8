/*
 * Turns path and descriptor requests into POSIX calls, passing relative paths through
 * getAbsolutePath first. A whole-file read sizes its buffer from the file's status, then fills it
 * under a shared lock. writeFile prefers building a complete sibling file and renaming it over the
 * target; it falls back to truncating in place for special files, or when the directory or the
 * ownership stands in the way. Appending goes straight to the existing file. The descriptor
 * helpers report failure by exception, and the whole-file functions turn those file exceptions
 * into false.
 */
#include "FileSystem.h"

#include "DirectoryIterator.h"
#include "Exception.h"
#include "System.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts the terminating zero, so the longest path that fits has 4095 bytes.
const int MAX_PATH_TEXT = 4096;

// Advisory and never waited for: a lock held elsewhere must not stop the caller.
void lockWhole(int descriptor, short type)
{
    // Zeroed start and length fields, with SEEK_SET, cover the file from its first byte to its
    // end, however far it grows later.
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    fcntl(descriptor, F_SETLK, &lock);
}

// Record locks belong to the process, not the descriptor, so this also releases a lock the process
// took on the same file through another descriptor.
void unlockWhole(int descriptor)
{
    lockWhole(descriptor, F_UNLCK);
}

bool statPath(const char* path, struct stat& status)
{
    if (!path)
        return false;
    // stat follows symbolic links, so callers see the link's target, and a link to nowhere counts
    // as missing.
    String absolute = FileSystem::getAbsolutePath(path);
    return !absolute.isEmpty() && ::stat(absolute.data(), &status) == 0;
}

// A short write is continued; false when the system refuses the rest.
bool writeAll(int descriptor, const char* data, int length)
{
    while (length > 0) {
        ssize_t n = ::write(descriptor, data, (size_t)length);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is treated as a refusal as well; retrying it could loop forever without progress.
        if (n <= 0)
            return false;
        data += n;
        length -= (int)n;
    }
    return true;
}

// Opens with the flags and writes the buffer under an exclusive lock, as the file is.
bool writeThrough(const char* path, int flags, const char* data, int length, int mode = 0644)
{
    int descriptor = -1;
    try {
        openFile(descriptor, path, flags, mode);
        // With nothing to write the open has already done the work: O_TRUNC emptied the file or
        // O_CREAT made it.
        if (length > 0 && data) {
            lockWhole(descriptor, F_WRLCK);
            bool written = writeAll(descriptor, data, length);
            unlockWhole(descriptor);
            if (!written)
                throw FileCantWriteException();
        }
        // The throwing close is used on purpose: some systems report a delayed write error only
        // here, and it must turn the result into false.
        closeFileDescriptor(descriptor);
        return true;
    } catch (const FileException&) {
        closeFileDescriptorQuietly(descriptor);
        return false;
    }
}

// A fresh file beside target, created with mode 0644 under the process's mask; -1 when the
// directory takes no new file.
int createSibling(const String& target, String& name)
{
    // The process number separates processes and the counter separates threads; the clock part
    // makes a clash with a leftover file from an earlier process unlikely.
    static std::atomic<unsigned> counter(0);
    int slash = target.lastIndexOf("/");
    for (int attempt = 0; attempt < 100; ++attempt) {
        String suffix;
        suffix.sprintf(".%d.%u.%lld.tmp", (int)getpid(), counter.fetch_add(1),
                       (long long)(System::nanoTime() % 1000000007));
        // The new name stays in the target's directory because rename cannot cross file systems.
        // For "/a/b.ini", slash is 2, so the name becomes "/a/" + "." + "b.ini" + suffix, such as
        // "/a/.b.ini.71.0.52.tmp".
        name = target.left(slash + 1);
        name.append('.');
        name.append(target.data() + slash + 1);
        name.append(suffix);
        // O_EXCL refuses a name already taken, even by a link, instead of opening it. Only that
        // refusal is worth another name; other errors go back with errno intact for replaceFile to
        // judge.
        int descriptor = ::open(name.data(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    return -1;
}

// FAILED and WRITE_IN_PLACE both leave the target untouched; the second tells the caller that
// truncating the file itself may still work.
enum ReplaceResult { REPLACED, FAILED, WRITE_IN_PLACE };

// Writes a complete new file beside target and renames it over target, so that a failure at
// any step leaves the old file whole. The new file takes the old one's mode and owner.
ReplaceResult replaceFile(const String& target, const struct stat* old, const char* data, int length)
{
    String temporary;
    int descriptor = createSibling(target, temporary);
    if (descriptor < 0) {
        // A directory that takes no new file may still hold a writable file; anything else
        // (no space, no inodes) would fail the in-place write too, after truncating.
        bool refused = errno == EACCES || errno == EPERM || errno == EROFS || errno == ENAMETOOLONG;
        return refused ? WRITE_IN_PLACE : FAILED;
    }
    ReplaceResult result = FAILED;
    bool written = length <= 0 || !data || writeAll(descriptor, data, length);
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an empty or partial file.
    if (written && fsync(descriptor) == 0) {
        result = REPLACED;
        if (old) {
            struct stat fresh;
            bool sameOwner = fstat(descriptor, &fresh) == 0 && fresh.st_uid == old->st_uid &&
                             fresh.st_gid == old->st_gid;
            // Owner comes before mode, because changing the owner can clear the set-user and
            // set-group bits that fchmod then puts back. If the owner can't be kept, writing in
            // place keeps it.
            if (!sameOwner && fchown(descriptor, old->st_uid, old->st_gid) != 0)
                result = WRITE_IN_PLACE;
            else if (fchmod(descriptor, old->st_mode & 07777) != 0)
                result = FAILED;
        }
    }
    // close stands first in the condition so that it runs whatever the result is.
    if (::close(descriptor) != 0 && result == REPLACED)
        result = FAILED;
    // rename swaps the name in one step: another process opening the target finds either the old
    // file or the new one.
    if (result == REPLACED && ::rename(temporary.data(), target.data()) != 0)
        result = FAILED;
    if (result != REPLACED)
        ::unlink(temporary.data());
    return result;
}

// The buffer keeps the file's size even when fewer bytes arrive; the part no read reached is
// set to fill, so old memory never passes for file content.
template <class Buffer, class Resize>
bool readWhole(const char* path, Buffer& buffer, Resize resize, char fill)
{
    if (!path)
        return false;
    int descriptor = -1;
    int n = 0;
    int total = 0;
    bool result = false;
    try {
        // The size is fixed before opening and locking, so bytes added meanwhile are not read.
        int64_t size = FileSystem::getFileSize(path);
        if (size >= INT_MAX) {
            // More than a String or an Array can index.
            resize(buffer, 0);
            return false;
        }
        n = (int)size;
        resize(buffer, n);
        // A missing file ends here too, since getFileSize gives 0 when it cannot read the status.
        if (n == 0)
            return false;
        openFile(descriptor, path, O_RDONLY);
        lockWhole(descriptor, F_RDLCK);
        bool failed = false;
        while (total < n) {
            ssize_t got = ::read(descriptor, buffer.data() + total, (size_t)(n - total));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                failed = true;
            // End of file before n bytes means the file shrank meanwhile. What arrived still
            // counts: with a size of 10 and 6 bytes read, the result is true and the last 4
            // positions get the fill.
            if (got <= 0)
                break;
            total += (int)got;
        }
        unlockWhole(descriptor);
        if (failed)
            throw FileCantReadException();
        if (total == 0) {
            closeFileDescriptorQuietly(descriptor);
        } else {
            closeFileDescriptor(descriptor);
            result = true;
        }
    } catch (const Exception&) {
        closeFileDescriptorQuietly(descriptor);
    }
    // Reached after a caught failure as well, so a failed open or read leaves a buffer made up of
    // bytes read plus fill.
    if (total < n)
        std::memset(buffer.data() + total, fill, (size_t)(n - total));
    return result;
}

// Without this test removeEntries would descend into ".." and climb out of the tree it was given.
bool isDotEntry(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Removes what the open directory holds; relative to its descriptor, so that a link swapped in
// while we work is never followed. Closes the descriptor.
int removeEntries(int directory)
{
    // On success the stream owns the descriptor and closedir closes it, so the number stays usable
    // for the calls below until then. On failure it is still ours to close.
    DIR* handle = fdopendir(directory);
    if (!handle) {
        ::close(directory);
        return 0;
    }
    int count = 0;
    while (struct dirent* entry = readdir(handle)) {
        const char* name = entry->d_name;
        struct stat status;
        // The link itself is examined, so a link to a directory takes the unlink branch and its
        // target is left alone.
        if (isDotEntry(name) || fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) {
            unlinkat(directory, name, 0);
            count += 1;
        } else if (S_ISDIR(status.st_mode)) {
            int child = openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A directory that can't be opened is still tried below, which works when it is empty.
            int removed = child >= 0 ? removeEntries(child) : 0;
            unlinkat(directory, name, AT_REMOVEDIR);
            // The subdirectory counts itself: two files beside a subdirectory of three files give
            // 2 + (3 + 1) = 6.
            count += removed + 1;
        }
    }
    closedir(handle);
    return count;
}

} // namespace

void openFile(int& descriptor, const char* path, int flags, int mode)
{
    descriptor = -1;
    String absolute = FileSystem::getAbsolutePath(path);
    if (!absolute.isEmpty()) {
        // A signal may interrupt a slow open; only that error is retried.
        do {
            descriptor = ::open(absolute.data(), flags | O_CLOEXEC, (mode_t)mode);
        } while (descriptor < 0 && errno == EINTR);
    }
    if (descriptor < 0) {
        descriptor = -1;
        // Compared with the caller's own flags, before O_CLOEXEC joins them; any added flag would
        // change which exception is thrown.
        if (flags == (O_RDWR | O_CREAT | O_TRUNC))
            throw FileCantCreateException();
        throw FileCantOpenException();
    }
}

bool readFile(const char* path, String& text)
{
    // Text is padded with spaces and bytes with zeros; the small function hides that the two
    // buffer types name their resizing differently.
    return readWhole(path, text, [](String& s, int n) { s.setLength(n); }, ' ');
}

bool readFile(const char* path, ByteArray& bytes)
{
    return readWhole(path, bytes, [](ByteArray& a, int n) { a.setSize(n); }, 0);
}

bool writeFile(const char* path, const char* data, int length)
{
    if (!path)
        return false;
    String target = FileSystem::getAbsolutePath(path);
    if (target.isEmpty())
        return false;
    const int inPlaceFlags = O_RDWR | O_CREAT | O_TRUNC;

    struct stat old;
    bool exists = ::stat(target.data(), &old) == 0;
    struct stat link;
    // lstat looks at the link itself, so its success after stat failed means a link whose target
    // can't be reached. Renaming over it would replace the link instead of creating what it points
    // to.
    bool dangling = !exists && ::lstat(target.data(), &link) == 0;
    // Devices, pipes and links to nowhere are written as they are.
    if ((exists && !S_ISREG(old.st_mode)) || dangling)
        return writeThrough(target.data(), inPlaceFlags, data, length);

    int current = -1;
    if (exists) {
        // Replacing needs the same right as truncating: write access to the file itself.
        current = ::open(target.data(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        // Opened without O_TRUNC, so the old contents survive the check. rename alone asks only
        // for rights on the directory and would replace a write-protected file.
        if (current < 0)
            return false;
        lockWhole(current, F_WRLCK);
        char real[PATH_MAX];
        // The rename must hit the file behind any links, or the link would become a regular file.
        // The temporary file then also lies beside the real one.
        if (realpath(target.data(), real))
            target = real;
    }
    ReplaceResult result = replaceFile(target, exists ? &old : nullptr, data, length);
    // The lock is held across the rename but given up before the fallback. Closing any descriptor
    // of a file drops the process's record locks on it, so a later close would cancel the lock
    // writeThrough takes.
    if (current >= 0) {
        unlockWhole(current);
        ::close(current);
    }
    if (result == WRITE_IN_PLACE)
        return writeThrough(target.data(), inPlaceFlags, data, length);
    return result == REPLACED;
}

bool appendFile(const char* path, const char* data, int length)
{
    if (!path)
        return false;
    // O_APPEND moves to the current end at each write, so appends by several processes on a local
    // file don't overwrite each other.
    return writeThrough(path, O_WRONLY | O_CREAT | O_APPEND, data, length, 0600);
}

void closeFileDescriptor(int& descriptor)
{
    if (descriptor == -1)
        return;
    if (::close(descriptor) != 0)
        throw FileCantCloseException();
    descriptor = -1;
}

void closeFileDescriptorQuietly(int& descriptor)
{
    try {
        closeFileDescriptor(descriptor);
    } catch (const FileCantCloseException&) {
    }
}

String FileSystem::getAbsolutePath(const char* path)
{
    if (!path || !*path)
        return String();
    if (path[0] == '/')
        return String(path);
    // Nothing is simplified: "a/../b" in "/home" gives "/home/a/../b".
    String absolute = getCurrentDirectory();
    absolute.append('/');
    absolute.append(path);
    return absolute;
}

String FileSystem::getCurrentDirectory()
{
    char buffer[MAX_PATH_TEXT];
    if (!getcwd(buffer, sizeof buffer))
        return String();
    return String(buffer);
}

String FileSystem::getCanonicalPath(const char* path)
{
    String absolute = getAbsolutePath(path);
    if (absolute.length() >= MAX_PATH_TEXT)
        return String("null");
    char real[PATH_MAX];
    if (realpath(absolute.c_str(), real))
        return normalizePath(real);
    // These errors mean that a part is missing, closed to us or not a directory, which a shorter
    // prefix may avoid. Others, such as a loop of links, give "null".
    if (errno != ENOENT && errno != EACCES && errno != ENOTDIR)
        return String("null");

    // The longest prefix that exists is resolved; the rest is kept as text.
    for (int cut = absolute.lastIndexOf("/"); cut >= 0;) {
        String prefix = absolute.left(cut);
        // With only "/data" present, "/data/new/../x" fails at "/data/new/.." and "/data/new",
        // then resolves "/data". The kept tail "/new/../x" is added and normalised to "/data/x".
        if (!prefix.isEmpty() && realpath(prefix.data(), real)) {
            String result(real);
            // The tail begins with its slash, which is skipped when the prefix resolved to the
            // root, to avoid "//".
            result.append(absolute.data() + cut + (result.endsWith("/") ? 1 : 0));
            if (result.length() >= MAX_PATH_TEXT)
                return String("null");
            return normalizePath(result.data());
        }
        if (!prefix.isEmpty() && errno != ENOENT && errno != EACCES && errno != ENOTDIR)
            return String("null");
        do
            --cut;
        while (cut >= 0 && absolute[cut] != '/');
    }
    return normalizePath(absolute.data());
}

// Since links are not consulted, "link/.." becomes the directory holding the link, which may
// differ from what the system would reach. getCanonicalPath therefore resolves the existing part
// first.
String FileSystem::normalizePath(const char* path)
{
    String text(path);
    Array<String> parts;
    text.split('/', parts);
    int components = 0;
    bool dotted = false;
    for (int i = 0; i < parts.size(); ++i) {
        if (!parts[i].isEmpty())
            ++components;
        if (parts[i] == "." || parts[i] == "..")
            dotted = true;
    }
    // Text without dot parts, or with a single component, comes back untouched, doubled slashes
    // included; a rewritten path loses them.
    if (!dotted || components < 2)
        return text;

    Array<String> kept;
    kept.reserve(parts.size());
    for (int i = 0; i < parts.size(); ++i) {
        const String& part = parts[i];
        if (part.isEmpty() || part == ".")
            continue;
        // A ".." with nothing to cancel is kept, and a kept one is never cancelled by the next.
        // "a/./b/../../../c" keeps a and b, drops both, then keeps ".." and c: "../c".
        if (part == ".." && kept.size() > 0 && kept[kept.size() - 1] != "..")
            kept.setSize(kept.size() - 1);
        else
            kept.add(part);
    }
    String result;
    result.join("/", kept);
    if (text.startsWith("/"))
        return "/" + result;
    return result;
}

int FileSystem::getFileType(const char* path)
{
    struct stat status;
    if (!statPath(path, status))
        return 0;
    return EXISTS | (S_ISREG(status.st_mode) ? REGULAR_FILE : 0) | (S_ISDIR(status.st_mode) ? DIRECTORY : 0);
}

bool FileSystem::canAccess(const char* path, bool write)
{
    String absolute = getAbsolutePath(path);
    // access checks the real user and group, not the effective ones.
    return !absolute.isEmpty() && access(absolute.data(), write ? W_OK : R_OK) == 0;
}

int64_t FileSystem::getFileSize(const char* path)
{
    if (!path)
        return -1;
    struct stat status;
    return statPath(path, status) ? (int64_t)status.st_size : 0;
}

int32_t FileSystem::getLastModified(const char* path)
{
    struct stat status;
    return statPath(path, status) ? (int32_t)status.st_mtime : 0;
}

bool FileSystem::setLastModified(const char* path, int32_t seconds)
{
    struct stat status;
    if (!statPath(path, status))
        return false;
    struct timespec times[2];
    // utimensat sets both times, so the access time just read is passed back to keep it.
    times[0] = status.st_atim;
    times[1].tv_sec = seconds;
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, getAbsolutePath(path).data(), times, 0) == 0;
}

bool FileSystem::setReadOnly(const char* path)
{
    struct stat status;
    if (!statPath(path, status))
        return false;
    // 07777 drops the file type bits; a mode of 0644 becomes 0444 and 0755 becomes 0555.
    return chmod(getAbsolutePath(path).data(), (status.st_mode & 07777) & ~(mode_t)0222) == 0;
}

int FileSystem::createNewFile(const char* path)
{
    String absolute = getAbsolutePath(path);
    if (absolute.isEmpty())
        return -1;
    // O_EXCL makes the existence test and the creation one step, so of two callers racing for a
    // name only one succeeds.
    int descriptor = ::open(absolute.data(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return errno == EEXIST ? -2 : -1;
    ::close(descriptor);
    return descriptor;
}

bool FileSystem::remove(const char* path)
{
    String absolute = getAbsolutePath(path);
    return !absolute.isEmpty() && ::remove(absolute.data()) == 0;
}

bool FileSystem::rename(const char* from, const char* to)
{
    String source = getAbsolutePath(from);
    String target = getAbsolutePath(to);
    // An existing file at the target is replaced; the call fails when the two paths lie on
    // different file systems.
    return !source.isEmpty() && !target.isEmpty() && ::rename(source.data(), target.data()) == 0;
}

bool FileSystem::mkdirs(const char* path)
{
    String absolute = getAbsolutePath(path);
    // With the slash left on, "/a/b/" would have "/a/b" as its parent; that call would create it
    // and the last mkdir would then fail on an existing directory.
    if (absolute.length() > 1 && absolute.endsWith("/"))
        absolute.setLength(absolute.length() - 1);
    if (absolute.isEmpty())
        return false;
    if (mkdir(absolute.data(), 0777) == 0)
        return true;
    int slash = absolute.lastIndexOf("/");
    if (slash <= 0)
        return false;
    // An existing parent also gives false, and rightly ends the attempt: the mkdir above then
    // failed for a reason other than a missing parent.
    if (!mkdirs(absolute.left(slash).data()))
        return false;
    return mkdir(absolute.data(), 0777) == 0;
}

void FileSystem::listDirectory(const char* path, Array<String>& names)
{
    names.setSize(0);
    DirectoryIterator directory;
    directory.open(path);
    // A failed open needs no test, because next returns false when nothing is open.
    while (directory.next()) {
        names.reserveForAppend(1);
        names.add(directory.getName());
    }
}

int FileSystem::removeRecursively(const char* path)
{
    String absolute = getAbsolutePath(path);
    if (absolute.isEmpty())
        return 0;
    // A trailing slash makes the system follow a link in spite of O_NOFOLLOW, so it has to go; the
    // root keeps its own.
    while (absolute.length() > 1 && absolute.endsWith("/"))
        absolute.setLength(absolute.length() - 1);
    int count = 0;
    // The top is not followed either: a link given here is removed as a link.
    int directory = ::open(absolute.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Files and links fail to open as a directory and go straight to the plain remove.
    if (directory >= 0)
        count = removeEntries(directory);
    ::remove(absolute.data());
    return count + 1;
}

int64_t FileSystem::getLength(int descriptor)
{
    lockWhole(descriptor, F_RDLCK);
    // The position belongs to the open file and is shared with duplicated descriptors, so it is
    // moved to the end and put back. A pipe cannot seek and gives -1.
    off_t position = lseek(descriptor, 0, SEEK_CUR);
    off_t end = position < 0 ? -1 : lseek(descriptor, 0, SEEK_END);
    if (end >= 0)
        lseek(descriptor, position, SEEK_SET);
    unlockWhole(descriptor);
    return end;
}

int FileSystem::isAtEnd(int descriptor)
{
    off_t position = lseek(descriptor, 0, SEEK_CUR);
    if (position < 0)
        return -1;
    off_t end = lseek(descriptor, 0, SEEK_END);
    if (end < 0 || lseek(descriptor, position, SEEK_SET) < 0)
        return -1;
    // A position may lie beyond the end after a seek or a truncation, hence not a test for
    // equality.
    return position >= end ? 1 : 0;
}

int64_t FileSystem::available(int descriptor)
{
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return 0;
    // These have no length to measure, so the system is asked how many bytes can be read now.
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
        int waiting = 0;
        return ioctl(descriptor, FIONREAD, &waiting) == 0 ? waiting : 0;
    }
    off_t position = lseek(descriptor, 0, SEEK_CUR);
    int64_t length = getLength(descriptor);
    // At position 30 of a 100-byte file this gives 70; a descriptor that cannot seek gives 0.
    return position < 0 || length < 0 ? 0 : length - position;
}

void FileSystem::truncate(int descriptor, int64_t length)
{
    // A length beyond the end extends the file with zero bytes, and the descriptor's position
    // stays where it was in both cases.
    lockWhole(descriptor, F_WRLCK);
    // Reports nothing: the caller reads the length back when it matters.
    (void)!ftruncate(descriptor, (off_t)length);
    unlockWhole(descriptor);
}
