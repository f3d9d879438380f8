// Encryption of the secrets kept in the client's files (proxy credentials, passwords of stored
// connections and account files): AES-256 in ECB mode with zero padding, Base64 text on disk.
// This hides a value from a casual look; it is obfuscation, not protection: there is no MAC, equal
// blocks give equal cipher text, and the key lies beside the files.
//
// The key is MD5(phrase 1) followed by MD5(phrase 2). The two phrases (28 and 31 printable ASCII
// characters) are never built in: they live in a phrase file of their own (mode 0600, in the data
// directory, apart from the cipher text in config.ini). When the file is missing on first need it
// is generated from the system's random source and written atomically; an existing file is never
// overwritten. An unreadable or malformed file makes every call refuse: the result is empty and
// one line (naming the file, never a phrase) goes to the host's log.
//
// Threads: the GUI thread and the web-service thread both call in; the key is built once under
// std::call_once and only read afterwards; every call uses its own cipher object.
#pragma once

#include <QString>

#include <mutex>

class StoredValueKey {
public:
    static constexpr int PHRASE1_LENGTH = 28;
    static constexpr int PHRASE2_LENGTH = 31;
    static const char PHRASE_FILE_NAME[];

    explicit StoredValueKey(const QString& phraseFile);
    StoredValueKey(const StoredValueKey&) = delete;
    StoredValueKey& operator=(const StoredValueKey&) = delete;

    // Builds the key on the first call; false when the phrases cannot be had.
    bool ready();
    // The stored form; empty for an empty value or when the key is not ready.
    QString encrypt(const QString& value);
    // The value; empty for an empty text, a text that is not whole 16-byte blocks, or no key.
    QString decrypt(const QString& text);

    QString phraseFile() const { return m_phraseFile; }

    // The program's key, on the phrase file named by setGlobalPhraseFile (the data directory's
    // PHRASE_FILE_NAME when none was named before the first use).
    static StoredValueKey& global();
    // Only before the first use of global(); later calls change nothing.
    static void setGlobalPhraseFile(const QString& path);

private:
    void build();

    const QString m_phraseFile;
    std::once_flag m_once;
    bool m_ready;
    char m_key[32];
};

// The program's stored values, through StoredValueKey::global().
void initSettingsKey();
QString encryptSetting(const QString& value);
QString decryptSetting(const QString& text);
