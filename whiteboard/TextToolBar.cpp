/*
 * Builds a small tool window with two lists and three toggle buttons and turns the user's clicks
 * into signals. The constructor's arguments only preset what is shown. A click on a family or size
 * is stored as text and then emitted, while the toggle buttons are wired straight to the signals
 * and nothing is stored for them. The list helpers at the top also serve ViewerTextEdit, so a
 * change to them shows in both windows.
 */
#include "TextToolBar.h"

#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/mainwindow/StackAboveOwner.h"

#include <QEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QListWidgetItem>
#include <QPushButton>

void fillFontFamilies(QCustomComboBox* box)
{
    for (const QString& family : QFontDatabase::families()) {
        auto* item = new QListWidgetItem(family);
        item->setFont(QFont(family, 10));
        box->addItem(item);
    }
}

void fillFontSizes(QCustomComboBox* box)
{
    for (int size : QFontDatabase::standardSizes())
        box->addItem(QString::number(size));
}

// The 'g' format drops trailing zeros, which makes the text equal to the whole numbers that
// fillFontSizes writes; selectEntry needs that exact match.
QString fontSizeText(double size)
{
    return QString::number(size, 'g', 6);
}

void selectEntry(QCustomComboBox* box, const QString& text)
{
    box->setCurrentIndex(box->findText(text));
}

namespace {

QPushButton* formatButton(QWidget* parent, const char* name, int x, const char* shortcut, const char* icon,
                          bool checked)
{
    auto* button = formChild<QPushButton>(parent, name, QRect(x, 6, 22, 22));
    button->setFlat(true);
    button->setIconSize(QSize(16, 16));
    button->setIcon(QIcon(QString(":/images/whiteboard/") + icon));
    button->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    button->setCheckable(true);
    button->setChecked(checked);
    return button;
}

} // namespace

TextToolBar::TextToolBar(const QString& fontFamily, double fontSize, bool bold, bool italic, bool underline,
                         QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PresenterTextEditClass"));
    resize(330, 37);
    m_cmbFontSize = formChild<QCustomComboBox>(this, "m_cmbFontSize", QRect(191, 6, 51, 22));
    m_btnBold = formatButton(this, "m_btnBold", 250, "Ctrl+B", "btn_textbold.png", bold);
    m_btnItalic = formatButton(this, "m_btnItalic", 275, "Ctrl+I", "btn_textitalic.png", italic);
    m_btnUnderline = formatButton(this, "m_btnUnderline", 300, "Ctrl+U", "btn_textunder.png", underline);
    m_cmbFontFamily = formChild<QCustomComboBox>(this, "m_cmbFontFamily", QRect(6, 6, 181, 22));

    setWindowTitle(tr("Fonts"));
    // With CustomizeWindowHint only the hints named here apply, so the bar has a title but no
    // close button.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    // Over the presenter's layer, which the window manager does not stack.
    stackAboveOwner(this, parent);
    // The bar appears as the box opens: a window manager that focused it would take the keys
    // meant for the box.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(0.99);
    setObjectName(QStringLiteral("Main"));
    setProperty("class", QStringLiteral("Frame WhiteboardPlugin"));

    m_cmbFontFamily->setEditable(false);
    connect(m_cmbFontFamily, &QCustomComboBox::itemClicked, this, &TextToolBar::onFontFamilyItemClicked);
    fillFontFamilies(m_cmbFontFamily);
    selectEntry(m_cmbFontFamily, fontFamily);

    m_cmbFontSize->setEditable(false);
    connect(m_cmbFontSize, &QCustomComboBox::itemClicked, this, &TextToolBar::onFontSizeItemClicked);
    fillFontSizes(m_cmbFontSize);
    selectEntry(m_cmbFontSize, fontSizeText(fontSize));

    retranslate();
    // Connected after formatButton has set the checked states: toggled also fires on setChecked,
    // and the bar would otherwise emit while it is being built.
    connect(m_btnBold, &QPushButton::toggled, this, &TextToolBar::bold);
    connect(m_btnItalic, &QPushButton::toggled, this, &TextToolBar::italic);
    connect(m_btnUnderline, &QPushButton::toggled, this, &TextToolBar::underline);
}

// Widgets keep the strings they were given, so tr has to run again after each language change.
void TextToolBar::retranslate()
{
    m_btnBold->setToolTip(tr("&Bold"));
    m_btnItalic->setToolTip(tr("&Italic"));
    m_btnUnderline->setToolTip(tr("&Underline"));
}

void TextToolBar::onFontFamilyItemClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    // Stored before the signal goes out, so a slot that calls chosenFamily gets the new name. The
    // size handler keeps the same order.
    m_fontFamily = item->text();
    emit fontFamilyChanged(m_fontFamily);
}

void TextToolBar::onFontSizeItemClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    m_fontSize = item->text();
    emit fontSizeChanged(m_fontSize);
}

// Watches without consuming: the base class returns false, so the watched widget still gets its
// event. Qt sends HoverLeave only to widgets that have WA_Hover set.
bool TextToolBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::HoverLeave) {
        show();
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void TextToolBar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        return;
    }
    QWidget::changeEvent(event);
}
