// Stored values as they come from disk: the input as the stored text of a setting (decryptSetting,
// under fixed phrases in a temporary folder), as a value to store, and as a phrase file of its own.
// Checked: decryptSetting of encryptSetting gives back any value without a NUL; a phrase file
// either gives a key under which values round-trip or refuses every call with an empty result; an
// existing phrase file is never rewritten.
#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "FuzzPhrases.h"

#include "config/StoredValues.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <string>

namespace {

QString s_folder;

std::string folderFile(const char* name)
{
    return QDir(s_folder).filePath(QString::fromLatin1(name)).toStdString();
}

QString withoutNul(const uint8_t* data, size_t size)
{
    QString value = QString::fromUtf8((const char*)data, (qsizetype)size);
    value.remove(QChar(0));
    return value;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_folder = fuzzFolderWithFixedPhrases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromLatin1((const char*)data, (qsizetype)size);
    decryptSetting(text);

    const QString value = withoutNul(data, size);
    const QString stored = encryptSetting(value);
    FUZZ_CHECK(value.isEmpty() == stored.isEmpty());
    FUZZ_CHECK(decryptSetting(stored) == value);

    const std::string path = folderFile("fuzzed-phrases.ini");
    fuzzWriteFile(path, (const char*)data, size);
    {
        StoredValueKey key(QString::fromStdString(path));
        const bool ready = key.ready();
        const QString own = key.encrypt(value);
        if (ready) {
            FUZZ_CHECK(value.isEmpty() == own.isEmpty());
            FUZZ_CHECK(key.decrypt(own) == value);
        } else {
            FUZZ_CHECK(own.isEmpty());
            FUZZ_CHECK(key.decrypt(stored).isEmpty());
        }
        key.decrypt(text);
    }
    FUZZ_CHECK(fuzzReadFile(path) == std::string((const char*)data, size));
    return 0;
}
