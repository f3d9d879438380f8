/*
 * Fills and positions the combo boxes of the settings panels and stores the balloon switch. It
 * keeps no state: languages, session mode and settings are fetched from the running application or
 * controller on each call, and without one the functions that need it return a neutral value or do
 * nothing.
 */
#include "ui/settings/LocalPreferences.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/QCustomComboBox.h"

#include "config/SettingsKeys.h"

namespace LocalPreferences {

int sessionMode()
{
    Application* application = Application::instance();
    return application ? application->sessionMode() : NO_SESSION;
}

void fillLanguages(QCustomComboBox* combo)
{
    Dlv* controller = Dlv::instance();
    if (!controller || controller->languageCount() == 0)
        return;
    combo->clear();
    // Row and language index are the same number, which showLanguage relies on when it uses one
    // value for both.
    for (int i = 0; i < controller->languageCount(); ++i)
        combo->addItem(controller->language(i).text, i);
}

bool showLanguage(QCustomComboBox* combo, int row)
{
    Dlv* controller = Dlv::instance();
    if (!controller || row < 0 || row >= controller->languageCount())
        return false;
    combo->setText(controller->language(row).text);
    combo->setCurrentIndex(row);
    return true;
}

void fillZoomRows(QCustomComboBox* combo)
{
    combo->clear();
    combo->setRowLimit(10);
    for (int percent = 10; percent <= 100; percent += 10)
        combo->addItem(QStringLiteral("%1 %").arg(percent), percent);
}

int zoomRow(int percent)
{
    // The inverse of fillZoomRows: 70 gives 70 / 10 - 1 = 6, while 75 is no multiple of ten and
    // falls through to row 9.
    if (percent >= 10 && percent <= 100 && percent % 10 == 0)
        return percent / 10 - 1;
    return 9;
}

void writeBalloonSwitch(bool on)
{
    using namespace SettingsKeys;
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    ConfigurationManager& store = controller->configurationManager();
    store.writeBool(SHOW_HELP_BALLOONS, on);
    // Switching off ends here, so the single panels' flags keep their values.
    if (!on)
        return;
    for (const QString& key : {SHOW_ACCOUNT_INFO, SHOW_APPLICATION_SELECTION, SHOW_FILE_TRANSFER, SHOW_JOIN_SESSION,
                               SHOW_PROFILE_MANAGER, SHOW_SCHEDULER, SHOW_SESSION_INFO, SHOW_START_SESSION,
                               SHOW_SYSTEM_TRAY, SHOW_WHITEBOARD})
        store.writeBalloonFlag(key, true);
}

} // namespace LocalPreferences
