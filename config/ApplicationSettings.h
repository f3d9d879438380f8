// Six APPLICATION_SETTINGS values cached for the session about to start. Owned by the controller,
// constructed before the settings store and reloaded from it at each session create or join; GUI
// thread only. No setters: the values change only by reload.
#pragma once

#include <QString>

#include <cstdint>

class ConfigurationManager;

class ApplicationSettings {
public:
    ApplicationSettings() = default;

    void reload(const ConfigurationManager& store);

    bool disableAeroEffect() const { return m_disableAeroEffect; }
    bool panelAlwaysOnTop() const { return m_panelAlwaysOnTop; }
    bool createConnLog() const { return m_createConnLog; }
    int32_t presenterScale() const { return m_presenterScale; }
    QString welcomeScreenImageFile() const { return m_welcomeScreenImageFile; }
    int32_t welcomeScreenTimeToShow() const { return m_welcomeScreenTimeToShow; }

private:
    bool m_disableAeroEffect = true;
    bool m_panelAlwaysOnTop = true;
    bool m_createConnLog = false;
    int32_t m_presenterScale = 100;
    QString m_welcomeScreenImageFile;
    int32_t m_welcomeScreenTimeToShow = 0;
};
