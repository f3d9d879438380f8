// The group and key names of config.ini, each spelled once, and the participant colours.
// Read-only after static initialisation; any thread.
#pragma once

#include <QColor>
#include <QString>

namespace SettingsKeys {

// Groups.
inline const QString APPLICATION_SETTINGS = QStringLiteral("APPLICATION_SETTINGS");
// saveProxySettings writes the WEB_PROXY_* values under this name and lastConfigSettings reads
// them back under it. Changing the text would leave values already stored out of reach.
inline const QString LAST_CONFIG_SETTINGS = QStringLiteral("LAST_CONFIG_SETTINGS");
// AUTO_CREATE_SESSION and AUTO_JOIN_SESSION share the key names TIME, KEY, PASSWORD and
// SCREEN_NAME, so the group alone tells their values apart.
inline const QString AUTO_CREATE_SESSION = QStringLiteral("AUTO_CREATE_SESSION");
inline const QString AUTO_JOIN_SESSION = QStringLiteral("AUTO_JOIN_SESSION");
inline const QString ACCOUNT_INFORMATION = QStringLiteral("ACCOUNT_INFORMATION");
// The text is lower case, unlike the other group names. What goes into the file is the text and
// not the constant's name, so tidying the spelling would address a different entry.
inline const QString PROFILES = QStringLiteral("profiles");
inline const QString SCHEDULER_SETTINGS = QStringLiteral("SCHEDULER_SETTINGS");
inline const QString WHITEBOARD_SETTINGS = QStringLiteral("WHITEBOARD_SETTINGS");
inline const QString BALLOON_TOOLTIPS = QStringLiteral("BALLOON_TOOLTIPS");

// APPLICATION_SETTINGS.
inline const QString DISABLE_AERO_EFFECT = QStringLiteral("DISABLE_AERO_EFFECT");
inline const QString LANGUAGE = QStringLiteral("LANGUAGE");
inline const QString PANEL_ALWAYS_ONTOP = QStringLiteral("PANEL_ALWAYS_ONTOP");
inline const QString SHOW_HELP_BALLOONS = QStringLiteral("SHOW_HELP_BALLOONS");
inline const QString CREATE_CONN_LOG = QStringLiteral("CREATE_CONN_LOG");
inline const QString SAVED_REC_LOCATION = QStringLiteral("SAVED_REC_LOCATION");
inline const QString PRESENTER_SCALE = QStringLiteral("PRESENTER_SCALE");
inline const QString TCP_HTTP_URL = QStringLiteral("TCP_HTTP_URL");
inline const QString SHOW_PARTICIPANTS = QStringLiteral("SHOW_PARTICIPANTS");
inline const QString USE_PREFERRED_SESSION_KEY = QStringLiteral("USE_PREFERRED_SESSION_KEY");
inline const QString PREFERRED_SESSION_KEY = QStringLiteral("PREFERRED_SESSION_KEY");
inline const QString USE_SESSION_PASSWORD = QStringLiteral("USE_SESSION_PASSWORD");
inline const QString SESSION_PASSWORD = QStringLiteral("SESSION_PASSWORD");
// While this is off, saveProxySettings writes empty user name, password and domain values and has
// the list saved without credentials.
inline const QString SAVE_ACCOUNT_INFO = QStringLiteral("SAVE_ACCOUNT_INFO");
inline const QString RECORDER_FOLDER = QStringLiteral("RECORDER_FOLDER");
inline const QString WELCOME_SCREEN_TIME_TO_SHOW = QStringLiteral("WELCOME_SCREEN_TIME_TO_SHOW");
inline const QString WELCOME_SCREEN_IMAGE_FILE = QStringLiteral("WELCOME_SCREEN_IMAGE_FILE");
inline const QString PFN_COMPANY_LOGO = QStringLiteral("PFN_COMPANY_LOGO");
inline const QString URL_WELCOME_SCREEN = QStringLiteral("URL_WELCOME_SCREEN");
inline const QString URL_WAITING_LOUNGE = QStringLiteral("URL_WAITING_LOUNGE");
inline const QString URL_COMPANY_LOGO = QStringLiteral("URL_COMPANY_LOGO");
inline const QString PAUSE_TEXT = QStringLiteral("PAUSE_TEXT");

// APPLICATION_SETTINGS/LAST_CONFIG_SETTINGS; writing any of these, in any subgroup, marks the
// proxy settings changed.
inline const QString WEB_PROXY_TYPE = QStringLiteral("WEB_PROXY_TYPE");
// Type, host and port are stored as they are; the three credential values below pass through
// encryptSetting.
inline const QString WEB_PROXY_HOST = QStringLiteral("WEB_PROXY_HOST");
inline const QString WEB_PROXY_PORT = QStringLiteral("WEB_PROXY_PORT");
// Holds encryptSetting's Base64 text, or an empty string when credentials are not kept, so it has
// to be read through decryptSetting.
inline const QString WEB_PROXY_USERNAME = QStringLiteral("WEB_PROXY_USERNAME");
inline const QString WEB_PROXY_PASSWORD = QStringLiteral("WEB_PROXY_PASSWORD");
// Counts as a credential too: it is encrypted, or left empty, under the same condition as the user
// name and password.
inline const QString WEB_PROXY_DOMAIN = QStringLiteral("WEB_PROXY_DOMAIN");

// APPLICATION_SETTINGS/AUTO_CREATE_SESSION and AUTO_JOIN_SESSION.
inline const QString TIME = QStringLiteral("TIME");
// These short names become visible unqualified wherever a file says using namespace SettingsKeys,
// as WorkingConfiguration.cpp does, so a local variable called KEY would hide this one.
inline const QString KEY = QStringLiteral("KEY");
inline const QString PASSWORD = QStringLiteral("PASSWORD");
inline const QString SCREEN_NAME = QStringLiteral("SCREEN_NAME");

// ACCOUNT_INFORMATION.
inline const QString ACCOUNT_USERNAME = QStringLiteral("username");
// Holds lower-case text, so it is not interchangeable with PASSWORD, whose text is upper case.
inline const QString ACCOUNT_PASSWORD = QStringLiteral("password");
inline const QString ACCOUNT_DISPLAY_NAME = QStringLiteral("display_name");

// profiles.
inline const QString SELECTED_PROFILE_ID = QStringLiteral("selected_profile_Id");
// Both profile keys end in "Id" with a capital I, although the rest is lower case; keep that
// spelling for existing files.
inline const QString DEFAULT_PROFILE_ID = QStringLiteral("default_profile_Id");

// Single keys.
inline const QString SCHEDULER_REMIND_EMAIL = QStringLiteral("scheduler_remind_email");
// The text is only "folder", so it identifies a setting only together with its group.
inline const QString WHITEBOARD_FOLDER = QStringLiteral("folder");

// Top-level keys (the INI file's [General] section).
inline const QString ADDRESS_OF_WEB_DB = QStringLiteral("AddressOfWebDb");
inline const QString ADDRESS_OF_WEB_DB2 = QStringLiteral("AddressOfWebDb2");
inline const QString DEFAULT_ACCOUNT_USER = QStringLiteral("DefaultAccountUser");
inline const QString DEFAULT_ACCOUNT_PASSWORD = QStringLiteral("DefaultAccountPassword");
// The deployment sets the real hosts in config.ini; these only give the fixed scheme and path.
inline const QString DEFAULT_WEB_DB_ADDRESS = QStringLiteral("http://service.orvane.invalid/getServer.aspx");
// Its host ends in ".invalid", so isPlaceholderAddress returns true for this default until a real
// address replaces it.
inline const QString DEFAULT_WEB_DB_MIRROR_ADDRESS = QStringLiteral("http://mirror.orvane.invalid/getServer.aspx");
// Scheme and host of the account-registration page and of the update server.
inline const QString ADDRESS_OF_REGISTRATION = QStringLiteral("AddressOfRegistration");
inline const QString ADDRESS_OF_UPDATES = QStringLiteral("AddressOfUpdates");
// Scheme and host only, with no slash at the end, so a path joined to it must bring its own
// leading slash.
inline const QString DEFAULT_REGISTRATION_ADDRESS = QStringLiteral("https://www.orvane.invalid");
inline const QString DEFAULT_UPDATE_ADDRESS = QStringLiteral("http://update.orvane.invalid");

// BALLOON_TOOLTIPS.
inline const QString SHOW_START_SESSION = QStringLiteral("SHOW_START_SESSION");
inline const QString SHOW_JOIN_SESSION = QStringLiteral("SHOW_JOIN_SESSION");
inline const QString SHOW_SESSION_INFO = QStringLiteral("SHOW_SESSION_INFO");
inline const QString SHOW_ACCOUNT_INFO = QStringLiteral("SHOW_ACCOUNT_INFO");
inline const QString SHOW_SCHEDULER = QStringLiteral("SHOW_SCHEDULER");
inline const QString SHOW_PROFILE_MANAGER = QStringLiteral("SHOW_PROFILE_MANAGER");
inline const QString SHOW_WHITEBOARD = QStringLiteral("SHOW_WHITEBOARD");
inline const QString SHOW_APPLICATION_SELECTION = QStringLiteral("SHOW_APPLICATION_SELECTION");
inline const QString SHOW_FILE_TRANSFER = QStringLiteral("SHOW_FILE_TRANSFER");
inline const QString SHOW_REMOTE_KEYBOARD = QStringLiteral("SHOW_REMOTE_KEYBOARD");
inline const QString SHOW_SYSTEM_TRAY = QStringLiteral("SHOW_SYSTEM_TRAY");

} // namespace SettingsKeys

namespace ParticipantColors {

// Must match the list in SettingsKeys.cpp: a longer list does not compile, and a shorter one
// leaves null pointers at the end that color() would use as names.
constexpr int COUNT = 21;
// The names, in the order participants receive them.
extern const char* const NAMES[COUNT];
// Colour k of the list (k taken modulo COUNT).
QColor color(int index);

} // namespace ParticipantColors
