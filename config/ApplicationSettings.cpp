/*
 * Refreshes the cached values from the settings store in one pass; the fallbacks for missing keys
 * equal the member initialisers, so an empty store gives the same values as a new object.
 */
#include "ApplicationSettings.h"

#include "ConfigurationManager.h"
#include "SettingsKeys.h"

using namespace SettingsKeys;

void ApplicationSettings::reload(const ConfigurationManager& store)
{
    m_disableAeroEffect = store.readBool(DISABLE_AERO_EFFECT, true);
    m_panelAlwaysOnTop = store.readBool(PANEL_ALWAYS_ONTOP, true);
    m_createConnLog = store.readBool(CREATE_CONN_LOG, false);
    m_presenterScale = store.readInt(PRESENTER_SCALE, 100);
    m_welcomeScreenImageFile = store.readString(WELCOME_SCREEN_IMAGE_FILE, QString());
    m_welcomeScreenTimeToShow = store.readInt(WELCOME_SCREEN_TIME_TO_SHOW, 0);
}
