// The text tool's windows on a private display: the presenter's tool bar beside its box, and the
// viewer's text window whose picture the layer places and sends.
#include "LayerRig.h"

#include "tests/base/TemporaryDirectory.h"
#include "tests/base/TestTools.h"
#include "tests/harness/XSession.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/mainwindow/QCustomTextEdit.h"
#include "whiteboard/GTextViewer.h"
#include "whiteboard/TextToolBar.h"
#include "whiteboard/ViewerTextEdit.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QWindow>

#include <cmath>
#include <sstream>

namespace {

// Adds a direct connection to the X server beside Qt's own. It lets a test move the real pointer,
// press real keys and ask the server for stacking and geometry, where Qt's own view might differ.
class TextToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!layerApplication())
            GTEST_SKIP() << guiDisplay().error();
        // The application must come first, because the display and its name exist just after it
        // has started. A failed ASSERT here keeps the test body from running.
        ASSERT_TRUE(m_x.open(guiDisplay().name()));
    }

    XSession m_x;
};

// Returns null when the click did not leave a text object as the current one, so callers check
// before they reach for its bar or editor.
GText* openPresenterBox(LayeredWindow* layer, const QPoint& at)
{
    layer->setTool(ToolText);
    mouse(layer, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(layer, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    return dynamic_cast<GText*>(layer->currentObject());
}

// Being visible is Qt's own flag and is set by show(); exposure is reported later by the window
// system. The handle is tested in between because a widget has none until its native window is
// made.
bool exposed(QWidget* w)
{
    return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
}

// A presenter's layer with a box open at (300, 300) and the box's bar on the screen.
struct ShownBox {
    // The rig owns the layer, and through it the text and the bar. The three pointers hold as long
    // as the rig lives and makes no other layer.
    LayerRig rig;
    LayeredWindow* layer = nullptr;
    GText* text = nullptr;
    TextToolBar* bar = nullptr;

    bool open()
    {
        layer = rig.makeLayer(true);
        // The default box runs 200 pixels right and 50 down, so it covers (300, 300) to (500,
        // 350). The pointer positions in the tests that use this struct rely on that.
        text = openPresenterBox(layer, {300, 300});
        bar = text ? text->toolBar : nullptr;
        // Without a bar this fails at once instead of waiting for the timeout.
        return bar && processEventsUntil([&] { return exposed(bar) && exposed(layer); });
    }
};

// Types "hi" with the server's keyboard, the pointer over the box; true when the box got it.
bool typeIntoTheBox(XSession& x, GText* text)
{
    // (350, 320) is inside the box. Keys sent through the server go to whichever window has the
    // focus there, which events sent straight to a widget would not show.
    x.moveTo(350, 320);
    x.key("h");
    x.key("i");
    const bool typed = processEventsUntil([&] { return text->editor->toPlainText() == "hi"; });
    EXPECT_TRUE(typed) << "typed: " << text->editor->toPlainText().toStdString();
    return typed;
}

// Where in the root's stacking order the widget's window is, bottom first; -1 when it is not
// viewable. The platform window's id: a translucent window's X window is made anew for its visual.
int stackIndex(XSession& x, QWidget* widget)
{
    // Without a native window the id is 0, which the search is not expected to find, so the result
    // is -1.
    const unsigned long window = widget->windowHandle() ? widget->windowHandle()->winId() : 0;
    std::vector<XSession::TopLevel> windows = x.viewableTopLevels();
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i].window == window)
            return (int)i;
    return -1;
}

// Checks every character of the text edit's document.
void expectEveryCharacter(QTextEdit* edit, const std::function<void(const QTextCharFormat&, int)>& check)
{
    // A cursor's charFormat describes the character before its position. Positions 1 to n
    // therefore cover characters 0 to n - 1, and position 0 is left out.
    QTextCursor each(edit->document());
    const int n = edit->toPlainText().size();
    // An empty text would pass without a single check, so it counts as a failure. The ASSERT
    // leaves just this helper, and the calling test goes on.
    ASSERT_GT(n, 0);
    for (int i = 1; i <= n; ++i) {
        each.setPosition(i);
        check(each.charFormat(), i);
    }
}

// Null when the box has no such entry, since findText then gives -1.
QListWidgetItem* row(QCustomComboBox* box, const QString& text)
{
    const int n = box->findText(text);
    return n < 0 ? nullptr : box->listWidget()->item(n);
}

// The wanted position is a function of the frame size, because two of the cases line up the bar's
// bottom or right edge and the frame's size is known just after it is shown.
struct BarCase {
    const char* name;
    QPoint click;
    QRect box;
    // The bar's top-left for a bar frame of w x h on the 1280 x 1024 desktop.
    std::function<QPoint(QSize)> at;
};

TEST_F(TextToolsTest, toolBarOpensAboveTheBoxAndInsideTheDesktop)
{
    // Normally the bar sits 30 left of and 90 above the box: (400, 300) gives (370, 210). At y =
    // 20 that would be -70, so the bar goes below, with its bottom at 70 + 90 = 160. At x = 10 it
    // would start at -20 and stops at 0. At x = 1200 the box itself is moved to end at 1274, and
    // the bar, which would start at 1044 and overrun the desktop, is pulled back to 1279 minus its
    // width.
    const BarCase cases[] = {
        {"above the box", {400, 300}, {QPoint(400, 300), QPoint(600, 350)}, [](QSize) { return QPoint(370, 210); }},
        {"below the box at the top", {400, 20}, {QPoint(400, 20), QPoint(600, 70)},
         [](QSize f) { return QPoint(370, 70 + 90 - f.height()); }},
        {"at the left edge", {10, 300}, {QPoint(10, 300), QPoint(210, 350)}, [](QSize) { return QPoint(0, 210); }},
        {"at the right edge", {1200, 300}, {QPoint(1074, 300), QPoint(1274, 350)},
         [](QSize f) { return QPoint(1279 - f.width(), 210); }},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.name);
        LayerRig rig;
        LayeredWindow* layer = rig.makeLayer(true, QColor(0, 0, 160));
        GText* text = openPresenterBox(layer, c.click);
        ASSERT_NE(nullptr, text);
        EXPECT_EQ(c.box, QRect(text->start, text->end));
        TextToolBar* bar = text->toolBar;
        // The frame's size and position are read below, so the window must be on the screen first.
        ASSERT_TRUE(processEventsUntil([&] { return exposed(bar); }));
        EXPECT_EQ(QSize(330, 37), bar->size());
        const QPoint want = c.at(bar->frameGeometry().size());
        EXPECT_EQ(want, bar->frameGeometry().topLeft());
        // The server agrees, and the bar lies above the layer.
        const unsigned long barWindow = bar->windowHandle()->winId();
        EXPECT_TRUE(processEventsUntil([&] { return m_x.geometry(barWindow).topLeft() == want; }))
            << m_x.geometry(barWindow).x() << "," << m_x.geometry(barWindow).y();
        // The layer's index must be checked too: a window that is not viewable gives -1, and any
        // bar on the screen would count as above it.
        EXPECT_TRUE(processEventsUntil(
            [&] { return stackIndex(m_x, layer) >= 0 && stackIndex(m_x, bar) > stackIndex(m_x, layer); }));
        // One picture is enough, so it is taken for the ordinary placement.
        if (c.click == QPoint(400, 300)) {
            QTest::keyClicks(text->editor, "A label on the drawing");
            layer->repaint();
            QApplication::processEvents();
            EXPECT_FALSE(saveScreenGrab("text_box_with_tool_bar").empty());
        }
    }
}

TEST_F(TextToolsTest, leavingTheEditorWithThePointerBringsTheBarBack)
{
    ShownBox box;
    ASSERT_TRUE(box.open());
    LayeredWindow* layer = box.layer;
    GText* text = box.text;
    TextToolBar* bar = box.bar;
    // The pointer really travels through the server so that Qt sees an enter and then a leave. The
    // wait between the two moves matters: without it the pointer could be gone again before the
    // editor had noticed it.
    auto passThroughTheEditor = [&] {
        m_x.moveTo(400, 320);
        EXPECT_TRUE(processEventsUntil([&] { return text->editor->underMouse(); })) << "the pointer never entered";
        m_x.moveTo(700, 700);
    };
    // Parks the pointer outside the box, so that the first move onto the editor is a true entry.
    m_x.moveTo(700, 700);

    // Under the layer: raised again.
    layer->raise();
    // Makes sure the server has really put the bar below the layer; otherwise the check after the
    // pointer's pass could succeed without anything having been raised.
    ASSERT_TRUE(processEventsUntil([&] { return stackIndex(m_x, bar) < stackIndex(m_x, layer); }));
    passThroughTheEditor();
    EXPECT_TRUE(processEventsUntil(
        [&] { return stackIndex(m_x, bar) > stackIndex(m_x, layer); }));

    // Hidden: shown again.
    bar->hide();
    ASSERT_TRUE(processEventsUntil([&] { return stackIndex(m_x, bar) < 0; }));
    // Done step by step instead of with the lambda, because the bar's state has to be checked
    // while the pointer is still inside.
    m_x.moveTo(400, 320);
    ASSERT_TRUE(processEventsUntil([&] { return text->editor->underMouse(); }));
    EXPECT_TRUE(bar->isHidden()) << "entering is not leaving";
    m_x.moveTo(700, 700);
    EXPECT_TRUE(processEventsUntil([&] { return exposed(bar) && stackIndex(m_x, bar) >= 0; }));
}

TEST_F(TextToolsTest, shortcutsToggleTheBarsButtonsWhileItIsActive)
{
    ShownBox box;
    ASSERT_TRUE(box.open());
    GText* text = box.text;
    TextToolBar* bar = box.bar;
    QTest::keyClicks(text->editor, "Shortcut");
    // The shortcuts belong to the bar's window, so it has to be active before the keys are sent.
    // Activation takes a round trip to the server, hence the wait.
    bar->activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == bar; }));
    QSignalSpy bold(bar, &TextToolBar::bold), italic(bar, &TextToolBar::italic),
        underline(bar, &TextToolBar::underline);

    const struct {
        const char* key;
        QPushButton* button;
        QSignalSpy* spy;
    } keys[] = {{"b", bar->m_btnBold, &bold}, {"i", bar->m_btnItalic, &italic}, {"u", bar->m_btnUnderline, &underline}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        // Sent through the server with Control held, so the whole path from the keyboard to the
        // shortcut is covered.
        m_x.key(k.key, "Control_L");
        // Waits for the signal itself; once it has come, the button's state and the signal's
        // argument must both say on.
        ASSERT_TRUE(processEventsUntil([&] { return k.spy->count() == 1; }));
        EXPECT_TRUE(k.button->isChecked());
        EXPECT_TRUE(k.spy->at(0).at(0).toBool());
    }
    // Nothing was selected in the editor, yet all eight letters must have changed: the bar formats
    // the whole text.
    expectEveryCharacter(text->editor, [](const QTextCharFormat& f, int i) {
        EXPECT_EQ(QFont::Bold, f.fontWeight()) << i;
        EXPECT_TRUE(f.fontItalic()) << i;
        EXPECT_TRUE(f.fontUnderline()) << i;
    });
    // The same shortcut switches bold off again. It is the second signal of this spy, so its
    // argument is at index 1.
    m_x.key("b", "Control_L");
    ASSERT_TRUE(processEventsUntil([&] { return bold.count() == 2; }));
    EXPECT_FALSE(bar->m_btnBold->isChecked());
    EXPECT_FALSE(bold.at(1).at(0).toBool());
}

// Showing the bar must not take the keyboard from the box it belongs to.
TEST_F(TextToolsTest, keysTypedOnTheServerReachTheBoxWhileItsBarFloats)
{
    ShownBox box;
    ASSERT_TRUE(box.open());
    // The result can be dropped because the helper reports a failure by itself.
    typeIntoTheBox(m_x, box.text);
    EXPECT_TRUE(box.bar->isVisible());
}

// The viewer's text window.

// A viewer's layer in the ink colour with the text tool chosen; its text window.
ViewerTextEdit* chooseViewerText(LayerRig& rig, LayeredWindow*& layer, const QColor& ink)
{
    // The layer is handed back through the reference. The rig owns it, and the returned text
    // window comes from that layer.
    layer = rig.makeLayer(false, ink);
    layer->setTool(ToolText);
    return layer->viewerTextEdit();
}

TEST_F(TextToolsTest, viewersTextToolShowsOneTextWindowLaidOutAsItsForm)
{
    LayerRig rig;
    LayeredWindow* layer = rig.makeLayer(false, QColor(0, 0, 200));
    // Made before the tool is chosen, unlike in tests that count later signals, because the signal
    // sent while choosing is what is checked here.
    QSignalSpy used(layer, &LayeredWindow::usedTool);
    layer->setTool(ToolText);
    EXPECT_EQ(ToolText, layer->tool());
    ASSERT_GE(used.count(), 1);
    // The last signal says no tool although the layer itself still reports the text tool.
    // Listeners and the layer's own state differ here on purpose of the check, so neither can
    // stand in for the other.
    EXPECT_EQ(ToolNone, used.last().at(0).toInt());
    EXPECT_EQ(Qt::ArrowCursor, layer->cursor().shape());
    ViewerTextEdit* edit = layer->viewerTextEdit();
    ASSERT_NE(nullptr, edit);
    ASSERT_TRUE(processEventsUntil([&] { return exposed(edit); }));
    // The text window is a top-level window of its own and not a child of the layer, so the
    // layer's visibility does not carry over to it by parentage.
    EXPECT_EQ(nullptr, edit->parentWidget());
    EXPECT_TRUE(edit->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(QSize(372, 175), edit->size());
    EXPECT_EQ("ViewerTextEditClass", edit->objectName());
    EXPECT_TRUE(edit->windowTitle().isEmpty());
    EXPECT_EQ("OK", edit->m_btnOk->text());
    EXPECT_EQ("Cancel", edit->m_btnCancel->text());
    EXPECT_EQ(QSize(187, 20), edit->m_fontComboBox->minimumSize());
    EXPECT_FALSE(edit->m_fontComboBox->isEditable());
    EXPECT_EQ(0, edit->horizontalLayout->spacing());
    int r, c, rs, cs;
    edit->gridLayout->getItemPosition(edit->gridLayout->indexOf(edit->m_textEdit), &r, &c, &rs, &cs);
    // The editor sits in row 1, column 0, and spans one row and three columns.
    EXPECT_EQ(std::vector<int>({1, 0, 1, 3}), std::vector<int>({r, c, rs, cs}));
    // The three buttons show an icon and no text, can stay pressed, and share the first horizontal
    // layout.
    for (QPushButton* b : {edit->m_btnBold, edit->m_btnItalic, edit->m_btnUnderline}) {
        EXPECT_TRUE(b->isCheckable() && b->isFlat()) << b->objectName().toStdString();
        EXPECT_TRUE(b->text().isEmpty());
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_GE(edit->horizontalLayout->indexOf(b), 0);
    }
    EXPECT_GE(edit->horizontalLayout_2->indexOf(edit->m_btnOk), 0);
    EXPECT_EQ(defaultFontFamily(), edit->m_fontComboBox->text());
    EXPECT_EQ("14", edit->m_sizeComboBox->text());
    const QTextCharFormat format = edit->m_textEdit->currentCharFormat();
    // The family is compared as a list because a character format stores a list of families.
    EXPECT_EQ(QStringList{defaultFontFamily()}, format.fontFamilies().toStringList());
    EXPECT_EQ(14.0, format.fontPointSize());
    EXPECT_EQ(QColor(0, 0, 200), format.foreground().color());
    EXPECT_FALSE(saveGrab(edit, "viewer_text_window").empty());
    // A language change sets the form's texts again.
    edit->m_btnOk->setText("stale");
    edit->m_btnBold->setText("B");
    // The texts were spoiled first, so the checks can pass just if the event has set them again.
    // sendEvent has handled it by the time it returns.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(edit, &change);
    EXPECT_EQ("OK", edit->m_btnOk->text());
    EXPECT_TRUE(edit->m_btnBold->text().isEmpty());

    // Hiding keeps the window. Choosing the tool again must show the same object, so pointers to
    // it and its chosen format survive.
    layer->hideTextEdit();
    EXPECT_FALSE(edit->isVisible());
    layer->setTool(ToolText);
    EXPECT_EQ(edit, layer->viewerTextEdit());
    EXPECT_TRUE(edit->isVisible());
}

TEST_F(TextToolsTest, viewersFormatChangesApplyToTheWholeTextAndOutliveIt)
{
    LayerRig rig;
    LayeredWindow* layer = nullptr;
    ViewerTextEdit* edit = chooseViewerText(rig, layer, QColor(0, 0, 200));
    ASSERT_NE(nullptr, edit);
    QTest::keyClicks(edit->m_textEdit, "Hello world");
    // Selects characters 2 to 4, the "llo" of "Hello world". The format changes that follow must
    // ignore this selection and reach all 11 characters.
    QTextCursor part = edit->m_textEdit->textCursor();
    part.setPosition(2);
    part.setPosition(5, QTextCursor::KeepAnchor);
    edit->m_textEdit->setTextCursor(part);
    edit->m_btnBold->click();
    edit->m_btnUnderline->click();
    // Calls the slot a click on the list would reach, without opening the list.
    edit->m_sizeComboBox->onItemClicked(row(edit->m_sizeComboBox, "22"));
    // None of these is a usable size: zero, negative, not a number at all, and "nan", which Qt can
    // parse as a double and which slips through a plain comparison with zero. The size has to stay
    // at 22.
    for (const char* ignored : {"0", "-4", "big", "nan"}) {
        QListWidgetItem item(ignored);
        edit->onFontSizeItemClicked(&item);
    }
    QString other;
    // Takes the first family that is not the default one. A machine may have no other font, in
    // which case the family is neither changed nor checked.
    for (const QString& f : QFontDatabase::families())
        if (f != defaultFontFamily() && other.isEmpty())
            other = f;
    if (!other.isEmpty())
        edit->m_fontComboBox->onItemClicked(row(edit->m_fontComboBox, other));
    // The colour is given to the layer, which has to pass it on to the open text window.
    layer->onColorChanged(QColor(0, 150, 0));
    expectEveryCharacter(edit->m_textEdit, [&](const QTextCharFormat& f, int i) {
        EXPECT_EQ(QFont::Bold, f.fontWeight()) << i;
        EXPECT_TRUE(f.fontUnderline()) << i;
        // Italic was not touched, so it shows that switching on bold and underline leaves the
        // other attributes alone.
        EXPECT_FALSE(f.fontItalic()) << i;
        EXPECT_EQ(22.0, f.fontPointSize()) << i;
        EXPECT_EQ(QColor(0, 150, 0), f.foreground().color()) << i;
        if (!other.isEmpty()) {
            EXPECT_EQ(QStringList{other}, f.fontFamilies().toStringList()) << i;
        }
    });

    // The erasing colour shows pale, also for text typed after the text was cleared.
    layer->onColorChanged(QColor(0, 0, 0, 0));
    expectEveryCharacter(edit->m_textEdit, [](const QTextCharFormat& f, int i) {
        EXPECT_EQ(QColor(161, 178, 193), f.foreground().color()) << i;
    });
    // Deleting all text leaves no character to carry the format, so what is typed next shows
    // whether the window sets its choices again for an empty document.
    edit->m_textEdit->selectAll();
    QTest::keyClick(edit->m_textEdit, Qt::Key_Delete);
    ASSERT_TRUE(edit->m_textEdit->document()->isEmpty());
    QTest::keyClicks(edit->m_textEdit, "again");
    expectEveryCharacter(edit->m_textEdit, [](const QTextCharFormat& f, int i) {
        EXPECT_EQ(QColor(161, 178, 193), f.foreground().color()) << i;
        EXPECT_EQ(QFont::Bold, f.fontWeight()) << i;
        EXPECT_EQ(22.0, f.fontPointSize()) << i;
    });

    // OK and Cancel clear the text; the choices stay for the next one.
    layer->onColorChanged(QColor(0, 0, 200));
    // Both buttons close the window, so the tool is chosen again after each. Bold, underline, size
    // and colour must come through both rounds.
    edit->m_btnOk->click();
    layer->setTool(ToolText);
    edit->m_btnCancel->click();
    layer->setTool(ToolText);
    EXPECT_TRUE(edit->m_textEdit->document()->isEmpty());
    QTest::keyClicks(edit->m_textEdit, "next");
    expectEveryCharacter(edit->m_textEdit, [](const QTextCharFormat& f, int i) {
        EXPECT_EQ(QFont::Bold, f.fontWeight()) << i;
        EXPECT_TRUE(f.fontUnderline()) << i;
        EXPECT_EQ(22.0, f.fontPointSize()) << i;
        EXPECT_EQ(QColor(0, 0, 200), f.foreground().color()) << i;
    });
    // The controls have to agree with the format in use, or the next click would switch the wrong
    // way.
    EXPECT_EQ("22", edit->m_sizeComboBox->text());
    EXPECT_TRUE(edit->m_btnBold->isChecked());
}

int countPixels(const QImage& image, const std::function<bool(QRgb)>& which)
{
    int n = 0;
    // Converted to plain ARGB32 so that the test function sees colours not multiplied by alpha,
    // whatever format the image came in.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            n += which(argb.pixel(x, y));
    return n;
}

TEST_F(TextToolsTest, okHandsTheLayerTheTextOnATransparentPicture)
{
    LayerRig rig;
    LayeredWindow* layer = nullptr;
    ViewerTextEdit* edit = chooseViewerText(rig, layer, QColor(0, 0, 200));
    ASSERT_NE(nullptr, edit);
    ASSERT_TRUE(processEventsUntil([&] { return exposed(edit); }));

    // An empty text still gives a picture: the empty document's size, all transparent.
    const QSizeF empty = edit->m_textEdit->document()->size();
    edit->m_btnOk->click();
    ASSERT_NE(nullptr, layer->textPicture());
    QImage picture = layer->textPicture()->image;
    EXPECT_EQ(QSize((int)std::lround(empty.width()), (int)std::lround(empty.height())), picture.size());
    EXPECT_GT(picture.width() * picture.height(), 0);
    EXPECT_EQ(0, countPixels(picture, [](QRgb v) { return qAlpha(v) != 0; }));
    EXPECT_FALSE(edit->isVisible());
    // The layer stays on the screen after OK, because the picture still has to be placed on it.
    EXPECT_TRUE(layer->isVisible());

    layer->setTool(ToolText);
    QTest::keyClicks(edit->m_textEdit, "Two lines");
    QTest::keyClick(edit->m_textEdit, Qt::Key_Return);
    QTest::keyClicks(edit->m_textEdit, "of text");
    // Taken before OK for the same reason: afterwards the document is empty and has another size.
    const QSizeF typed = edit->m_textEdit->document()->size();
    EXPECT_FALSE(saveGrab(edit, "viewer_text_typed").empty());
    edit->m_btnOk->click();
    ASSERT_NE(nullptr, layer->textPicture());
    picture = layer->textPicture()->image;
    EXPECT_EQ(QSize((int)std::lround(typed.width()), (int)std::lround(typed.height())), picture.size());
    EXPECT_EQ(picture.size(), edit->picture().size());
    // More than half of the picture must be fully transparent, so a painted background would fail
    // here.
    EXPECT_GT(countPixels(picture, [](QRgb v) { return qAlpha(v) == 0; }), picture.width() * picture.height() / 2);
    // The ink is (0, 0, 200). Asking for opaque pixels with blue above 150 and red below 60 finds
    // the solid parts of the letters and leaves out black or white text.
    EXPECT_GT(countPixels(picture, [](QRgb v) { return qAlpha(v) == 255 && qBlue(v) > 150 && qRed(v) < 60; }), 20)
        << "no text in the drawing colour";
    EXPECT_TRUE(edit->m_textEdit->document()->isEmpty());
    EXPECT_FALSE(edit->isVisible());
    // The picture follows the pointer with no button held, and Qt delivers such moves just to a
    // widget with mouse tracking on.
    EXPECT_TRUE(layer->hasMouseTracking());
    // OK alone sends nothing; the message goes out with the click that places the picture.
    EXPECT_TRUE(rig.sent.empty());
}

TEST_F(TextToolsTest, cancelHidesTheTextWindowAndTheLayerAndPlacesNothing)
{
    LayerRig rig;
    LayeredWindow* layer = nullptr;
    ViewerTextEdit* edit = chooseViewerText(rig, layer, QColor(255, 0, 0));
    ASSERT_NE(nullptr, edit);
    ASSERT_TRUE(processEventsUntil([&] { return exposed(edit) && exposed(layer); }));
    QTest::keyClicks(edit->m_textEdit, "never mind");
    edit->m_btnCancel->click();
    // Both windows must be gone: with the text given up, the viewer has nothing to place on the
    // layer.
    EXPECT_TRUE(processEventsUntil([&] { return !edit->isVisible() && !layer->isVisible(); }));
    EXPECT_EQ(nullptr, layer->textPicture());
    EXPECT_TRUE(edit->picture().isNull());
    EXPECT_TRUE(edit->m_textEdit->document()->isEmpty());
    EXPECT_TRUE(rig.sent.empty());
}

// Typed text has soft edges; their pixels must reach the presenter with the text's own colour and
// their coverage as alpha, not darkened by premultiplication.
TEST_F(TextToolsTest, viewersTextTravelsWithItsSoftEdgesUnpremultiplied)
{
    // Three different channels make swapped colours show, and values well above zero make
    // darkening show: at half coverage a premultiplied 200 would arrive as about 100.
    const QColor ink(40, 90, 200);
    LayerRig rig;
    // The scroll offset is added to the click: (40, 50) in the window becomes (340, 250) in the
    // message.
    rig.scroll = QPoint(300, 200);
    LayeredWindow* layer = nullptr;
    ViewerTextEdit* edit = chooseViewerText(rig, layer, ink);
    ASSERT_NE(nullptr, edit);
    // A larger size than the default, for more edge pixels to measure.
    edit->m_sizeComboBox->onItemClicked(row(edit->m_sizeComboBox, "28"));
    QTest::keyClicks(edit->m_textEdit, "Soft edges");
    edit->m_btnOk->click();
    ASSERT_NE(nullptr, layer->textPicture());
    // Read before the click that sends the picture, so the check does not depend on the layer
    // keeping it afterwards.
    const QSize size = layer->textPicture()->image.size();
    mouse(layer, QEvent::MouseMove, {40, 50}, Qt::NoButton, Qt::NoButton);
    // The move brings the picture to the pointer and this press places and sends it, without
    // waiting for a release.
    mouse(layer, QEvent::MouseButtonPress, {40, 50}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(1u, rig.sent.size());
    EXPECT_EQ(WhiteboardObject, rig.sent[0].subType);
    const std::string& bytes = rig.sent[0].bytes;
    // Nine header words of 4 bytes make 36; then come 4 bytes for each pixel.
    ASSERT_EQ(36u + 4u * size.width() * size.height(), bytes.size());
    // After the type come the position with the scroll added, the picture's size, and the ink's
    // red, green, blue and alpha.
    EXPECT_EQ(words({15, 340, 250, size.width(), size.height(), ink.red(), ink.green(), ink.blue(), 255}),
              bytes.substr(0, 36));

    // Holds the message for the script and must live until the command has finished.
    TemporaryDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string file = writeBytes(dir.path(), "text.bin", bytes);
    // A separate script decodes the bytes, so an error made alike in this program's writing and
    // reading code cannot hide. Its first output line describes the object and its second gives a
    // verdict.
    std::istringstream lines(runCommand("/usr/bin/python3 " TEST_SOURCE_DIR "/../object_peer.py describe " + file));
    std::string description, verdict;
    ASSERT_TRUE(std::getline(lines, description) && std::getline(lines, verdict));
    EXPECT_EQ("same", verdict);
    const std::string marker = " pixels=";
    const size_t at = description.find(marker);
    ASSERT_NE(std::string::npos, at) << description.substr(0, 200);
    const std::string hex = description.substr(at + marker.size());
    // Eight hex digits stand for the four bytes of a pixel, so the length shows that no pixel is
    // missing before the loop cuts the text up.
    ASSERT_EQ(8u * size.width() * size.height(), hex.size());
    int solid = 0, soft = 0, off = 0;
    for (size_t i = 0; i < hex.size(); i += 8) {
        // The bytes of a pixel come in the order blue, green, red, alpha.
        const int b = std::stoi(hex.substr(i, 2), nullptr, 16), g = std::stoi(hex.substr(i + 2, 2), nullptr, 16),
                  r = std::stoi(hex.substr(i + 4, 2), nullptr, 16), a = std::stoi(hex.substr(i + 6, 2), nullptr, 16);
        // A fully transparent pixel has no colour worth comparing.
        if (a == 0)
            continue;
        (a == 255 ? solid : soft) += a >= 64;
        // Faint pixels are left out because rounding spoils their colour: at alpha 64 one step of
        // a premultiplied channel is worth about 255 / 64, or 4 steps, after conversion. That is
        // also the tolerance used here.
        if (a >= 64)
            off += std::abs(r - ink.red()) > 4 || std::abs(g - ink.green()) > 4 || std::abs(b - ink.blue()) > 4;
    }
    EXPECT_GT(solid, 20);
    // Without enough partly covered pixels the colour check would prove nothing about edges.
    EXPECT_GT(soft, 10) << "the text has no soft edges to carry";
    EXPECT_EQ(0, off) << "edge pixels are not in the text's colour";
}

} // namespace

namespace {

// Unites one-pixel rectangles, starting from a null one that adds nothing. An image with no
// painted pixel gives a null rectangle.
QRect inkOf(const QImage& image)
{
    QRect r;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) != 0)
                r |= QRect(x, y, 1, 1);
    return r;
}

// A viewer who sees the shared screen at half size places the text at half size; the presenter
// draws it at the size it was typed.
TEST_F(TextToolsTest, aHalfSizeViewersTextReachesThePresenterAtFullSize)
{
    LayerRig viewerRig;
    viewerRig.viewerPercent = 50;
    LayeredWindow* viewer = viewerRig.makeLayer(false, QColor(0, 120, 0));
    viewer->setTool(ToolText);
    // A solid block instead of typed text, so that its exact edges can be measured on the other
    // side.
    QImage typed(100, 40, QImage::Format_ARGB32_Premultiplied);
    typed.fill(QColor(0, 120, 0));
    // Goes straight to the layer, past the text window and its OK button.
    viewer->placeTextPicture(QPixmap::fromImage(typed));
    ASSERT_NE(nullptr, viewer->textPicture());
    mouse(viewer, QEvent::MouseMove, {60, 70}, Qt::NoButton, Qt::NoButton);
    // At 50 percent the 100 x 40 picture is shown as 50 x 20, with its top-left corner on the
    // pointer.
    EXPECT_EQ(QRect(60, 70, 50, 20), viewer->textPicture()->boundingRect(false));
    mouse(viewer, QEvent::MouseButtonPress, {60, 70}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(1u, viewerRig.sent.size());

    LayerRig presenterRig;
    presenterRig.presenterPercent = 50;
    // The presenter accepts objects from participants allowed to draw, and allUsers is off by
    // default. The id must match the one given to receiveObject below.
    presenterRig.drawers.insert(5);
    LayeredWindow* presenter = presenterRig.makeLayer(true);
    const std::string& bytes = viewerRig.sent[0].bytes;
    // The rig's recorded message is passed on unchanged, so the two layers have to agree on its
    // format. The heap copy is handed over and not used here again.
    presenter->receiveObject(5, heapCopy(bytes), (int)bytes.size());
    ASSERT_EQ(1u, presenterRig.overlays.size());
    // Between the two layers the halving is undone: (60, 70) becomes (120, 140) and the size is
    // 100 x 40 again. The pixel checked next is the middle of that area.
    EXPECT_EQ(QRect(120, 140, 100, 40), inkOf(presenterRig.overlays[0]));
    EXPECT_EQ(qRgb(0, 120, 0), presenterRig.overlays[0].pixel(170, 160));
}

// Dragging the bottom-right handle past the top-left corner leaves a box of no size; once the
// mouse comes back past the corner the box follows it again, without the overshoot.
TEST_F(TextToolsTest, aBoxShrunkPastItsCornerGrowsBackAtOnce)
{
    LayerRig rig;
    LayeredWindow* layer = rig.makeLayer(true);
    GText* text = openPresenterBox(layer, {100, 100});
    ASSERT_NE(nullptr, text);
    ASSERT_EQ(QRect(QPoint(100, 100), QPoint(300, 150)), QRect(text->start, text->end));
    // Four pixels outside the corner at (300, 150), where the handle can be caught.
    const QPoint handle(304, 154);
    mouse(layer, QEvent::MouseButtonPress, handle, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(2, text->hitResult);
    ASSERT_EQ(FrameHandleBottomRight, text->handle);
    // The pointer moves by (-284, -124), which would take the corner to (16, 26). It stops on the
    // opposite corner at (100, 100), and the anchor must stop there with it.
    mouse(layer, QEvent::MouseMove, {20, 30}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(text->start, text->end);
    EXPECT_EQ(QPoint(100, 100), text->end);
    // Still left of and above the corner, so the box keeps its zero size.
    mouse(layer, QEvent::MouseMove, {60, 80}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(QPoint(100, 100), text->end);
    // Measured from the anchor at (100, 100) the move is (10, 15), so the corner lands exactly
    // under the pointer. An anchor left at (60, 80) would give (150, 135) instead.
    mouse(layer, QEvent::MouseMove, {110, 115}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(QPoint(110, 115), text->end);
    EXPECT_EQ(QRect(QPoint(100, 100), QPoint(110, 115)), text->editor->geometry());
    mouse(layer, QEvent::MouseButtonRelease, {110, 115}, Qt::LeftButton, Qt::NoButton);
    // After the release the editor is back in use and the text object is not idle, so typing can
    // go on in the resized box.
    EXPECT_TRUE(text->editor->isVisible());
    EXPECT_FALSE(text->idle);
}

} // namespace

namespace {

class TextToolsUnderOpenbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The display is the process's first: ctest runs each test in a process of its own.
        if (qApp)
            GTEST_SKIP() << "needs a display with a window manager of its own; run it alone";
        TestDisplay::Options options = TestDisplay::Options::ofSize(1280, 1024);
        // Must be set before the application is created, because the display is started with these
        // options.
        options.windowManager = true;
        // An assertion rather than a skip: once this fixture has a process to itself, a display
        // that does not start is a failure.
        ASSERT_TRUE(guiApplication(options)) << guiDisplay().error();
        ASSERT_TRUE(m_x.open(guiDisplay().name()));
    }

    XSession m_x;
};

// The share of pixels of the widget's own rendering that the screen shows where it lies.
double shownShare(XSession& x, QWidget* widget)
{
    // Both pictures are turned into RGB32, which leaves alpha out of the comparison, since the
    // screen has none to offer.
    const QImage own = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Maps the widget's own origin to the screen, so a window manager's frame around it is not
    // part of the picture.
    const QImage shown = x.grab(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()))
                             .convertToFormat(QImage::Format_RGB32);
    // Pictures of different sizes cannot be compared pixel by pixel and count as nothing shown.
    if (own.size() != shown.size())
        return 0;
    int same = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x0 = 0; x0 < own.width(); ++x0)
            same += own.pixel(x0, y) == shown.pixel(x0, y);
    return double(same) / (own.width() * own.height());
}

// The manager stacks its windows below the layer, which it does not manage: the bar and its lists
// must still show above it. It also focuses new windows: the keys must still reach the box, not
// the bar that appeared with it.
TEST_F(TextToolsUnderOpenbox, theBarAndItsListsShowAboveTheLayerAndKeysReachTheBox)
{
    ShownBox box;
    ASSERT_TRUE(box.open());
    // The usual placement from the box at (300, 300): 30 to the left and 90 up. The manager must
    // not have moved the bar.
    EXPECT_EQ(QPoint(270, 210), box.bar->frameGeometry().topLeft());
    EXPECT_TRUE(processEventsUntil([&] { return stackIndex(m_x, box.bar) > stackIndex(m_x, box.layer); }));
    // Stacking order alone does not prove that the bar can be seen, so its pixels on the screen
    // are compared too. A tenth may differ.
    EXPECT_TRUE(processEventsUntil([&] { return shownShare(m_x, box.bar) > 0.9; })) << shownShare(m_x, box.bar);
    typeIntoTheBox(m_x, box.text);
    EXPECT_NE(box.bar, QApplication::activeWindow());
    EXPECT_FALSE(saveScreenGrab("text_box_under_openbox").empty());

    QCustomComboBox* sizes = box.bar->m_cmbFontSize;
    // Opens the size list as a click would.
    mouse(sizes, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    // The list is a window of its own with its own place in the stack, so it needs the same two
    // checks as the bar.
    QWidget* list = sizes->listWidget();
    ASSERT_TRUE(processEventsUntil([&] { return exposed(list); }));
    EXPECT_TRUE(processEventsUntil([&] { return stackIndex(m_x, list) > stackIndex(m_x, box.layer); }));
    EXPECT_TRUE(processEventsUntil([&] { return shownShare(m_x, list) > 0.9; })) << shownShare(m_x, list);
    EXPECT_FALSE(saveScreenGrab("text_box_list_under_openbox").empty());
}

} // namespace
