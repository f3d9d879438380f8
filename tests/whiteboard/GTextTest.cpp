// The presenter's text box on a stand-in layer: its boxes, its formats, and what it renders.
#include "ObjectTools.h"

#include "whiteboard/GText.h"
#include "whiteboard/ObjectPainter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

#include <memory>

namespace {

// Plays the layer behind a GText, which reads its parent widget, last format and colour from here
// and writes format changes back into stored. Declare the layer before its GText objects: they are
// QObject children of widget, so a layer destroyed first would try to delete objects that live on
// the stack.
class FakeLayer : public TextLayer {
public:
    // Shown, as the real layer is while a box is open: the editor lays its text out only then.
    FakeLayer(int w = 800, int h = 600)
    {
        widget.resize(w, h);
        widget.show();
    }
    QWidget* layerWidget() override { return &widget; }
    TextFormat textFormat() const override { return stored; }
    void setTextFormat(const TextFormat& format) override { stored = format; }
    QColor drawingColor() const override { return color; }

    QWidget widget;
    TextFormat stored;
    QColor color = Qt::red;
};

QImage transparentImage(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Opens a box from a to b as the layer's press, drag and release do.
void openBox(GText& text, QPoint a, QPoint b)
{
    // Closes a box that may still be open, so a test can call this on a GText it has already used.
    text.finishEditing();
    text.setStartPoint(a);
    text.setEndPoint(a);
    text.setEndPoint(b);
    // The three steps depend on this order: a drag up and left leaves start below and to the right
    // of end, fitNewBox works on the ordered corners and may move them, and placeEditor gives the
    // final box to the editor.
    text.normalizePoints();
    text.fitNewBox();
    text.idle = false;
    text.placeEditor();
    text.focusEditor();
    // Delivers the pending show and focus events, so that the key clicks of the tests reach a
    // visible editor.
    QCoreApplication::processEvents();
}

// Starts from a null rectangle, which the union ignores, so the result stays null when no pixel
// matches. The predicate decides what counts as ink; the eraser test passes one that picks cleared
// pixels.
QRect inkBounds(const QImage& image, const std::function<bool(QRgb)>& inked)
{
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (inked(image.pixel(x, y)))
                r |= QRect(x, y, 1, 1);
    return r;
}

// The box is given by two corners that both belong to it: (5, 5) to (205, 55) are 200 and 50 apart
// but cover 201 x 51 pixels.
struct BoxCase {
    const char* name;
    QPoint press, release;
    QSize layer;
    bool fitted;
    QRect box;
};

class GTextBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(GTextBox, smallBoxesBecomeTheDefaultBoxInsideTheLayer)
{
    const BoxCase& c = GetParam();
    FakeLayer layer(c.layer.width(), c.layer.height());
    GText text(&layer);
    text.setStartPoint(c.press);
    text.setEndPoint(c.release);
    text.normalizePoints();
    EXPECT_EQ(c.fitted, text.fitNewBox());
    EXPECT_EQ(c.box, QRect(text.start, text.end));
    text.placeEditor();
    // The same box is held in three places: the corners, the editor's geometry and the frame with
    // the handles. If they drift apart, hits no longer match what the user sees.
    EXPECT_EQ(QRect(text.start, text.end), text.editor->geometry());
    EXPECT_EQ(QRect(text.start, text.end), QRect(text.frame.start, text.frame.end));
}

// A box is replaced when it is both narrower than 200 and lower than 50: 199 x 49 becomes 200 x
// 50, while 250 x 40 and 100 x 60 stay. The new box keeps 5 pixels from the layer's edges: a click
// at x 700 would end at 900, so the end moves back to 799 - 5 = 794 and the start to 594.
INSTANTIATE_TEST_SUITE_P(
    Cases, GTextBox,
    ::testing::Values(BoxCase{"click at the origin", {0, 0}, {0, 0}, {800, 600}, true, {QPoint(5, 5), QPoint(205, 55)}},
                      BoxCase{"click near the right edge", {700, 10}, {700, 10}, {800, 600}, true,
                              {QPoint(594, 10), QPoint(794, 60)}},
                      BoxCase{"click in the bottom-right corner", {799, 599}, {799, 599}, {800, 600}, true,
                              {QPoint(594, 544), QPoint(794, 594)}},
                      BoxCase{"drag 199 x 49", {100, 100}, {299, 149}, {800, 600}, true,
                              {QPoint(100, 100), QPoint(300, 150)}},
                      BoxCase{"drag up and left", {299, 149}, {100, 100}, {800, 600}, true,
                              {QPoint(100, 100), QPoint(300, 150)}},
                      BoxCase{"drag 250 x 40 keeps its size", {10, 20}, {260, 60}, {800, 600}, false,
                              {QPoint(10, 20), QPoint(260, 60)}},
                      BoxCase{"drag 100 x 60 keeps its size", {10, 20}, {110, 80}, {800, 600}, false,
                              {QPoint(10, 20), QPoint(110, 80)}}),
    CaseName());

// The bar goes 30 left of the start and 90 above it: (100, 200) gives (70, 110). A start at y 50
// would give -40, so the bar goes 30 under the end instead, at 100 + 30 = 130. At the left, 10 -
// 30 is raised to 0; at the right, 870 + 330 passes the last column 1023, which gives 1023 - 330 =
// 693.
TEST(GText, toolBarSitsAboveTheBoxAndInsideTheDesktop)
{
    const QRect desktop(0, 0, 1024, 768);
    const QSize bar(330, 60);
    struct {
        QPoint start, end, want;
    } cases[] = {
        {{100, 200}, {300, 250}, {70, 110}},
        {{100, 50}, {300, 100}, {70, 130}},   // above the top: under the end, bar bottom 90 below
        {{10, 200}, {210, 250}, {0, 110}},    // left edge
        {{900, 200}, {1000, 250}, {693, 110}}, // right edge
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.want, textToolBarPosition(c.start, c.end, bar, desktop)) << pairText(c.start);
    // Wider than the desktop: the right edge wins over the left.
    EXPECT_EQ(QPoint(1023 - 2000, 110), textToolBarPosition({10, 200}, {20, 210}, QSize(2000, 60), desktop));
}

TEST(GText, editorIsAHiddenPlainChildOfTheLayer)
{
    FakeLayer layer;
    GText text(&layer);
    EXPECT_EQ(GObjectText, text.type);
    EXPECT_EQ(&layer.widget, text.parent());
    EXPECT_EQ(&layer.widget, text.editor->parentWidget());
    EXPECT_TRUE(text.editor->testAttribute(Qt::WA_Hover));
    EXPECT_EQ("border: none;padding: -4px;background: url(':/images/whiteboard/textboxbg.png')",
              text.editor->styleSheet());
    EXPECT_EQ(Qt::ScrollBarAlwaysOff, text.editor->horizontalScrollBarPolicy());
    EXPECT_EQ(Qt::ScrollBarAlwaysOff, text.editor->verticalScrollBarPolicy());
    EXPECT_EQ(Qt::NoContextMenu, text.editor->contextMenuPolicy());
    EXPECT_TRUE(text.editor->isHidden());
    EXPECT_TRUE(text.idle);
    EXPECT_EQ(FrameHandleNone, text.handle);
    EXPECT_EQ(0, text.hitResult);
    EXPECT_EQ(nullptr, text.image);
}

TEST(GText, formatsStartFromTheLayersLastChoice)
{
    FakeLayer layer;
    {
        // The inner scope destroys this box before the next one is built, so the chosen format can
        // reach that one only through the layer.
        GText first(&layer);
        EXPECT_EQ(defaultFontFamily(), layer.stored.family);
        EXPECT_EQ(14.0, layer.stored.size);
        EXPECT_EQ(14.0, first.editor->currentCharFormat().fontPointSize());
        EXPECT_EQ(QColor(Qt::red), first.editor->currentCharFormat().foreground().color());
        first.onFontFamilyChanged("Serif Test");
        first.onFontSizeChanged("22");
        first.onBtnItalicToggled(true);
        // None of these is a positive finite number, so each must leave the 22 in place. The last
        // two are the awkward ones, because they can parse as floating-point values.
        for (const char* ignored : {"0", "-3", "abc", "", "nan", "inf"})
            first.onFontSizeChanged(ignored);
        EXPECT_EQ(22.0, first.fontSize);
    }
    EXPECT_EQ("Serif Test", layer.stored.family);
    EXPECT_EQ(22.0, layer.stored.size);
    EXPECT_TRUE(layer.stored.italic);
    layer.color = Qt::blue;
    GText next(&layer);
    QTextCharFormat format = next.editor->currentCharFormat();
    EXPECT_EQ(QStringList{"Serif Test"}, format.fontFamilies().toStringList());
    EXPECT_EQ(22.0, format.fontPointSize());
    EXPECT_TRUE(format.fontItalic());
    EXPECT_EQ(QColor(Qt::blue), format.foreground().color());
}

TEST(GText, formatChangesApplyToTheWholeTextAndEmptyTextRestartsTheFormat)
{
    FakeLayer layer;
    GText text(&layer);
    openBox(text, {50, 50}, {50, 50});
    QTest::keyClicks(text.editor, "Hello there");
    ASSERT_EQ("Hello there", text.editor->toPlainText());
    // Selects only "el"; the bold toggle must still reach all eleven characters.
    QTextCursor part = text.editor->textCursor();
    part.setPosition(1);
    part.setPosition(3, QTextCursor::KeepAnchor);
    text.editor->setTextCursor(part);
    text.onBtnBoldToggled(true);
    QTextCursor each(text.editor->document());
    // A cursor's charFormat describes the character before it, so positions 1 to 11 cover the
    // whole text.
    for (int i = 1; i <= text.editor->toPlainText().size(); ++i) {
        each.setPosition(i);
        EXPECT_EQ(QFont::Bold, each.charFormat().fontWeight()) << i;
    }
    EXPECT_TRUE(layer.stored.bold);

    // Deleting everything gives the next character the box's format again, colour included.
    text.editor->selectAll();
    QTest::keyClick(text.editor, Qt::Key_Delete);
    ASSERT_TRUE(text.editor->document()->isEmpty());
    // Wipes the typing format by hand, so the checks below hold only if onTextChanged restores it
    // for an empty document.
    text.editor->setCurrentCharFormat(QTextCharFormat());
    text.onTextChanged();
    QTest::keyClicks(text.editor, "x");
    each.setPosition(1);
    EXPECT_EQ(QFont::Bold, each.charFormat().fontWeight());
    EXPECT_EQ(14.0, each.charFormat().fontPointSize());
    EXPECT_EQ(QColor(Qt::red), each.charFormat().foreground().color());
}

TEST(GText, renderingPaintsTheTypedTextIntoTheBoxOnly)
{
    FakeLayer layer(400, 300);
    GText text(&layer);
    openBox(text, {40, 60}, {40, 60});
    QTest::keyClicks(text.editor, "Typed words");
    EXPECT_FALSE(text.editor->isHidden());
    // Must be taken before the text is rendered with the flag false, because that hides the
    // editor.
    QImage editorShot = text.editor->grab().toImage();
    if (const char* dir = getenv("WHITEBOARD_SHOTS")) {
        QImage shot = transparentImage(400, 300);
        shot.fill(Qt::white);
        QPainter painter(&shot);
        paintObject(&painter, &text, true);
        painter.end();
        layer.widget.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        shot.save(QString(dir) + "/text-box-open.png");
    }

    QImage rendered = transparentImage(400, 300);
    {
        QPainter painter(&rendered);
        paintObject(&painter, &text, false);
    }
    EXPECT_TRUE(text.editor->isHidden());
    QRect ink = inkBounds(rendered, [](QRgb v) { return qAlpha(v) != 0; });
    ASSERT_FALSE(ink.isNull()) << "nothing of the text was drawn";
    EXPECT_TRUE(QRect(text.start, text.end).contains(ink)) << ink.x() << "," << ink.y() << " " << ink.width();
    // Accepts only opaque, nearly pure red, which leaves the soft edges of the glyphs out of both
    // measurements.
    auto isRed = [](QRgb v) { return qAlpha(v) == 255 && qRed(v) > 200 && qGreen(v) < 60 && qBlue(v) < 60; };
    QRect red = inkBounds(rendered, isRed);
    EXPECT_GT(red.width(), 40) << "the text is not in the layer's colour";
    // The committed text sits exactly where the editor showed it.
    QRect shown = inkBounds(editorShot, isRed).translated(text.editor->pos());
    EXPECT_EQ(shown, red) << shown.x() << "," << shown.y() << " vs " << red.x() << "," << red.y();
    if (const char* dir = getenv("WHITEBOARD_SHOTS"))
        rendered.save(QString(dir) + "/text-box-rendered.png");

    text.finishEditing();
    EXPECT_TRUE(text.editor->toPlainText().isEmpty());
    EXPECT_TRUE(text.idle);
    EXPECT_EQ(nullptr, text.image);
}

TEST(GText, eraserTextShowsPaleAndClearsUnderItsGlyphs)
{
    FakeLayer layer(400, 300);
    // A colour with alpha 0 makes the text an eraser. Typed in that colour it would be invisible,
    // so the editor shows a pale opaque one instead.
    layer.color = QColor(0, 0, 0, 0);
    GText text(&layer);
    text.color = layer.color;
    openBox(text, {40, 60}, {40, 60});
    QImage scratch = transparentImage(400, 300);
    {
        QPainter painter(&scratch);
        paintObject(&painter, &text, true);
    }
    QTest::keyClicks(text.editor, "Erase me");
    QTextCursor first(text.editor->document());
    first.setPosition(1);
    EXPECT_EQ(QColor(161, 178, 193), first.charFormat().foreground().color());

    QImage layerImage = transparentImage(400, 300);
    layerImage.fill(Qt::blue);
    {
        QPainter painter(&layerImage);
        paintObject(&painter, &text, false);
        // Uses the same painter again: if it were still in clear mode, this fill would leave (5,
        // 5) transparent instead of green.
        painter.fillRect(0, 0, 10, 10, Qt::green);
    }
    QRect cleared = inkBounds(layerImage, [](QRgb v) { return qAlpha(v) == 0; });
    ASSERT_FALSE(cleared.isNull()) << "no pixel was cleared";
    EXPECT_TRUE(QRect(text.start, text.end).contains(cleared));
    // This point lies inside the box but away from the short text, so it shows that only the
    // glyphs clear, not the box.
    EXPECT_EQ(qRgb(0, 0, 255), layerImage.pixel(text.start.x() + 190, text.start.y() + 45));
    EXPECT_EQ(qRgb(0, 255, 0), layerImage.pixel(5, 5)) << "the clear mode leaked";
}

TEST(GText, boundsGrowWithTheRenderedTextAndThePenWhileIdle)
{
    FakeLayer layer(400, 600);
    GText text(&layer);
    text.penWidth = 4;
    text.setStartPoint({100, 100});
    text.setEndPoint({20, 30});
    // While idle the margin is 5 plus the pen width: the corners 20, 30 and 100, 100 grow by 9 to
    // 11, 21 and 109, 109, although start lies after end.
    EXPECT_EQ(QRect(QPoint(11, 21), QPoint(109, 109)), text.boundingRect(false));
    openBox(text, {20, 30}, {20, 30});
    // An open box leaves the pen out: 20 - 5 = 15 and 220 + 5 = 225.
    EXPECT_EQ(QRect(QPoint(15, 25), QPoint(225, 85)), text.boundingRect(true));
    for (int line = 0; line < 6; ++line) {
        QTest::keyClicks(text.editor, "line");
        QTest::keyClick(text.editor, Qt::Key_Return);
    }
    QImage rendered = transparentImage(400, 600);
    {
        QPainter painter(&rendered);
        paintObject(&painter, &text, false);
    }
    ASSERT_NE(nullptr, text.image);
    int documentHeight = (int)std::floor(text.editor->document()->size().height() + 0.5);
    // The box is only 50 high, so this makes sure that the height compared below comes from the
    // text and not from the box.
    ASSERT_GT(documentHeight, 60);
    EXPECT_EQ(documentHeight, text.image->height());
    EXPECT_EQ(documentHeight + 10, text.boundingRect(false).height());
}

TEST(GText, hitTestFindsTheBodyAndTheHandles)
{
    FakeLayer layer;
    GText text(&layer);
    openBox(text, {100, 100}, {100, 100});
    // The box runs from (100, 100) to (300, 150). Its middle is the body, result 1; the points 4
    // and 3 pixels outside its corners are handles, result 2.
    text.hitTestFrame({200, 125});
    EXPECT_EQ(1, text.hitResult);
    EXPECT_EQ(FrameHandleNone, text.handle);
    // The handles sit just outside the box.
    text.hitTestFrame({304, 154});
    EXPECT_EQ(2, text.hitResult);
    EXPECT_EQ(FrameHandleBottomRight, text.handle);
    text.hitTestFrame({97, 97});
    EXPECT_EQ(FrameHandleTopLeft, text.handle);
}

} // namespace
