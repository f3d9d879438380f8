// The about box of the viewer's settings panel: a parentless popup with the product's notice
// line and a link to its web page, left out while that page is a placeholder (config/
// TextHelpers.h). Its texts are filled once, in the language of its construction; being a popup
// it hides at the first click outside it. The owner places, shows and deletes it. GUI thread only.
#pragma once

#include <QFrame>

class QLabel;

class DLVInfoDialog : public QFrame {
    Q_OBJECT
public:
    static const char WEB_PAGE[];

    // The built-in page unless another is given.
    explicit DLVInfoDialog(QWidget* parent = nullptr, const QString& page = QString::fromLatin1(WEB_PAGE));

    QLabel* noticeLabel() const { return m_label; }
    QLabel* linkLabel() const { return m_lblLink; }

private:
    QLabel* m_label;
    QLabel* m_lblLink;
};
