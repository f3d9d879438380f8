/*
 * Builds a popup that shows a single word-wrapped hint. The constructor does all the setup, and
 * the label is a child of the dialog and is deleted with it. Being a Qt::Popup window, it closes
 * on a click outside it.
 */
#include "ui/panels/InfoDialog.h"

#include <QEvent>
#include <QLabel>

InfoDialog::InfoDialog(QWidget* parent) : QFrame(parent)
{
    if (objectName().isEmpty())
        setObjectName("InfoDialog");
    resize(250, 125);
    setMinimumSize(250, 125);
    setMaximumSize(600, 200);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    auto* label = new QLabel(this);
    label->setObjectName("label");
    label->setGeometry(3, 0, 244, 121);
    label->setWordWrap(true);
    label->setText("To join your session, participants should open the Login URL in their browser, enter the "
                   "session ID, the session password (only if you enabled one), and their name, and then click "
                   "on the Join Session button. A few seconds later, the participants will see your screen.");
    setWindowTitle(QString());
    // size() is still 250x125 here, so this pins the popup to that size and overrides the 600x200
    // maximum set above.
    setFixedSize(size());
    setWindowOpacity(0.99);
    setWindowFlags(Qt::Popup);
    setProperty("class", "settings_viewer info");
}

void InfoDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        setWindowTitle(QString());
    QFrame::changeEvent(event);
}
