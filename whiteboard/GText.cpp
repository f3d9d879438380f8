/*
 * Lets the user type text in a QTextEdit over the drawing layer and then paints that document into
 * the layer's picture. The tool bar's signals change the format members; mergeFormat applies a
 * change to the whole text and stores all five choices in the layer, where applyFormat reads them
 * back. The box corners are held twice, in start and end and in frame, and have to be kept in
 * step. Draw with editing false before calling finishEditing, which empties the editor and leaves
 * nothing to render.
 */
#include "GText.h"

#include "Saturate.h"
#include "TextToolBar.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>
#include <cstdlib>

QString defaultFontFamily()
{
    return QFont().family();
}

QTextCharFormat textCharFormat(const TextFormat& choices, const QColor& colour)
{
    QTextCharFormat format;
    format.setFontFamilies({choices.family});
    // A stored size that is no positive number would make Qt warn and keep its own.
    format.setFontPointSize(choices.size > 0 ? choices.size : 14.0);
    format.setFontWeight(choices.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(choices.italic);
    format.setFontUnderline(choices.underline);
    format.setForeground(QBrush(colour));
    return format;
}

QColor shownTextColor(const QColor& colour)
{
    // Only alpha counts here, unlike isEraser, which also wants red, green and blue at zero.
    return colour.isValid() && colour.alpha() == 0 ? QColor(161, 178, 193, 255) : colour;
}

bool readFontSize(const QString& text, double& points)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Written as a negated comparison so that NaN fails too; infinity is caught by isfinite.
    // "12.5" is accepted, while "0", "-3" and "abc" are refused.
    if (!ok || !(value > 0) || !std::isfinite(value))
        return false;
    points = value;
    return true;
}

void mergeIntoWholeText(QTextEdit* editor, const QTextCharFormat& format)
{
    // textCursor returns a copy, so selecting the whole document here does not disturb the user's
    // own selection. Merging changes only the properties set in format: making text bold keeps its
    // sizes and colours.
    QTextCursor cursor = editor->textCursor();
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(format);
    editor->mergeCurrentCharFormat(format);
}

QPoint textToolBarPosition(const QPoint& globalStart, const QPoint& globalEnd, const QSize& barFrame,
                           const QRect& desktop)
{
    // A start of (100, 200) puts the bar at (70, 110). With start y 50 and the desktop top at 0, y
    // would be -40, so the bar goes below instead: with end y 150 and a bar 40 high, at 150 + 90 -
    // 40 = 200.
    QPoint target(addClamped(globalStart.x(), -30), addClamped(globalStart.y(), -90));
    if (target.y() < desktop.top())
        target.setY(addClamped(globalEnd.y(), 90LL - barFrame.height()));
    if (target.x() < desktop.left())
        target.setX(desktop.left());
    // Tested after the left edge, so a bar wider than the desktop sticks out on the left.
    if ((long long)target.x() + barFrame.width() > (long long)desktop.right())
        target.setX(addClamped(desktop.right(), -(long long)barFrame.width()));
    return target;
}

GText::GText(TextLayer* layer)
    : editor(nullptr), image(nullptr), toolBar(nullptr), layer(layer), handle(FrameHandleNone), hitResult(0),
      idle(true), fontSize(0), bold(false), italic(false), underline(false)
{
    type = GObjectText;
    setParent(layer->layerWidget());
    editor = new QTextEdit(layer->layerWidget());
    editor->setAttribute(Qt::WA_Hover);
    // Needs the editor to exist, and has to run before the tool bar is built, since it fills the
    // format members passed to that constructor.
    applyFormat();
    toolBar = new TextToolBar(fontFamily, fontSize, bold, italic, underline, layer->layerWidget());
    editor->installEventFilter(toolBar);
    connect(toolBar, &TextToolBar::bold, this, &GText::onBtnBoldToggled);
    connect(toolBar, &TextToolBar::italic, this, &GText::onBtnItalicToggled);
    connect(toolBar, &TextToolBar::underline, this, &GText::onBtnUnderlineToggled);
    connect(toolBar, &TextToolBar::fontFamilyChanged, this, &GText::onFontFamilyChanged);
    connect(toolBar, &TextToolBar::fontSizeChanged, this, &GText::onFontSizeChanged);
    connect(editor, &QTextEdit::textChanged, this, &GText::onTextChanged);
    toolBar->hide();
    editor->setStyleSheet("border: none;padding: -4px;background: url(':/images/whiteboard/textboxbg.png')");
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setContextMenuPolicy(Qt::NoContextMenu);
    editor->hide();
}

GText::~GText()
{
    // These are also children of the layer's widget; deleting a child takes it off its parent's
    // list, so the widget does not delete it again.
    delete editor;
    delete toolBar;
    delete image;
}

void GText::storeFormat()
{
    TextFormat format;
    format.family = fontFamily;
    format.size = fontSize;
    format.bold = bold;
    format.italic = italic;
    format.underline = underline;
    layer->setTextFormat(format);
}

void GText::applyFormat()
{
    TextFormat stored = layer->textFormat();
    fontFamily = stored.family;
    fontSize = stored.size;
    bold = stored.bold;
    italic = stored.italic;
    underline = stored.underline;
    // Nothing stored yet: the defaults are written back to the layer, so later calls find a family
    // and skip this branch.
    if (fontFamily.isEmpty()) {
        fontFamily = defaultFontFamily();
        fontSize = 14.0;
        bold = defaultFont.weight() > QFont::Normal;
        italic = defaultFont.italic();
        underline = defaultFont.underline();
        storeFormat();
    }
    const TextFormat choices{fontFamily, fontSize, bold, italic, underline};
    editor->mergeCurrentCharFormat(textCharFormat(choices, layer->drawingColor()));
}

// storeFormat saves the members, not format, so callers must update the matching member first;
// otherwise the text changes but the next box starts with the old choice.
void GText::mergeFormat(const QTextCharFormat& format)
{
    mergeIntoWholeText(editor, format);
    storeFormat();
}

void GText::onBtnBoldToggled(bool checked)
{
    bold = checked;
    QTextCharFormat format;
    format.setFontWeight(checked ? QFont::Bold : QFont::Normal);
    mergeFormat(format);
}

void GText::onBtnItalicToggled(bool checked)
{
    italic = checked;
    QTextCharFormat format;
    format.setFontItalic(checked);
    mergeFormat(format);
}

void GText::onBtnUnderlineToggled(bool checked)
{
    underline = checked;
    QTextCharFormat format;
    format.setFontUnderline(checked);
    mergeFormat(format);
}

void GText::onFontFamilyChanged(const QString& family)
{
    fontFamily = family;
    QTextCharFormat format;
    format.setFontFamilies({family});
    mergeFormat(format);
}

void GText::onFontSizeChanged(const QString& size)
{
    // On a refused size fontSize stays as it was, and neither the text nor the stored choices
    // change.
    if (!readFontSize(size, fontSize))
        return;
    QTextCharFormat format;
    format.setFontPointSize(fontSize);
    mergeFormat(format);
}

void GText::onTextChanged()
{
    // Once the last character is gone, the next one typed takes the stored choices and the layer's
    // current drawing colour.
    if (editor->document()->isEmpty())
        applyFormat();
}

static QRect normalizedBox(const QPoint& a, const QPoint& b)
{
    return QRect(QPoint(qMin(a.x(), b.x()), qMin(a.y(), b.y())), QPoint(qMax(a.x(), b.x()), qMax(a.y(), b.y())));
}

void GText::draw(QPainter* painter, bool editing)
{
    if (editing) {
        frame.draw(painter, false);
        if (isEraser())
            editor->setTextColor(shownTextColor(color));
        return;
    }
    QRect r = normalizedBox(start, end);
    delete image;
    image = nullptr;
    // Set before save, so restore brings back this mode and an eraser leaves the painter clearing,
    // as other objects do.
    applyEraseRule(painter);
    QSizeF size = editor->document()->size();
    // The text is painted straight onto painter, not into this image; boundingRect uses its size
    // to cover text taller than the box. Sizes round to nearest: 83.5 becomes 84.
    image = new QImage((int)std::floor(size.width() + 0.5), (int)std::floor(size.height() + 0.5),
                       QImage::Format_ARGB32);
    image->fill(Qt::transparent);
    painter->save();
    // Set before translate because r is in layer coordinates; text beyond the box is cut off.
    painter->setClipRect(r, Qt::ReplaceClip);
    // The document is drawn where the editor's viewport showed it: Qt 4 honoured the style
    // sheet's -4px padding, putting the viewport at (-4, -4); Qt 6 keeps it at (0, 0), and a
    // fixed (-4, -4) would make the text jump up and left when the box is committed.
    QPoint viewport = editor->viewport()->pos();
    painter->translate(r.left() + viewport.x(), r.top() + viewport.y());
    QAbstractTextDocumentLayout::PaintContext context;
    // A position of -1 keeps the caret out of the picture.
    context.cursorPosition = -1;
    context.palette = QPalette();
    editor->document()->documentLayout()->draw(painter, context);
    painter->restore();
    // The text is now in the picture; a visible editor would show it a second time on top.
    editor->hide();
}

QRect GText::boundingRect(bool)
{
    QRect box = normalizedBox(start, end);
    QRect r = grownRect(box.left(), box.top(), box.right(), box.bottom(), 5);
    // For a box from (100, 100) to (300, 150), r runs from 95 to 155 vertically, 61 rows. A
    // document 80 high exceeds that, so the bottom becomes 95 + 80 + 4 = 179, the last row of text
    // starting at 100.
    if (image && (long long)r.bottom() + 1 - r.top() < image->height())
        r = QRect(QPoint(addClamped(r.left(), -5), addClamped(r.top(), -5)),
                  QPoint(addClamped(r.left(), image->width() + 4LL), addClamped(r.top(), image->height() + 4LL)));
    if (idle)
        r = grownRect(r.left(), r.top(), r.right(), r.bottom(), penWidth);
    return r;
}

void GText::setStartPoint(const QPoint& p)
{
    start = p;
    frame.start = p;
}

void GText::setEndPoint(const QPoint& p)
{
    end = p;
    frame.end = p;
}

void GText::hitTestFrame(const QPoint& p)
{
    hitResult = frame.hitTest(p, &handle);
}

void GText::placeEditor()
{
    QRect box = normalizedBox(start, end);
    editor->setGeometry(box);
    // Only the frame is normalized here; start and end keep the drag direction until
    // normalizePoints.
    frame.start = box.topLeft();
    frame.end = box.bottomRight();
    editor->show();
}

void GText::normalizePoints()
{
    QRect box = normalizedBox(start, end);
    setStartPoint(box.topLeft());
    setEndPoint(box.bottomRight());
}

void GText::focusEditor()
{
    editor->setFocus(Qt::OtherFocusReason);
}

void GText::placeToolBar()
{
    QWidget* widget = layer->layerWidget();
    QScreen* screen = widget->screen();
    const QRect desktop = screen ? screen->virtualGeometry() : QRect();
    toolBar->move(textToolBarPosition(widget->mapToGlobal(start), widget->mapToGlobal(end),
                                      toolBar->frameGeometry().size(), desktop));
    toolBar->show();
    toolBar->raise();
}

bool GText::fitNewBox()
{
    // One side that is large enough keeps the box as drawn: 250 x 10 stays.
    if (std::llabs((long long)start.y() - end.y()) > 49 || std::llabs((long long)start.x() - end.x()) > 199)
        return false;
    int right = addClamped(start.x(), 200);
    int bottom = addClamped(start.y(), 50);
    QWidget* widget = layer->layerWidget();
    long long W = widget->width(), H = widget->height();
    // In a layer 800 wide, start x 700 gives right 900 and dx = 799 - 900 - 5 = -106, so the box
    // spans 594 to 794, 5 short of the last column.
    long long dx = W - 1 - right <= 0 ? W - 1 - right - 5 : 0;
    long long dy = H - 1 - bottom <= 0 ? H - 1 - bottom - 5 : 0;
    // Overrides the shift from the far edge, so the left and top sides win: start x -3 gives dx 8
    // and lands on 5.
    if (start.x() <= 0)
        dx = 5LL - start.x();
    if (start.y() <= 0)
        dy = 5LL - start.y();
    start = QPoint(addClamped(start.x(), dx), addClamped(start.y(), dy));
    end = QPoint(addClamped(right, dx), addClamped(bottom, dy));
    return true;
}

void GText::finishEditing()
{
    // Clearing text fires textChanged, and onTextChanged then loads the layer's current choices
    // for the next use.
    editor->clear();
    editor->hide();
    idle = true;
    // Without the image, boundingRect no longer stretches to the height of the old text.
    delete image;
    image = nullptr;
}
