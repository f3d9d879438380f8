/*
 * Turns secret settings into encrypted Base64 text and back, under a key derived from two phrases
 * kept in a file. Encryption and decryption both go through ready(), whose first call runs
 * build(): it reads the phrase file, creates it if missing and reads it again, then hashes the
 * phrases into the key. The free functions at the end forward to one process-wide instance, whose
 * path can be chosen only until global() creates it. An instance whose build failed stays unready
 * and keeps giving empty results.
 */
#include "StoredValues.h"

#include "DataDirectory.h"
#include "IConfigHost.h"

#include "base/AES.h"
#include "base/Base64.h"
#include "base/MD5.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

const char StoredValueKey::PHRASE_FILE_NAME[] = "phrases.ini";

namespace {

const char NAME1[] = "StoredValuePhrase1";
const char NAME2[] = "StoredValuePhrase2";
// Printable ASCII without the blank: letters, digits and punctuation.
const char FIRST_PRINTABLE = '!';
const char LAST_PRINTABLE = '~';
const int PRINTABLE_COUNT = LAST_PRINTABLE - FIRST_PRINTABLE + 1;

// getrandom may deliver fewer bytes than asked, so the loop advances by what came and retries
// after a signal. On false the buffer may be partly filled.
bool randomBytes(unsigned char* out, size_t n)
{
    while (n > 0) {
        ssize_t got = getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out += got;
        n -= (size_t)got;
    }
    return true;
}

bool randomPhrase(int length, std::string& out)
{
    out.clear();
    // Rejection keeps every character equally likely: 94 does not divide 256.
    const int limit = 256 - 256 % PRINTABLE_COUNT;
    // limit is 256 - 68 = 188, twice 94: byte 187 gives '!' + 93 = '~', while 188 to 255 are
    // dropped. Dropped bytes are why one draw of 64 is not assumed to be enough.
    while ((int)out.size() < length) {
        unsigned char b[64];
        if (!randomBytes(b, sizeof b))
            return false;
        for (unsigned char c : b) {
            if (c < limit && (int)out.size() < length)
                out += (char)(FIRST_PRINTABLE + c % PRINTABLE_COUNT);
        }
    }
    return true;
}

// Demands the exact length, so a blank left at the end of a line by an editor already makes the
// file malformed.
bool isPhrase(const std::string& text, int length)
{
    if ((int)text.size() != length)
        return false;
    for (char c : text) {
        if (c < FIRST_PRINTABLE || c > LAST_PRINTABLE)
            return false;
    }
    return true;
}

// Missing is kept apart from the other failures because it alone lets build() create a file.
enum class ReadResult { Ok, Missing, Unreadable, Malformed };

ReadResult readPhrases(const std::string& path, std::string& p1, std::string& p2)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    std::string content;
    char buffer[512];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return ReadResult::Unreadable;
        }
        if (n == 0)
            break;
        content.append(buffer, (size_t)n);
        // Bounds the memory an oversized file can take. The test follows the append, so with full
        // 512-byte reads the loop ends at 4608 bytes, and what was read is still parsed.
        if (content.size() > 4096)
            break;
    }
    close(fd);
    bool have1 = false, have2 = false;
    size_t from = 0;
    while (from < content.size()) {
        size_t end = content.find('\n', from);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(from, end - from);
        from = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Splits at the first '=' only, since a phrase may itself contain that character.
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = line.substr(0, eq);
        // The first line with a given name wins; later duplicates and unknown names are ignored.
        if (name == NAME1 && !have1) {
            p1 = line.substr(eq + 1);
            have1 = true;
        } else if (name == NAME2 && !have2) {
            p2 = line.substr(eq + 1);
            have2 = true;
        }
    }
    if (!have1 || !have2 || !isPhrase(p1, StoredValueKey::PHRASE1_LENGTH) ||
        !isPhrase(p2, StoredValueKey::PHRASE2_LENGTH))
        return ReadResult::Malformed;
    return ReadResult::Ok;
}

// Writes a new phrase file beside the final name and links it into place, so a reader sees
// either no file or a complete one, and a file that appeared meanwhile is kept.
bool createPhrases(const std::string& path)
{
    std::string p1, p2;
    if (!randomPhrase(StoredValueKey::PHRASE1_LENGTH, p1) || !randomPhrase(StoredValueKey::PHRASE2_LENGTH, p2))
        return false;
    std::string content = std::string(NAME1) + "=" + p1 + "\n" + NAME2 + "=" + p2 + "\n";
    std::string temp = path + ".XXXXXX";
    // mkstemp writes the chosen name into temp itself, so link and unlink below address the real
    // file.
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    // A short write counts as failure, and the data is synced before the file gets its final name.
    bool ok = fchmod(fd, 0600) == 0 && write(fd, content.data(), content.size()) == (ssize_t)content.size() &&
              fsync(fd) == 0;
    // close stands first so that the descriptor is released even when an earlier step failed.
    ok = close(fd) == 0 && ok;
    std::memset(&content[0], 0, content.size());
    // EEXIST is a success: another process was first, and build() then reads that file's phrases
    // instead of these.
    if (ok && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
        ok = false;
    // After a successful link the file lives on under its final name; otherwise this removes the
    // failed attempt.
    unlink(temp.c_str());
    return ok;
}

std::mutex s_globalLock;
QString s_globalPhraseFile;
StoredValueKey* s_global = nullptr;

} // namespace

StoredValueKey::StoredValueKey(const QString& phraseFile) : m_phraseFile(phraseFile), m_ready(false), m_key{} {}

bool StoredValueKey::ready()
{
    // Threads arriving during the first build wait here until it has finished. A build that
    // returned without a key is not repeated.
    std::call_once(m_once, [this] { build(); });
    return m_ready;
}

void StoredValueKey::build()
{
    const std::string path = m_phraseFile.toStdString();
    std::string p1, p2;
    // global() passes an empty path when no data directory was found; treating it as unreadable
    // keeps createPhrases from running.
    ReadResult r = path.empty() ? ReadResult::Unreadable : readPhrases(path, p1, p2);
    if (r == ReadResult::Missing) {
        if (!createPhrases(path)) {
            IConfigHost::instance().log("StoredValues: cannot create the phrase file " + m_phraseFile +
                                        "; stored values are refused");
            return;
        }
        r = readPhrases(path, p1, p2);
    }
    if (r != ReadResult::Ok) {
        IConfigHost::instance().log("StoredValues: the phrase file " + m_phraseFile +
                                    (r == ReadResult::Malformed ? " is malformed" : " cannot be read") +
                                    "; stored values are refused");
        return;
    }
    ByteArray digest;
    MD5::digest(p1.c_str(), digest);
    // Each MD5 digest has 16 bytes, so the two fill the 32-byte key exactly.
    std::memcpy(m_key, digest.data(), 16);
    MD5::digest(p2.c_str(), digest);
    std::memcpy(m_key + 16, digest.data(), 16);
    std::memset(&p1[0], 0, p1.size());
    std::memset(&p2[0], 0, p2.size());
    m_ready = true;
}

QString StoredValueKey::encrypt(const QString& value)
{
    if (value.isEmpty() || !ready())
        return QString();
    AES aes;
    aes.makeKey(m_key, nullptr, 32, 16);
    QByteArray bytes = value.toLocal8Bit();
    ByteArray cipher;
    aes.encrypt(bytes.constData(), (int)bytes.size(), cipher);
    String text;
    Base64::encode(cipher, text);
    return QString::fromLatin1(text.c_str(), text.length());
}

QString StoredValueKey::decrypt(const QString& text)
{
    if (text.isEmpty())
        return QString();
    ByteArray cipher;
    Base64::decode(text.toLatin1().constData(), cipher);
    // ready() is asked last, so text of the wrong size is turned away without touching the phrase
    // file.
    if (cipher.size() % 16 != 0 || cipher.size() == 0 || !ready())
        return QString();
    AES aes;
    aes.makeKey(m_key, nullptr, 32, 16);
    ByteArray plain;
    aes.decrypt(cipher.data(), cipher.size(), plain);
    // Strips the zero padding: a 5-byte value was padded with 11 zeros, and n stops at 5. A value
    // filling whole blocks has no zero, so the size check ends the loop.
    int n = 0;
    while (n < plain.size() && plain[n] != 0)
        ++n;
    return QString::fromLocal8Bit(plain.data(), n);
}

StoredValueKey& StoredValueKey::global()
{
    // Held through creation, so two threads cannot each build an instance and setGlobalPhraseFile
    // cannot slip in between.
    std::lock_guard<std::mutex> hold(s_globalLock);
    if (!s_global) {
        QString path = s_globalPhraseFile;
        if (path.isEmpty()) {
            QString dir = DataDirectory::resolve(QCoreApplication::applicationDirPath());
            if (!dir.isEmpty())
                path = QDir(dir).filePath(PHRASE_FILE_NAME);
        }
        // Lives as long as the process: the web-service thread may still use it at exit.
        s_global = new StoredValueKey(path);
    }
    return *s_global;
}

void StoredValueKey::setGlobalPhraseFile(const QString& path)
{
    std::lock_guard<std::mutex> hold(s_globalLock);
    if (!s_global)
        s_globalPhraseFile = path;
}

void initSettingsKey()
{
    // Builds the key, or logs the failure, ahead of the first real use. The result can be dropped
    // because encrypt and decrypt ask ready() again.
    StoredValueKey::global().ready();
}

QString encryptSetting(const QString& value)
{
    return StoredValueKey::global().encrypt(value);
}

QString decryptSetting(const QString& text)
{
    return StoredValueKey::global().decrypt(text);
}
