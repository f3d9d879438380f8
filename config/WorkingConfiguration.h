// The working connection configuration as the controller keeps it: first entry of the stored
// list and the LAST_CONFIG_SETTINGS values. The controller calls these on whichever thread a
// connection worked (GUI or web-service thread); the list and the store lock themselves.
#pragma once

#include "session/ProxyInfo.h"

class ConfigurationManager;
class ConnectionConfigurationList;

// Dlv::saveProxySettings with a configuration: nothing when it already stands first; else it
// goes to the front of the list, the list is saved (user names and passwords empty unless
// SAVE_ACCOUNT_INFO is set) and the LAST_CONFIG_SETTINGS values are written, credentials
// encrypted, or empty without SAVE_ACCOUNT_INFO.
void saveProxySettings(ConfigurationManager& store, ConnectionConfigurationList& list, const ProxyInfo& configuration);

// The LAST_CONFIG_SETTINGS values, credentials decrypted; defaultType where no type is stored.
ProxyInfo lastConfigSettings(const ConfigurationManager& store, int defaultType);
