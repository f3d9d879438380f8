// config.ini as the settings store reads it from the data directory (a temporary folder), with
// every reader of the store and the stored proxy password through decryptSetting.
// Checked: a file the store cannot parse, or one holding stored objects, is kept aside byte for
// byte; a written value reads back in a new store, and once the store has rewritten the file, a
// further write keeps every other value.
#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "FuzzFolder.h"

#include "config/ConfigurationManager.h"
#include "config/SettingsKeys.h"
#include "config/StoredValues.h"

#include "base/IniText.h"
#include "tests/base/StoredObjects.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <string>

using namespace SettingsKeys;

namespace {

std::unique_ptr<QTemporaryDir> s_folder;

QString folder()
{
    return s_folder->path();
}

std::string filePath(const QString& name)
{
    return QDir(folder()).filePath(name).toStdString();
}

// Everything the store hands its callers but the pause text, which the harness writes.
QStringList readAll(ConfigurationManager& store)
{
    QStringList seen;
    for (const QString& key : {LANGUAGE, CREATE_CONN_LOG, SAVED_REC_LOCATION, PRESENTER_SCALE, TCP_HTTP_URL,
                               PREFERRED_SESSION_KEY, SESSION_PASSWORD, RECORDER_FOLDER, WELCOME_SCREEN_TIME_TO_SHOW,
                               URL_WELCOME_SCREEN}) {
        seen << store.readString(key, QStringLiteral("-"));
        seen << QString::number(store.readInt(key, -7)) << QString::number(store.readBool(key, true));
    }
    for (const QString& key : {WEB_PROXY_TYPE, WEB_PROXY_HOST, WEB_PROXY_PORT, WEB_PROXY_USERNAME, WEB_PROXY_DOMAIN,
                               TIME, KEY, PASSWORD, SCREEN_NAME})
        seen << store.readString(key, QStringLiteral("-"), LAST_CONFIG_SETTINGS);
    seen << decryptSetting(store.readString(WEB_PROXY_PASSWORD, QString(), LAST_CONFIG_SETTINGS));
    seen << QString::number(store.saveAccountInfo()) << store.accountUsername()
         << store.accountPassword() << store.accountDisplayName() << store.schedulerRemindEmail()
         << store.whiteboardFolder() << QString::number(store.readBalloonFlag(SHOW_START_SESSION, true))
         << store.webDbAddress() << store.webDbMirrorAddress() << QString::number(store.selectedProfileId())
         << QString::number(store.defaultProfileId());
    store.loadUserDefaults();
    seen << store.recorderFolder();
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_folder = fuzzTemporaryFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const QString& name : QDir(folder()).entryList({QStringLiteral("config.ini*")}, QDir::Files))
        QFile::remove(QDir(folder()).filePath(name));
    const std::string input((const char*)data, size);
    fuzzWriteFile(filePath(QStringLiteral("config.ini")), input.data(), input.size());
    // The store refuses a file Qt would decode stored objects from; whatever it lets through, Qt
    // must read as text.
    if (!iniTextStoresObjects(QByteArray(input.data(), (qsizetype)input.size()))) {
        QSettings direct(QString::fromStdString(filePath(QStringLiteral("config.ini"))), QSettings::IniFormat);
        for (const QString& key : direct.allKeys())
            FUZZ_CHECK(!decodedAnObject(direct.value(key)));
    }

    const QString pause = QStringLiteral("Pause \u00e4 ; = [x] \"q\"");
    {
        ConfigurationManager store(folder());
        const std::string aside = filePath(QStringLiteral("config.ini.unreadable"));
        if (QFile::exists(QString::fromStdString(aside)))
            FUZZ_CHECK(fuzzReadFile(aside) == input);
        readAll(store);
        store.setPauseText(pause);
    }
    // The first rewrite may settle a key the input names twice (in [General] with a backslash
    // and in its own section) on the other spelling's value; from then on nothing moves.
    QStringList before;
    {
        ConfigurationManager store(folder());
        FUZZ_CHECK(store.pauseText() == pause);
        before = readAll(store);
        store.setPauseText(QStringLiteral("x"));
    }
    ConfigurationManager again(folder());
    FUZZ_CHECK(again.pauseText() == QStringLiteral("x"));
    FUZZ_CHECK(readAll(again) == before);
    return 0;
}
