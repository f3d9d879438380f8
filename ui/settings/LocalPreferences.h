// What the idle settings panel and both in-session settings widgets share: the language and
// presenter-scale lists, the balloon switch and the session mode the panels follow. GUI thread.
#pragma once

#include <QString>

class QCustomComboBox;

namespace LocalPreferences {

// The application's session mode; 0 where no client application runs.
int sessionMode();

// One row per language of the controller's list, text its display name, user data its index;
// an empty list leaves the combo as it is.
void fillLanguages(QCustomComboBox* combo);
// Shows the language of that row (text and current row) and returns true; a row outside the
// controller's list changes nothing.
bool showLanguage(QCustomComboBox* combo, int row);

// Ten rows "10 %" .. "100 %", user data the number, all ten visible.
void fillZoomRows(QCustomComboBox* combo);
// 10, 20, ..., 100 give rows 0 to 9; anything else is taken as 100, row 9.
int zoomRow(int percent);

// Stores the switch; switching on also shows every panel's help balloon again (the remote
// keyboard's is left as it is).
void writeBalloonSwitch(bool on);

} // namespace LocalPreferences
