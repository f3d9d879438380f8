// The presenter's text box (type 14): an editor laid over the drawing layer, framed while it is
// edited, rendered into the layer's image when the user clicks outside it. It never travels: its
// text reaches the others inside the shared picture. GUI thread only; the layer drives it with
// the mouse and paints it through paintObject.
#pragma once

#include "GFrame.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

class QImage;
class QTextCharFormat;
class QTextEdit;
class QWidget;
class TextToolBar;

// The five choices a box is formatted with; the layer keeps the last one used, so the next box
// starts with it. An empty family means none was stored yet.
struct TextFormat {
    QString family;
    double size = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// What a text box uses of the layer it lies on; the drawing layer implements it.
class TextLayer {
public:
    virtual ~TextLayer() = default;
    // Parent of the editor; its size bounds a new box and it maps box points to the screen.
    virtual QWidget* layerWidget() = 0;
    virtual TextFormat textFormat() const = 0;
    virtual void setTextFormat(const TextFormat& format) = 0;
    virtual QColor drawingColor() const = 0;
};

// Family of a default-constructed QFont.
QString defaultFontFamily();

// The character format of the choices with a solid brush of colour; a size that is no positive
// number gives 14 points, as a first box has.
QTextCharFormat textCharFormat(const TextFormat& format, const QColor& colour);
// The colour text is shown in: the erasing colour (fully transparent) as RGB(161, 178, 193).
QColor shownTextColor(const QColor& colour);
// A size as a text box accepts it: a number above 0; false leaves points alone.
bool readFontSize(const QString& text, double& points);
// Merges format into every character of the editor's text and into its format for what is typed
// next.
void mergeIntoWholeText(QTextEdit* editor, const QTextCharFormat& format);

// Where the tool bar of a box goes, in screen coordinates: 30 left of and 90 above the box's
// start, below its end when that leaves the desktop's top, kept within its left and right edges
// (the right edge wins).
QPoint textToolBarPosition(const QPoint& globalStart, const QPoint& globalEnd, const QSize& barFrame,
                           const QRect& desktop);

class GText : public GObject {
    Q_OBJECT
public:
    explicit GText(TextLayer* layer);
    ~GText() override;

    // editing: the frame, and the pale colour for text typed as an eraser; otherwise the
    // document rendered into the box (an eraser's glyphs clear the layer).
    void draw(QPainter* painter, bool editing) override;
    QRect boundingRect(bool flag) override;
    void setStartPoint(const QPoint& p) override;
    void setEndPoint(const QPoint& p) override;

    void hitTestFrame(const QPoint& p);
    void placeEditor();
    void normalizePoints();
    void focusEditor();
    // Moves the tool bar next to the box (textToolBarPosition on the layer's desktop), shows and
    // raises it.
    void placeToolBar();
    // True when a box smaller than 200 x 50 became the default box, kept inside the layer.
    bool fitNewBox();
    void finishEditing();
    // Applies to the whole text and stores the choices in the layer.
    void mergeFormat(const QTextCharFormat& format);
    void applyFormat();

    QTextEdit* editor;
    GFrame frame;
    QImage* image;
    TextToolBar* toolBar;
    TextLayer* layer;
    QFont defaultFont;
    QPoint pressPoint;
    int handle;
    int hitResult;
    bool idle;
    QString fontFamily;
    double fontSize;
    bool bold;
    bool italic;
    bool underline;

public slots:
    void onBtnBoldToggled(bool checked);
    void onBtnItalicToggled(bool checked);
    void onBtnUnderlineToggled(bool checked);
    void onFontFamilyChanged(const QString& family);
    void onFontSizeChanged(const QString& size);
    void onTextChanged();

private:
    void storeFormat();
};
