/*
 * Puts a read-only ID and a hidden password entry above one button at fixed positions. The
 * constructor builds the widgets, has retranslate fill in the texts, and then fixes the size and
 * centres the dialog. The password is kept in its edit alone, so the caller reads it through
 * password() after exec, while the dialog still exists.
 */
#include "ui/mainwindow/SessionPasswordRequestDialog.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/QCustomLineEdit.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// Both edits share the column at x 100; their right-aligned labels end at 95, so each label sits
// close to its edit.
QCustomLineEdit* makeEdit(QWidget* parent, const char* name, int y)
{
    QCustomLineEdit* result = new QCustomLineEdit(parent);
    result->setObjectName(QLatin1String(name));
    result->setGeometry(100, y, 141, 20);
    return result;
}

} // namespace

SessionPasswordRequestDialog::SessionPasswordRequestDialog(const QString& sessionIdText, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SessionPasswordRequestDialog"));
    setProperty("class", QStringLiteral("whiteBackground dialog"));
    resize(263, 178);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    label = formLabel(this, "label", QRect(19, 20, 231, 20), left);
    label_2 = formLabel(this, "label_2", QRect(20, 40, 231, 20), left);
    label_3 = formLabel(this, "label_3", QRect(10, 81, 86, 20), right);
    label_4 = formLabel(this, "label_4", QRect(10, 111, 86, 20), right);
    m_txtSessionID = makeEdit(this, "m_txtSessionID", 81);
    m_txtSessionID->setReadOnly(true);
    m_txtSessionID->setText(sessionIdText);
    m_txtPassword = makeEdit(this, "m_txtPassword", 111);
    m_txtPassword->setEchoMode(QLineEdit::Password);
    m_btnJoinSession = new QPushButton(this);
    m_btnJoinSession->setObjectName(QStringLiteral("m_btnJoinSession"));
    m_btnJoinSession->setGeometry(100, 143, 75, 23);
    // Enter in the password edit presses this button; an empty password is accepted too.
    m_btnJoinSession->setDefault(true);
    connect(m_btnJoinSession, &QPushButton::clicked, this, &QDialog::accept);
    retranslate();
    setFixedSize(size());
    setWindowOpacity(0.99);
    Dlv::centerWidget(this, true, true);
}

QString SessionPasswordRequestDialog::password() const
{
    return m_txtPassword->text();
}

void SessionPasswordRequestDialog::retranslate()
{
    setWindowTitle(QObject::tr("Orvane"));
    label->setText(tr("This session is password protected."));
    label_2->setText(tr("Please enter the session password."));
    label_3->setText(tr("Session ID"));
    label_4->setText(tr("Password"));
    m_btnJoinSession->setText(tr("Join Session"));
}

// The ID edit is created before the password edit and so comes first in the tab order; setting the
// focus here lets the user type the password at once.
void SessionPasswordRequestDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_txtPassword->setFocus(Qt::OtherFocusReason);
}

void SessionPasswordRequestDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}
