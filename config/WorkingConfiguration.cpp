/*
 * Records the proxy configuration that worked and reads it back. Saving updates both the list and
 * the single LAST_CONFIG_SETTINGS values, while reading uses only the latter. Credentials are
 * encrypted on the way in and decrypted on the way out.
 */
#include "WorkingConfiguration.h"

#include "ConfigurationManager.h"
#include "ConnectionConfigurationList.h"
#include "SettingsKeys.h"
#include "StoredValues.h"

#include "base/String.h"

using namespace SettingsKeys;

void saveProxySettings(ConfigurationManager& store, ConnectionConfigurationList& list, const ProxyInfo& configuration)
{
    // Already at the front means nothing to record, which spares the file writes.
    if (list.indexOf(&configuration) == 0)
        return;
    bool keep = store.saveAccountInfo();
    // Must come before save(), so that the list is written under the current choice.
    list.setStoreCredentials(keep);
    list.add(&configuration);
    list.save();
    auto secret = [keep](const String& value) {
        // Writing an empty string, rather than skipping the write, also clears credentials stored
        // earlier.
        return keep ? encryptSetting(QString::fromLocal8Bit(value.c_str())) : QString();
    };
    store.writeInt(WEB_PROXY_TYPE, configuration.type, LAST_CONFIG_SETTINGS);
    store.writeString(WEB_PROXY_HOST, QString::fromLocal8Bit(configuration.host.c_str()), LAST_CONFIG_SETTINGS);
    store.writeInt(WEB_PROXY_PORT, configuration.port, LAST_CONFIG_SETTINGS);
    store.writeString(WEB_PROXY_USERNAME, secret(configuration.user), LAST_CONFIG_SETTINGS);
    store.writeString(WEB_PROXY_PASSWORD, secret(configuration.password), LAST_CONFIG_SETTINGS);
    store.writeString(WEB_PROXY_DOMAIN, secret(configuration.domain), LAST_CONFIG_SETTINGS);
}

ProxyInfo lastConfigSettings(const ConfigurationManager& store, int defaultType)
{
    // An absent or undecipherable credential comes back as an empty string.
    auto plain = [&store](const QString& key) {
        return toCString(decryptSetting(store.readString(key, QString(), LAST_CONFIG_SETTINGS)));
    };
    String host = toCString(store.readString(WEB_PROXY_HOST, QString(), LAST_CONFIG_SETTINGS));
    ProxyInfo configuration;
    configuration.set(store.readInt(WEB_PROXY_TYPE, defaultType, LAST_CONFIG_SETTINGS), host.c_str(),
                      store.readInt(WEB_PROXY_PORT, 0, LAST_CONFIG_SETTINGS), plain(WEB_PROXY_USERNAME).c_str(),
                      plain(WEB_PROXY_PASSWORD).c_str(), plain(WEB_PROXY_DOMAIN).c_str());
    return configuration;
}
