// The entry of the participant's display name. GUI thread.
#pragma once

#include "ui/mainwindow/QCustomLineEdit.h"

class DisplayNameLineEdit : public QCustomLineEdit {
    Q_OBJECT
public:
    explicit DisplayNameLineEdit(QWidget* parent = nullptr);

    // Called by the join form before it joins: ok is true unless the name is empty, when a
    // modal message over parent tells the user so. Blanks count as a name.
    static void validate(QLineEdit* edit, QWidget* parent, bool& ok);
};
