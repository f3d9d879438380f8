// connections.ini from disk: the input as the file, loaded into the list, the first entry put in
// front again as the controller does after a working connection (or the list cleared when it is
// empty), saved, and loaded into a second list. Credentials are stored or not by the input's hash.
// Checked: the file saved after a load loads back as the entries the save kept (every entry but
// those whose host or domain holds ';' or a line break, credentials empty when not stored); the
// saved file is private and no temporary file is left.
#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "FuzzPhrases.h"
#include "FuzzSource.h"

#include "config/ConnectionConfigurationList.h"
#include "session/ProxyInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

QString s_folder;

bool lineSafe(const String& text)
{
    return text.indexOfAny(";\r\n") < 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_folder = fuzzFolderWithFixedPhrases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = QDir(s_folder).filePath(QStringLiteral("connections.ini")).toStdString();
    fuzzWriteFile(path, (const char*)data, size);
    const bool storeCredentials = (FuzzRandom(data, size).next() & 1) != 0;

    ConnectionConfigurationList list;
    list.setFilePath(path.c_str());
    list.setStoreCredentials(storeCredentials);
    list.load();
    FUZZ_CHECK(!list.isChanged());
    if (list.hasEntries()) {
        const ProxyInfo first = *list.at(0);
        list.add(&first);
        FUZZ_CHECK(list.indexOf(&first) == 0);
    } else {
        list.clear();
    }
    FUZZ_CHECK(list.isChanged());

    std::vector<ProxyInfo> kept;
    for (int i = 0; i < list.count(); ++i) {
        ProxyInfo entry = *list.at(i);
        if (!lineSafe(entry.host) || !lineSafe(entry.domain))
            continue;
        if (!storeCredentials) {
            entry.user = String();
            entry.password = String();
        }
        kept.push_back(entry);
    }
    list.save();
    FUZZ_CHECK(!list.isChanged());
    FUZZ_CHECK(!QFile::exists(QString::fromStdString(path + ".tmp")));
    struct stat info;
    FUZZ_CHECK(::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) == 0);

    ConnectionConfigurationList again;
    again.setFilePath(path.c_str());
    again.load();
    FUZZ_CHECK(again.count() == (int)kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        FUZZ_CHECK(*again.at((int)i) == kept[i]);
    return 0;
}
