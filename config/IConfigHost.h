// What the configuration records and the settings store ask of the controller, the main window,
// its panels and message boxes. The controller implements it and installs it at start-up with
// setInstance; until then (and in a program without a controller) a null host answers every call
// with nothing. Called on the GUI thread only; the host pointer is not guarded.
#pragma once

class IConfigHost {
public:
    // Panel numbers of the main window that these callers name.
    static constexpr int PANEL_PARTICIPANT_LIST = 0;
    static constexpr int PANEL_FILE_TRANSFER = 9;
    static constexpr int PANEL_CHAT = 12;

    virtual ~IConfigHost() = default;

    // Makes a panel's tool button blink (nothing when the main window lacks the panel), or stops it.
    virtual void startPanelBlinking(int panelId) = 0;
    virtual void stopPanelBlinking(int panelId) = 0;

    // The installed host, or the null host; never null.
    static IConfigHost& instance();
    // Null restores the null host. The caller keeps ownership.
    static void setInstance(IConfigHost* host);
};
