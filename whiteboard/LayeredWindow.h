// The transparent window that whiteboard drawings are made on, in one of two modes fixed at
// construction.
//
// Presenter: a frameless tool-tip window over the whole virtual desktop; each committed change goes
// to the host as the overlay painted into the captured frames, and objects that viewers send are
// painted here (receiveObject). Viewer: a tool window over the viewer window, following it as its
// window-events listener; each finished object is mapped to picture coordinates and sent to the
// presenter, then the layer is cleared (the drawing comes back inside the shared picture).
//
// GUI thread only. The layer owns every object, image and window it creates; host and owner
// outlive it. Escape reaches the layer through its filter on itself and on the host's main window.
#pragma once

#include "GObject.h"
#include "GText.h"
#include "LayerHost.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

class GPointer;
class GTextViewer;
class ViewerTextEdit;
class QPaintEvent;
class QMouseEvent;

// The drawing tools.
enum WhiteboardTool {
    ToolNone = 0,
    ToolLine = 1,
    ToolFreeHand = 2,
    ToolRectangle = 3,
    ToolFilledRectangle = 4,
    ToolEllipse = 5,
    ToolFilledEllipse = 6,
    ToolRightArrow = 7,
    ToolLeftArrow = 8,
    ToolFRightArrow = 9,
    ToolFLeftArrow = 10,
    ToolLaserPointer = 11,
    ToolEraser = 12,
    ToolEraseAll = 13,
    ToolText = 14,
};

// Sub-types of the whiteboard's extended control messages.
enum WhiteboardMessageType {
    WhiteboardAllowDrawing = 71,   // presenter to a viewer, no payload
    WhiteboardDenyDrawing = 72,    // presenter to a viewer, no payload
    WhiteboardObject = 73,         // viewer to the presenter, one object in its wire form
    WhiteboardPointerAck = 74,     // presenter to a pointer's owner, no payload
};

class LayeredWindow : public QWidget, public ViewerDlg::IWindowEventsListener, public TextLayer {
    Q_OBJECT
public:
    // A viewer's stand-in for the transparent colour while it draws; sent as transparent again.
    static constexpr QRgb ViewerEraserColor = 0xffa1b2c1;
    // Every pixel of an empty layer.
    static constexpr QRgb EmptyPixel = 0x00000013;

    LayeredWindow(bool presenterMode, LayerOwner* owner, LayerHost* host, const QColor& colour,
                  QWidget* parent = nullptr);
    ~LayeredWindow() override;

    void setTool(int tool);
    void showLayer();
    // Escape and the right button: end the stroke in progress, else drop the tool.
    void cancelTool();
    void copyLayer(QImage& out) const;
    // Shows nothing for one repaint; the drawing stays for the next opening.
    void repaintEmpty();
    void hideTextEdit();
    // A viewer's confirmed text: it follows the mouse until a click places (left) or drops it.
    void placeTextPicture(const QPixmap& picture);
    GTextViewer* textPicture() const { return m_textPicture; }
    // A viewer's text window; none before the text tool is first chosen.
    ViewerTextEdit* viewerTextEdit() const { return m_viewerTextEdit; }
    void updatePresenterId();
    void textFormat(QString& family, double& size, bool& bold, bool& italic, bool& underline) const;
    void setTextFormat(const QString& family, double size, bool bold, bool italic, bool underline);

    // The exchange with the other side.
    void sendObject(int subType, const char* data, int length);
    void sendToParticipant(int subType, int participantId, const char* data, int length);
    void sendFinishedObject();
    // A viewer's answer to the presenter's acknowledgement: the pointer's latest position, or once
    // pointer off after the release.
    void sendPointerState();
    // The presenter's handling of one object from senderId; takes data (new[]) and frees it on
    // every path. Objects that are short, unknown or from a participant without the drawing right
    // are dropped silently.
    void receiveObject(int senderId, char* data, int length);
    // A participant left: its laser pointer leaves the picture with it. The whiteboard panel
    // calls it with the entries it is told are removed.
    void onParticipantLeft(int participantId);
    // The mapping of a stretched viewer window: picture = factor x (layer - margin).
    void viewScale(double& sx, double& sy, int& dx, int& dy) const;
    void movePointer(const QPoint& point);
    void setPointerCursor(bool pressed);
    // Layer coordinates of a viewer to picture coordinates.
    void mapToPicture(GObject* object) const;
    // The pen width a viewer sees while drawing: as the stroke will look in the shared picture.
    int previewPenWidth() const;
    // Moves the edges of the box start-end that the handle drags by (dx, dy); an edge stops on the
    // opposite one, and anchor, the mouse position, takes the stopped coordinates.
    static void resizeTextBox(int handle, int dx, int dy, QPoint& start, QPoint& end, QPoint& anchor);

    // For the toolbar and for tests.
    int tool() const { return m_tool; }
    GObject* currentObject() const { return m_object; }
    bool isDrawing() const { return m_drawing; }
    bool isShownFlag() const { return m_shown; }
    double veilOpacity() const { return m_veilOpacity; }
    int presenterId() const { return m_presenterId; }
    const QImage& pointerSnapshot() const { return m_pointerSnapshot; }
    GPointer* localPointer() const { return m_localPointer; }
    QColor penColor() const { return m_penColor; }
    int penWidth() const { return m_penWidth; }
    bool isPresenterMode() const { return m_presenterMode; }
    LayerHost* host() const { return m_host; }

    // ViewerDlg::IWindowEventsListener
    void onWindowResized(int width, int height) override;
    void onWindowMoved(int x, int y) override;
    void onWindowShown() override;
    void onWindowHidden() override;

    // TextLayer
    QWidget* layerWidget() override { return this; }
    TextFormat textFormat() const override;
    void setTextFormat(const TextFormat& format) override;
    QColor drawingColor() const override { return m_penColor; }

signals:
    void usedTool(int tool);
    void colorChanged(QColor color);

public slots:
    void onColorChanged(QColor color);
    void onPenWidthChanged(int width);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void initPresenterMode();
    void initViewerMode();
    void createShape();
    void showVeil();
    void hideVeil();
    bool penIsTransparent() const;
    void setToolCursor(const char* name, int hotX = 0, int hotY = 0);
    static void clearImage(QImage& image);
    // The presenter's text box, driven by the mouse.
    void pressText(QMouseEvent* e);
    void dragText(QMouseEvent* e);
    void releaseText();
    void updateTextCursor(const QPoint& point);
    // Renders the open box into the drawing, as a press outside it does.
    void commitTextBox();
    void moveTextPicture(const QPoint& point);
    void dropTextPicture(QMouseEvent* e);
    GText* textOfObject() const { return static_cast<GText*>(m_object); }
    // A laser pointer or a pointer-off from the sender (types 11 and 16).
    void receivePointer(int senderId, const unsigned char* data);
    void dropPointerSnapshot();

    GObject* m_object = nullptr;
    QImage m_layer;
    QImage m_working;
    TextFormat m_textFormat;
    QColor m_penColor;
    LayerHost* m_host;
    bool m_drawing = false;
    int m_penWidth = 11;
    int m_tool = ToolNone;
    GTextViewer* m_textPicture = nullptr;
    ViewerTextEdit* m_viewerTextEdit = nullptr;
    double m_veilOpacity = 0.05;
    bool m_shown = true;
    bool m_strokeCancellable = true;
    bool m_presenterMode;
    int m_presenterId = 0;
    QPoint m_lastPointer;
    QImage m_pointerSnapshot;
    // Whose pointer the snapshot shows (0: none).
    int m_pointerOwner = 0;
    GPointer* m_localPointer = nullptr;
    // A viewer answers only one acknowledgement after the release, with pointer off.
    bool m_pointerOffSent = true;
    LayerOwner* m_owner;
};

// The hot spot of a laser-pointer picture of that size.
inline QPoint pointerHotSpot(int width, int height)
{
    return QPoint(width / 2 + 1, height / 2 + 1);
}
