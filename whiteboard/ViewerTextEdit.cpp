/*
 * Lets a viewer type and format text and hands it to the drawing layer as a picture. The format
 * choices are kept in members: a handler stores its choice there and merges just that property
 * into the text, while currentFormat builds the full format from the members whenever the editor
 * is empty. The colour is not among them; it is read from the layer's pen each time. OK renders
 * the document, gives the picture to the layer and only then clears the editor; Cancel drops the
 * text and hides the layer too.
 */
#include "ViewerTextEdit.h"

#include "GText.h"
#include "LayeredWindow.h"
#include "TextToolBar.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/mainwindow/QCustomTextEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidgetItem>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextDocument>

#include <cmath>

namespace {

QPushButton* formatButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setFlat(true);
    return button;
}

QPushButton* dialogButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    return button;
}

} // namespace

ViewerTextEdit::ViewerTextEdit(LayeredWindow* layer, QWidget* parent) : QWidget(parent), m_layer(layer)
{
    setupUi();
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    const struct {
        QPushButton* button;
        const char* icon;
    } icons[] = {{m_btnBold, "btn_textbold.png"}, {m_btnItalic, "btn_textitalic.png"},
                 {m_btnUnderline, "btn_textunder.png"}};
    for (const auto& b : icons) {
        b.button->setIconSize(QSize(16, 16));
        b.button->setIcon(QIcon(QString(":/images/whiteboard/") + b.icon));
    }

    m_fontFamily = defaultFontFamily();
    m_fontSize = 14.0;
    // Any weight above Normal counts as bold, so a default font of weight Medium starts with the
    // button pressed.
    m_bold = m_defaultFont.weight() > QFont::Normal;
    m_italic = m_defaultFont.italic();
    m_underline = m_defaultFont.underline();
    // The buttons are read when clicked, so they start as the choices are.
    m_btnBold->setChecked(m_bold);
    m_btnItalic->setChecked(m_italic);
    m_btnUnderline->setChecked(m_underline);
    // Must follow the assignments above, since currentFormat reads them. It gives the first typed
    // character its format.
    m_textEdit->setCurrentCharFormat(currentFormat());

    m_fontComboBox->setEditable(false);
    fillFontFamilies(m_fontComboBox);
    selectEntry(m_fontComboBox, m_fontFamily);
    fillFontSizes(m_sizeComboBox);
    selectEntry(m_sizeComboBox, fontSizeText(m_fontSize));

    // setChecked does not emit clicked, so setting the buttons from code never runs the format
    // handlers.
    connect(m_btnOk, &QPushButton::clicked, this, &ViewerTextEdit::onBtnOkClicked);
    connect(m_btnCancel, &QPushButton::clicked, this, &ViewerTextEdit::onBtnCloseClicked);
    connect(m_btnBold, &QPushButton::clicked, this, &ViewerTextEdit::onBtnBoldClicked);
    connect(m_btnItalic, &QPushButton::clicked, this, &ViewerTextEdit::onBtnItalicClicked);
    connect(m_btnUnderline, &QPushButton::clicked, this, &ViewerTextEdit::onBtnUnderlineClicked);
    connect(m_textEdit, &QTextEdit::textChanged, this, &ViewerTextEdit::onTextChanged);
    connect(m_fontComboBox, &QCustomComboBox::itemClicked, this, &ViewerTextEdit::onFontFamilyItemClicked);
    connect(m_sizeComboBox, &QCustomComboBox::itemClicked, this, &ViewerTextEdit::onFontSizeItemClicked);
}

// Builds a grid of three rows: the format choices, the editor, and the two dialog buttons between
// expanding spacers that keep them centred. The first two rows span all three columns.
void ViewerTextEdit::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ViewerTextEditClass"));
    resize(372, 175);
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    // Created without a parent; addLayout below makes the grid its owner.
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setSpacing(0);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_fontComboBox = new QCustomComboBox(this);
    m_fontComboBox->setObjectName(QStringLiteral("m_fontComboBox"));
    m_fontComboBox->setMinimumSize(QSize(187, 20));
    horizontalLayout->addWidget(m_fontComboBox);
    m_sizeComboBox = new QCustomComboBox(this);
    m_sizeComboBox->setObjectName(QStringLiteral("m_sizeComboBox"));
    horizontalLayout->addWidget(m_sizeComboBox);
    m_btnBold = formatButton(this, "m_btnBold");
    horizontalLayout->addWidget(m_btnBold);
    m_btnItalic = formatButton(this, "m_btnItalic");
    horizontalLayout->addWidget(m_btnItalic);
    m_btnUnderline = formatButton(this, "m_btnUnderline");
    horizontalLayout->addWidget(m_btnUnderline);
    gridLayout->addLayout(horizontalLayout, 0, 0, 1, 3);

    m_textEdit = new QCustomTextEdit(this);
    m_textEdit->setObjectName(QStringLiteral("m_textEdit"));
    gridLayout->addWidget(m_textEdit, 1, 0, 1, 3);

    horizontalSpacer = new QSpacerItem(71, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    gridLayout->addItem(horizontalSpacer, 2, 0, 1, 1);
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_btnOk = dialogButton(this, "m_btnOk");
    horizontalLayout_2->addWidget(m_btnOk);
    m_btnCancel = dialogButton(this, "m_btnCancel");
    horizontalLayout_2->addWidget(m_btnCancel);
    gridLayout->addLayout(horizontalLayout_2, 2, 1, 1, 1);
    horizontalSpacer_2 = new QSpacerItem(70, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    gridLayout->addItem(horizontalSpacer_2, 2, 2, 1, 1);
    // Comes last because it writes to buttons that must exist by then.
    retranslateUi();
}

// The format buttons show icons only, so their text is empty, and just OK and Cancel are
// translated.
void ViewerTextEdit::retranslateUi()
{
    setWindowTitle(QString());
    m_btnBold->setText(QString());
    m_btnItalic->setText(QString());
    m_btnUnderline->setText(QString());
    m_btnOk->setText(QCoreApplication::translate("ViewerTextEditClass", "OK"));
    m_btnCancel->setText(QCoreApplication::translate("ViewerTextEditClass", "Cancel"));
}

QTextCharFormat ViewerTextEdit::currentFormat() const
{
    return textCharFormat({m_fontFamily, m_fontSize, m_bold, m_italic, m_underline},
                          shownTextColor(m_layer->penColor()));
}

// A merge touches only the properties set in format, so making the text bold leaves its family,
// size and colour alone.
void ViewerTextEdit::mergeFormat(const QTextCharFormat& format)
{
    mergeIntoWholeText(m_textEdit, format);
}

void ViewerTextEdit::onBtnBoldClicked()
{
    // Qt has already flipped a checkable button when clicked arrives, so isChecked gives the new
    // state.
    m_bold = m_btnBold->isChecked();
    QTextCharFormat format;
    format.setFontWeight(m_bold ? QFont::Bold : QFont::Normal);
    mergeFormat(format);
}

void ViewerTextEdit::onBtnItalicClicked()
{
    m_italic = m_btnItalic->isChecked();
    QTextCharFormat format;
    format.setFontItalic(m_italic);
    mergeFormat(format);
}

void ViewerTextEdit::onBtnUnderlineClicked()
{
    m_underline = m_btnUnderline->isChecked();
    QTextCharFormat format;
    format.setFontUnderline(m_underline);
    mergeFormat(format);
}

void ViewerTextEdit::onFontFamilyItemClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    // Kept as well as merged: with an empty editor there is no text to carry the choice, and
    // currentFormat supplies it to what is typed next.
    m_fontFamily = item->text();
    QTextCharFormat format;
    format.setFontFamilies({m_fontFamily});
    mergeFormat(format);
}

void ViewerTextEdit::onFontSizeItemClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    // When the text is not accepted the merge is skipped and the typed text keeps its size.
    if (!readFontSize(item->text(), m_fontSize))
        return;
    QTextCharFormat format;
    format.setFontPointSize(m_fontSize);
    mergeFormat(format);
}

// Recolours what is already typed. No copy is needed for later text, because currentFormat asks
// the layer for its pen colour.
void ViewerTextEdit::onColorChanged(QColor color)
{
    QTextCharFormat format;
    format.setForeground(QBrush(shownTextColor(color)));
    mergeFormat(format);
}

// Once the last character is gone no text holds the format, so the current choices are set again
// for the next one. Clearing the editor in OK or Cancel leads here too, which is how the choices
// survive into the next use.
void ViewerTextEdit::onTextChanged()
{
    if (m_textEdit->document()->isEmpty())
        m_textEdit->setCurrentCharFormat(currentFormat());
}

void ViewerTextEdit::onBtnOkClicked()
{
    m_picture = QPixmap();
    QTextDocument* document = m_textEdit->document();
    const QSizeF size = document->size();
    // The picture takes the size of the laid-out document, rounded to whole pixels: 120.4 x 33.6
    // becomes 120 x 34.
    QPixmap picture((int)std::lround(size.width()), (int)std::lround(size.height()));
    picture.fill(Qt::transparent);
    // A size that rounds to 0 on either side gives a null pixmap, which cannot be painted on; it
    // is passed on unpainted.
    if (!picture.isNull()) {
        QPainter painter(&picture);
        QAbstractTextDocumentLayout::PaintContext context;
        // Position -1 keeps the blinking text cursor out of the picture.
        context.cursorPosition = -1;
        // The default palette, not the window's own, colours any text that has no foreground set.
        context.palette = QPalette();
        document->documentLayout()->draw(&painter, context);
    }
    m_picture = picture;
    // The layer gets the picture before the editor is cleared, and from then on the viewer places
    // it with the mouse.
    m_layer->placeTextPicture(m_picture);
    m_textEdit->clear();
    hide();
}

// There is no picture to place, so the layer is hidden along with this window; m_picture keeps
// what the last OK rendered.
void ViewerTextEdit::onBtnCloseClicked()
{
    m_textEdit->clear();
    m_layer->hide();
    hide();
}

void ViewerTextEdit::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslateUi();
        return;
    }
    QWidget::changeEvent(event);
}
