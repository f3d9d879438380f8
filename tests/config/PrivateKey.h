// Keys the stored values on a phrase file in the test's own directory. ctest runs every test in a
// process of its own, so this comes before any other use of the key; the key is built at once, so
// that a whole-program run keeps the first test's key after its directory has gone.
#pragma once

#include "config/StoredValues.h"
#include "tests/base/TemporaryDirectory.h"

class PrivateKey {
public:
    explicit PrivateKey(const TemporaryDirectory& dir)
    {
        StoredValueKey::setGlobalPhraseFile(QString::fromStdString(dir.path() + "/phrases.ini"));
        initSettingsKey();
    }
};
