// Remote control from the viewer window, the presenter's pointer and the pause overlays.
#include "ViewerSupport.h"
#include "tests/base/TemporaryDirectory.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// X11 keysyms, usable both as the native virtual key of a made-up Qt key event and as the key a
// real X press names. 0x66 is the keysym of the lower-case f.
const uint32_t KEYSYM_F4 = 0xFFC1, KEYSYM_F = 0x66, KEYSYM_CONTROL_L = 0xFFE3, KEYSYM_ALT_L = 0xFFE9;

// Feeds the viewer window in two ways. sendMouse and sendKey hand a made Qt event straight to the
// window, so its effect can be checked on the next line. Input through an XSession comes from the
// X server and is seen once the event loop runs, so tests wait for it with processEventsUntil.
class ViewerInputOnXvfb : public ViewerDlgOnXvfb {
protected:
    // 640 x 480 at 1:1 in an 800 x 600 window: the picture starts at window (80, 60).
    void centredPicture()
    {
        // The margins are (800 - 640) / 2 = 80 and (600 - 480) / 2 = 60, so tests turn a window
        // point into a picture point by subtracting (80, 60): window (180, 110) is picture (100,
        // 50).
        flatPicture(640, 480, 0x808080);
        // A failed ASSERT in a helper returns from the helper, not from the test that called it.
        ASSERT_FALSE(window->stretchMode());
        resizeClient(800, 600);
    }

    void sendMouse(QEvent::Type type, const QPoint& at, Qt::MouseButton button)
    {
        // The second button argument is the set of buttons held after the event: a release
        // therefore carries none, while a press carries the button itself. A plain move passes
        // NoButton for both.
        QMouseEvent e(type, QPointF(at), QPointF(window->mapToGlobal(at)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &e);
    }

    void sendKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, uint32_t keysym)
    {
        // The keysym travels as the native virtual key, with scan code and native modifiers left
        // at 0. The modifiers are set on this event alone; the key state that
        // queryKeyboardModifiers reads from the X server does not change, so tests that need a
        // held key press it through XSession.
        QKeyEvent e(type, key, modifiers, 0, keysym, 0);
        QApplication::sendEvent(window.get(), &e);
    }

    // X clicks at a window point, then waits until the window has seen the release.
    void xClickAt(XSession& x, const QPoint& at)
    {
        // The X pointer is moved in display coordinates, so the window point is mapped first.
        const QPoint global = window->mapToGlobal(at);
        x.moveTo(global.x(), global.y());
        x.click(1);
        x.sync();
    }

    bool waitForInputs(size_t count)
    {
        return processEventsUntil([&] { return side.inputs().size() >= count; });
    }

    int redraws = 0;
    // Counts from the moment of the call, so moves made earlier in a test do not show in the
    // total. Calling it twice would connect twice and count each redraw double.
    void countRedraws()
    {
        QObject::connect(window.get(), &ViewerDlg::redrawMouse, [this](ViewerDlg::MouseTracker*) { ++redraws; });
    }

    // Builds the record that setCursorImage takes: an 8 x 8 square of one colour with its hot spot
    // at (1, 1). The substitute cursor has its hot spot at (2, 2), so a tracker's hotX tells which
    // of the two is in use.
    QByteArray cursorBytes(QRgb colour)
    {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(colour);
        DlvCursor cursor(image, 1, 1);
        QByteArray bytes;
        cursor.serialize(bytes);
        return bytes;
    }
};

// The limit of 0x50 lies below the 0x80 grey of the test pictures and the white margins, so
// neither passes as dark until something is drawn or shaded over it.
bool isDark(QRgb p)
{
    return qRed(p) < 0x50 && qGreen(p) < 0x50 && qBlue(p) < 0x50;
}

}  // namespace

TEST_F(ViewerInputOnXvfb, controlSendsMappedMovesAndClicksAndNothingFromTheMargins)
{
    centredPicture();
    side.control = true;
    // The flag is set on the session's side and sends no event itself, so the test runs the event
    // loop until the window has taken it up.
    ASSERT_TRUE(processEventsUntil([&] { return window->hasMouseTracking(); })) << "tracking follows control";
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));

    xClickAt(x, QPoint(20, 20));  // white margin
    xClickAt(x, QPoint(180, 110));
    // The release is the last message of a click, so once it is at the end of the list the whole
    // click has arrived.
    ASSERT_TRUE(processEventsUntil([&] {
        const auto in = side.inputs();
        return !in.empty() && in.back().message == ControlEvent::LEFT_BUTTON_UP;
    }));
    // Expected at (180 - 80, 110 - 60) = (100, 50). A message from the earlier click at (20, 20)
    // would carry another position and fail the loop.
    const auto inputs = side.inputs();
    for (const auto& e : inputs)
        EXPECT_EQ(QPoint(e.x(), e.y()), QPoint(100, 50)) << std::hex << e.message;
    // At least a move, a press and a release. The number of moves may vary, so the press is looked
    // up from the end and the move from the front.
    ASSERT_GE(inputs.size(), 3u);
    EXPECT_EQ(inputs[inputs.size() - 2].message, ControlEvent::LEFT_BUTTON_DOWN);
    EXPECT_EQ(inputs.front().message, ControlEvent::MOUSE_MOVE);
    EXPECT_EQ(window->cursor().shape(), Qt::BlankCursor);

    side.clear();
    // The picture ends at x = 80 + 640 = 720, so x = 780 lies in the right margin.
    const QPoint margin = window->mapToGlobal(QPoint(780, 300));
    x.moveTo(margin.x(), margin.y());
    x.sync();
    // The change back to the arrow shows that the window has handled the move; checking for no
    // inputs before that would prove nothing.
    ASSERT_TRUE(processEventsUntil([&] { return window->cursor().shape() == Qt::ArrowCursor; }));
    EXPECT_TRUE(side.inputs().empty());
    EXPECT_TRUE(side.clicks().empty()) << "no viewer click pointer during control";
}

TEST_F(ViewerInputOnXvfb, withoutControlNoInputIsHandedOver)
{
    centredPicture();
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    xClickAt(x, QPoint(180, 110));
    ASSERT_TRUE(processEventsUntil([&] { return side.clicks().size() == 1; })) << "shown as a viewer click";
    EXPECT_EQ(side.clicks()[0], QPoint(100, 50));
    sendKey(QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier, KEYSYM_F4);
    sendKey(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 0x61);
    QWheelEvent wheel(QPointF(200, 200), QPointF(window->mapToGlobal(QPoint(200, 200))), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window.get(), &wheel);
    // Control is pressed through X so that it is really down when the focus is lost: that is the
    // state in which a controlling viewer sends key releases.
    x.pressKey(KEYSYM_CONTROL_L, true);
    x.sync();
    ASSERT_TRUE(processEventsUntil([&] { return QGuiApplication::queryKeyboardModifiers() == Qt::ControlModifier; }));
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(window.get(), &out);
    // Lets go of the key so that it does not stay down on the display.
    x.pressKey(KEYSYM_CONTROL_L, false);
    x.sync();
    settle();
    // One check at the end covers the click, both keys, the wheel and the focus loss, since the
    // list is not cleared in between.
    EXPECT_TRUE(side.inputs().empty());
}

TEST_F(ViewerInputOnXvfb, altF4GoesToThePresenterAndTheWindowStays)
{
    centredPicture();
    side.control = true;
    sendKey(QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier, KEYSYM_F4);
    sendKey(QEvent::KeyRelease, Qt::Key_F4, Qt::AltModifier, KEYSYM_F4);
    // Both events were delivered synchronously, so the messages can be read without running the
    // event loop.
    const auto inputs = side.inputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].message, ControlEvent::KEY_DOWN);
    EXPECT_EQ(inputs[1].message, ControlEvent::KEY_UP);
    // 115 is the Windows virtual-key code of F4, so the message carries that code and not the X
    // keysym.
    EXPECT_EQ(inputs[0].value, 115u);
    // Gives a close that might have been queued the chance to happen before visibility is checked.
    settle();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ViewerInputOnXvfb, losingFocusReleasesHeldModifiersControlFirst)
{
    centredPicture();
    side.control = true;
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    x.pressKey(KEYSYM_CONTROL_L, true);
    x.pressKey(KEYSYM_ALT_L, true);
    x.sync();
    // The focus loss must not be sent before both keys count as held, or fewer than two releases
    // would follow.
    ASSERT_TRUE(processEventsUntil([&] {
        return QGuiApplication::queryKeyboardModifiers() == (Qt::ControlModifier | Qt::AltModifier);
    }));
    // Drops whatever the real key presses have sent, so that exactly the messages caused by the
    // focus loss are counted.
    side.clear();
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(window.get(), &out);
    // The test runs no event loop between these releases and reading the inputs, so the two KEY_UP
    // messages come from the focus loss and not from the keys themselves.
    x.pressKey(KEYSYM_ALT_L, false);
    x.pressKey(KEYSYM_CONTROL_L, false);
    x.sync();
    const auto inputs = side.inputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].message, ControlEvent::KEY_UP);
    // 17 and 18 are the Windows virtual-key codes of Control and Alt; the order of the two is part
    // of what is tested.
    EXPECT_EQ(inputs[0].value, 17u);
    EXPECT_EQ(inputs[1].message, ControlEvent::KEY_UP);
    EXPECT_EQ(inputs[1].value, 18u);
}

TEST_F(ViewerInputOnXvfb, shortcutsNeedExactlyControl)
{
    centredPicture();
    // Shift on top of Control must keep the full-screen shortcut from firing. The same key with
    // Control alone does fire below, which shows that the extra modifier makes the difference.
    sendKey(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, KEYSYM_F);
    settle();
    EXPECT_FALSE(window->isFullScreen());
    const bool stretch = window->stretchMode();
    sendKey(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier, 0x67);
    settle();
    EXPECT_NE(window->stretchMode(), stretch);
    sendKey(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier, KEYSYM_F);
    ASSERT_TRUE(processEventsUntil([&] { return window->isFullScreen(); }));
    // Leaving full screen goes through Control+F11 here, while Control+F entered it, so both
    // shortcuts are exercised.
    sendKey(QEvent::KeyPress, Qt::Key_F11, Qt::ControlModifier, 0xFFC8);
    EXPECT_TRUE(processEventsUntil([&] { return !window->isFullScreen(); }));
}

TEST_F(ViewerInputOnXvfb, rightClickInTheStretchedViewGivesOneToOneCentred)
{
    flatPicture(1920, 1080, 0x808080);
    ASSERT_TRUE(window->stretchMode());
    const QPoint centre(window->width() / 2, window->height() / 2);
    sendMouse(QEvent::MouseButtonPress, centre, Qt::RightButton);
    sendMouse(QEvent::MouseButtonRelease, centre, Qt::RightButton);
    settle();
    ASSERT_FALSE(window->stretchMode());
    int x, y;
    // The middle of the window must show the middle of the picture, 1920 / 2 = 960 and 1080 / 2 =
    // 540; 2 pixels are allowed for rounding.
    ASSERT_TRUE(window->widgetToScreen(centre.x(), centre.y(), x, y));
    EXPECT_NEAR(x, 960, 2);
    EXPECT_NEAR(y, 540, 2);

    // A wheel notch towards the user scrolls 15 down.
    window->verticalBar()->setValue(100);
    // An angle of 120 is one notch, and negative means towards the user. The bar starts at 100, so
    // the step of 15 must end at 115.
    QWheelEvent wheel(QPointF(centre), QPointF(window->mapToGlobal(centre)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window.get(), &wheel);
    EXPECT_EQ(window->verticalBar()->value(), 115);
}

TEST_F(ViewerInputOnXvfb, viewerClicksComeOnlyFromInsideThePicture)
{
    centredPicture();
    // The four presses test the edges of the picture: (10, 10) is margin, (180, 110) is picture
    // (100, 50), (719, 539) is its last pixel (639, 479), and (720, 540) would be (640, 480), one
    // past the end.
    sendMouse(QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
    sendMouse(QEvent::MouseButtonPress, QPoint(180, 110), Qt::LeftButton);
    sendMouse(QEvent::MouseButtonPress, QPoint(719, 539), Qt::LeftButton);
    sendMouse(QEvent::MouseButtonPress, QPoint(720, 540), Qt::LeftButton);
    EXPECT_EQ(side.clicks(), (std::vector<QPoint>{{100, 50}, {639, 479}}));

    // Without a picture, during control, nothing is mapped and nothing forwarded.
    side.control = true;
    window->resetView();
    settle();
    // The same window point gave picture (100, 50) above, so the missing picture is what stops it
    // now.
    sendMouse(QEvent::MouseButtonPress, QPoint(180, 110), Qt::LeftButton);
    sendMouse(QEvent::MouseMove, QPoint(200, 120), Qt::NoButton);
    EXPECT_TRUE(side.inputs().empty());
}

TEST_F(ViewerInputOnXvfb, dropsOfferOnlyExistingFiles)
{
    TemporaryDirectory folder;
    const QString file = QString::fromStdString(folder.path()) + "/report.txt";
    const QString sub = QString::fromStdString(folder.path()) + "/pictures";
    {
        // The inner block closes the file before the drops, so that it exists on disk with its
        // content written.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ASSERT_TRUE(QDir().mkdir(sub));
    auto drop = [&](const QList<QUrl>& urls) {
        // Qt's drop events hold just a pointer to the mime data, so it has to outlive both;
        // sendEvent returns after the window has handled them.
        QMimeData mime;
        mime.setUrls(urls);
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(QPoint(100, 100), actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent e(QPointF(100, 100), actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &e);
        return e.isAccepted();
    };
    EXPECT_TRUE(drop({QUrl::fromLocalFile(file), QUrl::fromLocalFile(sub), QUrl("https://example.org/a.txt")}));
    // A drop with nothing to offer is still accepted, but must not reach the session: the size of
    // 1 below belongs to the first drop, from which the folder and the web address were left out.
    EXPECT_TRUE(drop({QUrl::fromLocalFile(sub)}));
    const auto drops = side.drops();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], QStringList{file});
}

TEST_F(ViewerInputOnXvfb, unknownCursorsAreRequestedOnceInTwoSecondsAndHeldUntilThePresenterIsKnown)
{
    centredPicture();
    window->moveCursor(100, 100, 5, 0);
    EXPECT_TRUE(side.extended().empty()) << "no presenter yet: nothing may go to participant 0";
    // Naming the presenter sends the request held back for cursor 5 at once, without another move.
    window->setPresenterId(42, false);
    auto requests = side.extended();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].subType, 0xE0);
    EXPECT_EQ(requests[0].receiver, 42);
    // The cursor id as four bytes with the highest first, so 5 becomes 0, 0, 0, 5.
    EXPECT_EQ(requests[0].data, (std::vector<uint8_t>{0, 0, 0, 5}));
    // Drawn meanwhile with the substitute's hot spot.
    EXPECT_EQ(window->presenterTracker().hotX, 2);
    EXPECT_EQ(window->presenterTracker().hotY, 2);

    side.clear();
    window->moveCursor(110, 100, 5, 0);
    // Going to cursor 0 and back makes 5 a newly chosen cursor again, so the silence is due to the
    // request made less than two seconds ago and not to an unchanged id.
    window->moveCursor(110, 100, 0, 0);
    clock.now += 1000;
    window->moveCursor(110, 100, 5, 0);
    EXPECT_TRUE(side.extended().empty());
    window->moveCursor(110, 100, 0, 0);
    // 1000 + 2500 = 3500 ms have now passed since the request, which is beyond the two seconds.
    clock.now += 2500;
    window->moveCursor(110, 100, 5, 0);
    EXPECT_EQ(side.extended().size(), 1u) << "asked again after two seconds";

    // Its image arrives: no more requests; a short record is refused.
    const QByteArray bytes = cursorBytes(qRgba(255, 0, 0, 255));
    window->setCursorImage(5, bytes.constData(), bytes.size());
    // Five bytes cannot hold a cursor record, so nothing may be stored for 6.
    window->setCursorImage(6, bytes.constData(), 5);
    EXPECT_EQ(window->cursors().findCursor(6), nullptr);
    side.clear();
    window->moveCursor(110, 100, 0, 0);
    // Well past the two seconds, so the missing request can no longer be explained by the waiting
    // time: the cursor is known.
    clock.now += 5000;
    window->moveCursor(110, 100, 5, 0);
    EXPECT_TRUE(side.extended().empty());
}

TEST_F(ViewerInputOnXvfb, aLateImageLeavesTheCursorThePointerShowsNow)
{
    centredPicture();
    window->setPresenterId(42, false);
    window->moveCursor(100, 100, 5, 0);
    window->moveCursor(100, 100, 9, 0);
    // The answer for 5 comes after the pointer moved on to 9: stored, not shown.
    const QByteArray red = cursorBytes(qRgba(255, 0, 0, 255));
    window->setCursorImage(5, red.constData(), red.size());
    EXPECT_EQ(window->cursors().currentCursorId(), 9);
    EXPECT_EQ(window->presenterTracker().hotX, 2) << "still the substitute";
    window->setCursorImage(9, red.constData(), red.size());
    EXPECT_EQ(window->cursors().currentCursorId(), 9);
    EXPECT_EQ(window->presenterTracker().hotX, 1);
    window->moveCursor(100, 100, 5, 0);
    EXPECT_EQ(window->presenterTracker().hotX, 1) << "5 is known now";
    // One request for 5 and one for 9; coming back to 5 adds none, since its image was stored
    // although it arrived late.
    EXPECT_EQ(side.extended().size(), 2u);
}

TEST_F(ViewerInputOnXvfb, redrawsFollowPositionAndTheNullCursor)
{
    centredPicture();
    window->setPresenterId(42, false);
    const QByteArray bytes = cursorBytes(qRgba(0, 0, 255, 255));
    // Stored before the first move, so that cursor 9 is known and no request is made in this test.
    window->setCursorImage(9, bytes.constData(), bytes.size());
    window->moveCursor(100, 100, 9, 0);
    countRedraws();

    window->moveCursor(100, 100, 0, 0);
    EXPECT_EQ(redraws, 1) << "a change to cursor 0 redraws at once";
    window->moveCursor(100, 100, 9, 0);
    EXPECT_EQ(redraws, 1) << "same place, known cursor: nothing to redraw";
    EXPECT_EQ(window->cursors().currentCursorId(), 9);
    window->moveCursor(101, 100, 9, 0);
    EXPECT_EQ(redraws, 2);
    EXPECT_TRUE(side.extended().empty());
}

TEST_F(ViewerInputOnXvfb, theLocalFlagDrawsThePointerAtTheViewersOwnPosition)
{
    centredPicture();
    window->setPresenterId(42, false);
    side.control = true;
    window->setLocalPointerMode();
    // Moves without a button reach the window only while it tracks the mouse.
    ASSERT_TRUE(processEventsUntil([&] { return window->hasMouseTracking(); }));
    // 380 - 80 = 300 and 260 - 60 = 200.
    sendMouse(QEvent::MouseMove, QPoint(380, 260), Qt::NoButton);  // presenter (300, 200)
    EXPECT_EQ(window->localTracker().x, 300);
    // The last argument is the local flag: the presenter's position (100, 100) is still passed,
    // but the pointer is not to be drawn there.
    window->moveCursor(100, 100, 5, 1);
    EXPECT_FALSE(window->showsPresenterPointer());
    // The viewer's next moves repaint around his own position with the presenter's cursor (the
    // first still with the size of the cursor drawn before).
    sendMouse(QEvent::MouseMove, QPoint(380, 260), Qt::NoButton);
    settle();
    sendMouse(QEvent::MouseMove, QPoint(380, 260), Qt::NoButton);

    // The substitute arrow has its hot spot at (2, 2); its body lies right of and below it.
    const QPoint body(5, 7);
    QImage grab;
    ASSERT_TRUE(processEventsUntil([&] {
        grab = screenPixels();
        // The top left of the arrow is its position less the hot spot, (380 - 2, 260 - 2) = (378,
        // 258); adding (5, 7) probes (383, 265), inside its body.
        return isDark(grab.pixel(QPoint(378, 258) + body));
    })) << saveGrab(window.get(), "local-pointer");
    // The presenter's (100, 100) is window (180, 160), so an arrow drawn there would start at
    // (178, 158). It must be missing now and appear once the presenter's pointer is shown again.
    EXPECT_FALSE(isDark(grab.pixel(QPoint(178, 158) + body)));

    side.control = false;
    window->setPresenterPointerMode();
    window->updateView();
    ASSERT_TRUE(processEventsUntil([&] {
        grab = screenPixels();
        return isDark(grab.pixel(QPoint(178, 158) + body));
    })) << saveGrab(window.get(), "presenter-pointer");
    saveGrab(window.get(), "presenter-pointer");
}

TEST_F(ViewerInputOnXvfb, unavailableOverlayShowsALargeLineAndSmallOnes)
{
    centredPicture();
    window->setStatusText("Please wait...\nYou are unable to view the remote computer's screen.");
    window->showPaused(true);
    side.paused = true;
    const auto lines = window->unavailableLayout(800, 600);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "Please wait...");
    EXPECT_EQ(lines[0].font.pixelSize(), 70);
    EXPECT_EQ(lines[1].font.pixelSize(), 20);
    EXPECT_TRUE(lines[2].text.isEmpty());
    EXPECT_TRUE(lines[3].text.isEmpty());
    const QFontMetrics big(lines[0].font), small(lines[1].font);
    // The large line is centred on the window: half of 800, less half its own width.
    EXPECT_EQ(lines[0].baseline.x(), 400 - big.horizontalAdvance(lines[0].text) / 2);
    // Baselines are stacked from font metrics: below the large line come its descent, a gap of 5
    // and the small font's ascent. Between small lines it is the gap and one full font height.
    EXPECT_EQ(lines[1].baseline.y(), lines[0].baseline.y() + 5 + big.descent() + small.ascent());
    EXPECT_EQ(lines[2].baseline.y(), lines[1].baseline.y() + 5 + small.height());
    // An empty line centred on its own would start at 400, so equal x values show that the small
    // lines share one left edge.
    EXPECT_EQ(lines[1].baseline.x(), lines[2].baseline.x());

    window->updateView();
    QImage grab;
    const int bandTop = lines[0].baseline.y() - big.ascent() - 5 - 5;
    ASSERT_TRUE(processEventsUntil([&] {
        grab = screenPixels();
        // Window (100, 80) is picture (20, 20), plain 0x80 grey until the shade covers it.
        return isDark(grab.pixel(100, 80));
    })) << saveGrab(window.get(), "unavailable");
    saveGrab(window.get(), "unavailable");
    // Dark shade outside the band, light band behind the text, the large line in its colour.
    EXPECT_GT(qRed(grab.pixel(5, bandTop + 3)), 0xA0);
    bool blue = false;
    // Where the glyphs fall depends on the font, so the row halfway up the large letters is
    // searched and one pixel in the text colour is enough.
    for (int x = 0; x < 800 && !blue; ++x) {
        const QRgb p = grab.pixel(x, lines[0].baseline.y() - big.ascent() / 2);
        blue = qBlue(p) > 0xE0 && qRed(p) < 0x90 && qGreen(p) < 0x90;
    }
    EXPECT_TRUE(blue);
}

TEST_F(ViewerInputOnXvfb, pauseBandShowsThePauseText)
{
    centredPicture();
    window->setPausedText("Paused by the presenter");
    // showPaused is not called here, unlike for the unavailable overlay: the paused state alone
    // brings up the band with its text.
    side.paused = true;
    window->updateView();
    QImage grab;
    ASSERT_TRUE(processEventsUntil([&] {
        grab = screenPixels();
        // The second point lies at half the window's height, in the band, which must stay lighter
        // than the shade around it.
        return isDark(grab.pixel(100, 80)) && !isDark(grab.pixel(100, 300));
    })) << saveGrab(window.get(), "paused");
    saveGrab(window.get(), "paused");
    bool red = false;
    // Searches 20 rows either side of the middle, 280 to 319, for a pixel in the red of the text,
    // wherever the font puts it.
    for (int x = 0; x < 800 && !red; ++x)
        for (int y = 280; y < 320 && !red; ++y) {
            const QRgb p = grab.pixel(x, y);
            red = qRed(p) > 0x70 && qGreen(p) < 0x30 && qBlue(p) < 0x30;
        }
    EXPECT_TRUE(red);
}

// A repaint of a changed box draws the pointer only where it meets it: one elsewhere leaves the
// pointer as it was, one under it draws it again on top of the new box.
TEST_F(ViewerInputOnXvfb, thePointerStaysOverRepaintsOfBoxesInTheStretchedView)
{
    resizeClient(800, 600);
    flatPicture(1200, 900, 0x808080);
    window->setStretchMode(true, -1, -1);
    ASSERT_TRUE(processEventsUntil([&] { return window->stretchMode(); }));
    settle();
    window->setPresenterId(42, false);
    const QByteArray bytes = cursorBytes(qRgba(0, 0, 255, 255));
    window->setCursorImage(9, bytes.constData(), bytes.size());
    window->moveCursor(600, 450, 9, 0);
    // Window points: inside the drawn pointer (its hot spot is its pixel (1, 1)), inside the box
    // under it but below the pointer, inside the box at the top left.
    auto at = [&](int x, int y) {
        // The window does the conversion, so the points follow whatever scale the stretched view
        // has.
        QPoint p;
        EXPECT_TRUE(window->screenToWidget(x, y, p.rx(), p.ry()));
        return p;
    };
    // The second box covers picture (592, 448) to (607, 463), so (598, 462) is in its next to last
    // row. At a scale of two thirds that is 8 window pixels below the hot spot, while the 8-pixel
    // pointer reaches 6 below it.
    const QPoint pointer = at(600, 450) + QPoint(1, 1), under = at(598, 462), corner = at(6, 6);
    auto blue = [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60; };
    auto red = [](QRgb p) { return qRed(p) > 200 && qBlue(p) < 60 && qGreen(p) < 60; };
    QImage grab;
    ASSERT_TRUE(processEventsUntil([&] {
        grab = screenPixels();
        return grab.rect().contains(pointer) && blue(grab.pixel(pointer));
    })) << saveGrab(window.get(), "stretched-pointer");

    VideoFrame box;
    screens::sizeFrame(box, 16, 16);
    box.fill(0xFF0000);
    // The first box is far from the pointer, the second contains its position (600, 450).
    for (const QPoint& place : {QPoint(0, 0), QPoint(592, 448)}) {
        clock.now += 200;
        window->beginFrame();
        window->onRectDecoded(box, place.x(), place.y(), 16, 16);
        window->onFrameDecoded();
        window->refresh();
        const QPoint inside = place.x() == 0 ? corner : under;
        EXPECT_TRUE(processEventsUntil([&] {
            grab = screenPixels();
            return red(grab.pixel(inside));
        })) << saveGrab(window.get(), "stretched-box");
        // Judged on the very grab in which the box turned red, so the new box and the pointer are
        // seen together.
        EXPECT_TRUE(blue(grab.pixel(pointer))) << "after the box at " << place.x() << ", " << place.y();
    }
    saveGrab(window.get(), "stretched-pointer-after-boxes");
}
