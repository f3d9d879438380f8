/*
 * Lays out the about box once, in its constructor: two centred labels in a frame of fixed size,
 * whose texts are first set with bracketed markers and then filled with the product name and the
 * page address. If that address is a placeholder, the link is hidden and the notice takes the
 * middle.
 */
#include "ui/settings/DLVInfoDialog.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"

#include "config/TextHelpers.h"

#include <QFont>
#include <QLabel>

const char DLVInfoDialog::WEB_PAGE[] = "https://www.orvane.invalid/";

DLVInfoDialog::DLVInfoDialog(QWidget* parent, const QString& page) : QFrame(parent)
{
    setObjectName(QStringLiteral("DLVInfoDialog"));
    resize(250, 68);
    setMinimumSize(250, 68);
    setMaximumSize(250, 68);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignVCenter;
    m_label = formLabel(this, "m_label", QRect(0, 10, 250, 21), centred);
    QFont notice = m_label->font();
    notice.setPointSize(10);
    m_label->setFont(notice);
    m_label->setTextFormat(Qt::RichText);
    m_label->setText(tr("[app_name] online meetings"));
    m_lblLink = formLabel(this, "m_lblLink", QRect(0, 30, 250, 20), centred);
    m_lblLink->setFont(QFont(QStringLiteral("Microsoft Sans Serif"), 10));
    m_lblLink->setText(QStringLiteral("<a href=\"[url]\">[text]</a>"));
    m_lblLink->setOpenExternalLinks(true);
    setWindowTitle(QString());
    setFixedSize(size());
    setWindowOpacity(0.99);
    setWindowFlags(Qt::Popup);
    setProperty("class", QStringLiteral("settings_viewer info"));
    m_label->setText(m_label->text().replace(QLatin1String("[app_name]"), Dlv::productName()));
    // The address goes into rich text twice, as link target and as visible text; unescaped, a
    // quote or an ampersand in it could change the markup.
    const QString shown = page.toHtmlEscaped();
    m_lblLink->setText(m_lblLink->text().replace(QLatin1String("[url]"), shown).replace(QLatin1String("[text]"), shown));
    if (isPlaceholderAddress(page)) {
        // The notice alone, in the middle.
        m_lblLink->hide();
        // With the sizes above, (68 - 21) / 2 gives 23, so the notice moves down from y 10.
        m_label->move(m_label->x(), (height() - m_label->height()) / 2);
    }
}
