/*
 * Compares the application's session mode with the one last remembered and closes the panel when
 * they differ.
 */
#include "ui/settings/ModeFollowingPanel.h"

#include "ui/settings/LocalPreferences.h"

int ModeFollowingPanel::rememberMode() const
{
    m_lastMode = LocalPreferences::sessionMode();
    return m_lastMode;
}

void ModeFollowingPanel::onStateChanged()
{
    const int mode = LocalPreferences::sessionMode();
    if (mode != m_lastMode) {
        close();
        m_lastMode = mode;
    }
    // Comes after the comparison, because a refresh may remember the new mode and so hide the
    // change.
    if (m_refreshOnStateChange)
        refresh();
}

bool ModeFollowingPanel::prepareOpen()
{
    refresh();
    if (isAllowed())
        return true;
    close();
    return false;
}
