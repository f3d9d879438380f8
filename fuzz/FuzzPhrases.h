// A temporary folder for the whole run, holding fixed phrases for the stored-value key, so that
// seeds written under them decrypt in every run. Call it once from LLVMFuzzerInitialize.
#pragma once

#include "FuzzFiles.h"
#include "FuzzFolder.h"

#include "config/StoredValues.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

inline QString fuzzFolderWithFixedPhrases()
{
    static const std::unique_ptr<QTemporaryDir> folder = fuzzTemporaryFolder();
    const char phrases[] = "StoredValuePhrase1=Kx7#pQ2!vB9$mZ4&tR6*wY1@hN3%\n"
                           "StoredValuePhrase2=s8^Lc5(jF0)gD2-eA7+uH4=oT6?iW9[\n";
    const QString path = QDir(folder->path()).filePath(QStringLiteral("phrases.ini"));
    fuzzWriteFile(path.toStdString(), phrases, sizeof phrases - 1);
    StoredValueKey::setGlobalPhraseFile(path);
    initSettingsKey();
    return folder->path();
}
