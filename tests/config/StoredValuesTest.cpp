/*
 * Checks the encryption of stored settings, whose key comes from two phrases kept in a file. The
 * openssl program serves as an independent reference for the exact stored text, and further tests
 * cover a phrase file that is generated, malformed or out of reach. The fixture gives each test
 * its own directory and a host that catches log lines, because a failure shows up as an empty
 * result plus a log line. The last test goes through the process-wide key behind encryptSetting()
 * and decryptSetting().
 */
#include "FileChecks.h"
#include "RecordingConfigHost.h"

#include "config/StoredValues.h"

#include "base/Base64.h"

#include "tests/base/TemporaryDirectory.h"
#include "tests/base/TestTools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

// Letters, digits and punctuation, as an installation might choose them.
const std::string PHRASE1 = "Kx7#pQ2!vB9$mZ4&tR6*wY1@hN3%";
// The lengths matter: phrase 1 has 28 characters and phrase 2 has 31. The refusal cases below go
// wrong by a single character.
const std::string PHRASE2 = "s8^Lc5(jF0)gD2-eA7+uH4=oT6?iW9[";

std::string phraseFile(const std::string& p1, const std::string& p2)
{
    return "StoredValuePhrase1=" + p1 + "\nStoredValuePhrase2=" + p2 + "\n";
}

class StoredValueKeyTest : public testing::Test {
protected:
    // Names a file without creating it, for tests that need it absent at first; fixedPhrases() is
    // the one that writes it.
    std::string path(const char* name = "phrases.ini") const { return dir.path() + "/" + name; }
    std::string fixedPhrases()
    {
        return writeBytes(dir.path(), "phrases.ini", phraseFile(PHRASE1, PHRASE2));
    }
    // What openssl makes of the value under the fixed phrases' key.
    std::string opensslStoredForm(const std::string& value)
    {
        // Handed to openssl as files, because on a command line the shell would interpret
        // characters such as $, & and *.
        writeBytes(dir.path(), "p1", PHRASE1);
        writeBytes(dir.path(), "p2", PHRASE2);
        // Fills up with zero bytes to a multiple of 16. A value of 17 bytes gets (16 - 1) % 16 =
        // 15 more and becomes 32; one of 16 bytes gets (16 - 0) % 16 = 0 and stays as it is.
        std::string padded = value + std::string((16 - value.size() % 16) % 16, '\0');
        writeBytes(dir.path(), "plain", padded);
        std::string d = dir.path();
        // The key is the MD5 of phrase 1 followed by that of phrase 2. Each is 32 hex digits, and
        // with the line ends removed they join to 64 digits, the 32 bytes AES-256 needs.
        std::string key = runCommand("cd " + d + " && openssl dgst -md5 -r p1 | cut -c1-32 | tr -d '\\n'; "
                                     "openssl dgst -md5 -r p2 | cut -c1-32 | tr -d '\\n'");
        EXPECT_EQ(64u, key.size());
        // Padding is switched off because the value was filled up above; openssl would otherwise
        // add a block of its own to a value of exactly 16 bytes.
        return runCommand("cd " + d + " && openssl enc -aes-256-ecb -nopad -K " + key +
                          " -in plain | openssl base64 -A");
    }

    RecordingConfigHost host;
    TemporaryDirectory dir;
};

TEST_F(StoredValueKeyTest, matchesOpensslUnderFixedPhrases)
{
    StoredValueKey key(QString::fromStdString(fixedPhrases()));
    struct Case {
        std::string value;
        // Length of the Base64 text, four characters for every three bytes begun: 16 bytes give
        // 24, 32 give 44 and 48 give 64. The value of 36 bytes takes three blocks and so 64
        // characters.
        int storedLength;
    };
    const Case cases[] = {
        {"a", 24},
        {"0123456789abcdef", 24},  // a whole block gets no extra one
        {"0123456789abcdefg", 44}, // one byte more: two blocks
        {"proxy password with blanks & <marks>", 64},
        {"Grüße Zoë ✓", 24},       // UTF-8 bytes: 16 of them
        {"Grüße, Zoë ✓", 44},      // and 17
    };
    for (const Case& c : cases) {
        QString stored = key.encrypt(QString::fromStdString(c.value));
        EXPECT_EQ(c.storedLength, stored.size()) << c.value;
        EXPECT_EQ(opensslStoredForm(c.value), stored.toStdString()) << c.value;
        EXPECT_EQ(QString::fromStdString(c.value), key.decrypt(stored)) << c.value;
    }
    EXPECT_TRUE(host.takeLog().empty());
}

TEST_F(StoredValueKeyTest, emptyAndMalformedTexts)
{
    StoredValueKey key(QString::fromStdString(fixedPhrases()));
    EXPECT_EQ(QString(), key.encrypt(QString()));
    EXPECT_EQ(QString(), key.decrypt(QString()));
    // Valid Base64, but it decodes to 20 bytes, which is no multiple of the 16-byte block, so
    // decrypting gives an empty text.
    String twenty;
    Base64::encode("twenty bytes exactly", twenty);
    EXPECT_EQ(QString(), key.decrypt(QString(twenty.c_str())));
    EXPECT_EQ(QString(), key.decrypt("===="));
    // Under other phrases the text is unreadable but never crashes or returns the value.
    QString stored = key.encrypt("secret");
    // The phrases are cut and extended to the required 28 and 31 characters, so the file is
    // accepted and the result differs because of the key, not because of a refusal.
    std::string other = writeBytes(dir.path(), "other.ini", phraseFile(PHRASE2.substr(0, 28), PHRASE1 + "xyz"));
    StoredValueKey otherKey(QString::fromStdString(other));
    EXPECT_NE(QString("secret"), otherKey.decrypt(stored));
}

TEST_F(StoredValueKeyTest, generatesAPrivatePhraseFileOnFirstNeedAndKeepsIt)
{
    QString stored;
    {
        StoredValueKey key(QString::fromStdString(path()));
        // Constructing the key does not touch the disk; the first encrypt() below creates the
        // file.
        EXPECT_FALSE(std::ifstream(path()).good()) << "nothing is written before the first need";
        stored = key.encrypt("proxy-user");
        ASSERT_FALSE(stored.isEmpty());
    }
    EXPECT_EQ(0600u, modeOf(path()));
    std::string content = readAll(path());
    std::istringstream lines(content);
    std::string line1, line2;
    std::getline(lines, line1);
    std::getline(lines, line2);
    ASSERT_EQ(0u, line1.rfind("StoredValuePhrase1=", 0));
    ASSERT_EQ(0u, line2.rfind("StoredValuePhrase2=", 0));
    // 19 is the length of "StoredValuePhrase1=", so what remains is the bare phrase.
    std::string p1 = line1.substr(19), p2 = line2.substr(19);
    EXPECT_EQ(28u, p1.size());
    EXPECT_EQ(31u, p2.size());
    // Printable ASCII without the blank, the same rule by which the refusal test rejects a blank
    // or a control byte.
    for (char c : p1 + p2)
        EXPECT_TRUE(c >= '!' && c <= '~') << (int)c;
    EXPECT_NE(p1.substr(0, 28), p2.substr(0, 28));
    // Another process (a new key) reads the same file, and it is never rewritten.
    StoredValueKey again(QString::fromStdString(path()));
    EXPECT_EQ(QString("proxy-user"), again.decrypt(stored));
    // The same value gives the same stored text again, so encryption has no random part and
    // depends on phrases and value alone.
    EXPECT_EQ(stored, again.encrypt("proxy-user"));
    EXPECT_EQ(content, readAll(path()));
    // No leftovers of the atomic write.
    EXPECT_EQ("phrases.ini\n", runCommand("ls -A " + dir.path()));
    // The phrases never reach the log.
    for (const std::string& line : host.takeLog())
        EXPECT_EQ(std::string::npos, line.find(p1));
}

TEST_F(StoredValueKeyTest, refusesWhenThePhrasesCannotBeHad)
{
    struct Case {
        const char* what;
        std::string content; // written as the phrase file unless empty
        std::string file;    // other path when not empty
    };
    const Case cases[] = {
        {"phrase 1 too short", phraseFile(PHRASE1.substr(1), PHRASE2), ""},
        {"phrase 2 too long", phraseFile(PHRASE1, PHRASE2 + "x"), ""},
        {"a blank inside", phraseFile(PHRASE1.substr(0, 27) + " ", PHRASE2), ""},
        {"a control byte", phraseFile(PHRASE1, PHRASE2.substr(0, 30) + "\x01"), ""},
        {"phrase 2 missing", "StoredValuePhrase1=" + PHRASE1 + "\n", ""},
        {"names in other case", "storedvaluephrase1=" + PHRASE1 + "\nstoredvaluephrase2=" + PHRASE2 + "\n", ""},
        {"not readable: a directory", "", "dir"},
        {"cannot be created", "", "/proc/orvane-phrases.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory d;
        // Takes one of three forms: a written phrase file, a directory in its place, or a path
        // under /proc where no file can be created.
        std::string file = d.path() + "/phrases.ini";
        if (c.file == "dir")
            mkdir(file.c_str(), 0700);
        else if (!c.file.empty())
            file = c.file;
        else
            writeBytes(d.path(), "phrases.ini", c.content);
        std::string before = readAll(file);
        StoredValueKey key(QString::fromStdString(file));
        EXPECT_EQ(QString(), key.encrypt("secret value"));
        EXPECT_EQ(QString(), key.decrypt("AAAAAAAAAAAAAAAAAAAAAA=="));
        EXPECT_EQ(QString(), key.encrypt("another"));
        std::vector<std::string> log = host.takeLog();
        // Three calls failed but one line was logged: a key object reports the trouble once and
        // then goes on returning empty texts. The line names the file and must hold neither phrase
        // nor value.
        ASSERT_EQ(1u, log.size());
        EXPECT_NE(std::string::npos, log[0].find(file)) << log[0];
        EXPECT_EQ(std::string::npos, log[0].find(PHRASE1.substr(0, 10))) << log[0];
        EXPECT_EQ(std::string::npos, log[0].find("secret")) << log[0];
        EXPECT_EQ(before, readAll(file)) << "never overwritten";
    }
}

// Two threads make the first call at once: one builds, both see the whole key.
TEST_F(StoredValueKeyTest, firstUseFromTwoThreadsBuildsOneKey)
{
    // No phrase file exists yet, so the threads also compete for generating it. If each made its
    // own phrases, the two stored texts would differ.
    StoredValueKey key(QString::fromStdString(path()));
    QString a, b;
    std::thread first([&] { a = key.encrypt("same value"); });
    std::thread second([&] { b = key.encrypt("same value"); });
    // Both joins must come before a and b are read, since the threads write them without a lock.
    first.join();
    second.join();
    EXPECT_FALSE(a.isEmpty());
    EXPECT_EQ(a, b);
    EXPECT_EQ(QString("same value"), key.decrypt(a));
    EXPECT_TRUE(host.takeLog().empty());
}

TEST(StoredValues, theProgramKeyUsesTheNamedPhraseFile)
{
    RecordingConfigHost host;
    TemporaryDirectory dir;
    std::string file = writeBytes(dir.path(), "phrases.ini", phraseFile(PHRASE1, PHRASE2));
    // Has to come before the first use of the program key, which keeps the file named by then.
    StoredValueKey::setGlobalPhraseFile(QString::fromStdString(file));
    initSettingsKey();
    // A separate key object on the same file, to show that the program key was built from these
    // phrases.
    StoredValueKey reference(QString::fromStdString(file));
    QString stored = encryptSetting("user@proxy");
    EXPECT_EQ(reference.encrypt("user@proxy"), stored);
    EXPECT_EQ(QString("user@proxy"), decryptSetting(stored));
    // Named once for the process; a later name changes nothing.
    StoredValueKey::setGlobalPhraseFile("/nonexistent/phrases.ini");
    // The file named last does not exist, so reading it anew could not give this same text.
    EXPECT_EQ(stored, encryptSetting("user@proxy"));
}

} // namespace
