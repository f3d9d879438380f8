// What the drawing-layer tests share: the application on a private display, and a stand-in for
// the controller and the whiteboard widget that records what the layer sends and hands over.
#pragma once

#include "tests/harness/GuiTest.h"
#include "whiteboard/LayeredWindow.h"
#include "whiteboard/ObjectWire.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

inline QApplication* layerApplication()
{
    // The fixed size matters: the tool bar tests work out positions at the desktop's right edge
    // from a width of 1280. The result can be null, so callers check it before they make a widget.
    return guiApplication(TestDisplay::Options::ofSize(1280, 1024));
}

struct SentMessage {
    int subType;
    int receiver;
    std::string bytes;
};

// One object plays both roles, so makeLayer passes this twice. The getters answer from public
// fields, which a test sets to describe the session the layer should see.
class LayerRig : public LayerHost, public LayerOwner {
public:
    LayerRig() : mainWindowWidget(new QWidget), viewer(new QWidget)
    {
        mainWindowWidget->setWindowTitle("main window");
        viewer->setGeometry(100, 80, 640, 480);
    }
    ~LayerRig() override
    {
        // The layer must go first. A viewer's layer is a child of the viewer widget, so deleting
        // the widget first would delete the layer too and leave the unique_ptr to delete it again.
        layer.reset();
        delete viewer;
        delete mainWindowWidget;
        // A dropped tool's object goes through the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    LayeredWindow* makeLayer(bool presenter, const QColor& colour = QColor(255, 0, 0))
    {
        // The new layer is constructed before reset destroys the old one, so both exist for a
        // moment. A pointer from an earlier call dangles afterwards.
        layer.reset(new LayeredWindow(presenter, this, this, colour));
        return layer.get();
    }

    // LayerHost
    void sendExtendedControl(uint8_t subType, int receiverId, const char* data, int length) override
    {
        // Copied, because the record outlives the call. Null data is recorded as an empty string,
        // whatever the length.
        sent.push_back({subType, receiverId, std::string(data ? data : "", data ? (size_t)length : 0)});
        if (onSend)
            onSend(sent.back());
    }
    void setWhiteboardOverlay(const QImage& image) override
    {
        // A deep copy keeps later painting out of the record. The copy of a null image is null
        // again, which is how the erase test recognises a cleared overlay.
        overlays.push_back(image.copy());
    }
    int ownParticipantId() override { return ownId; }
    int presenterParticipantId() override { return presenterId; }
    QWidget* mainWindow() override { return mainWindowWidget; }
    bool isWhiteboardPanelOpen() override { return panelOpen; }
    bool isWhiteboardPanelAllowed() override { return panelAllowed; }
    int presenterPicturePercent() override { return presenterPercent; }
    int viewerPicturePercent() override { return viewerPercent; }
    int capturedMonitor() override { return monitor; }
    bool monitorOffset(int, QPoint& out) override
    {
        // Any monitor index succeeds with the same shift, which is (0, 0) unless a test sets it.
        out = monitorShift;
        return true;
    }
    QWidget* viewerWindow() override { return viewer; }
    void setViewerWindowListener(ViewerDlg::IWindowEventsListener* l) override { listener = l; }
    bool viewerStretchMode() override { return stretch; }
    bool viewerKeepAspect() override { return keepAspect; }
    QPoint viewerScrollOffset() override { return scroll; }
    QSize viewerPictureSize() override { return pictureSize; }

    // LayerOwner
    bool resetFlag() override { return reset; }
    bool mayDraw(int participantId) override { return allUsers || drawers.count(participantId); }

    QWidget* mainWindowWidget;
    QWidget* viewer;
    std::unique_ptr<LayeredWindow> layer;
    std::vector<SentMessage> sent;
    std::function<void(const SentMessage&)> onSend;
    std::vector<QImage> overlays;
    ViewerDlg::IWindowEventsListener* listener = nullptr;
    int ownId = 5;
    int presenterId = 1;
    bool panelOpen = true;
    bool panelAllowed = true;
    int presenterPercent = 100;
    int viewerPercent = 100;
    int monitor = -1;
    QPoint monitorShift;
    bool stretch = false;
    bool keepAspect = false;
    QPoint scroll;
    QSize pictureSize{640, 480};
    bool reset = false;
    bool allUsers = false;
    std::set<int> drawers;
};

// Big-endian words as wire bytes.
inline std::string words(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values) {
        ByteArray w = writeUInt32BE(v);
        out.append(w.data(), (size_t)w.size());
    }
    return out;
}

inline int wordAt(const std::string& bytes, int index)
{
    // The index counts words, not bytes: index 2 reads from byte 8. The string must hold at least
    // (index + 1) * 4 bytes.
    return readUInt32BE(reinterpret_cast<const unsigned char*>(bytes.data()), index * 4);
}

// A heap copy as the controller hands it over.
inline char* heapCopy(const std::string& bytes)
{
    // Allocates at least one byte even for empty input. The memory comes from new[], so whoever
    // takes it over must release it with delete[].
    char* copy = new char[bytes.size() ? bytes.size() : 1];
    std::copy(bytes.begin(), bytes.end(), copy);
    return copy;
}

inline QImage layerOf(LayeredWindow* layer)
{
    QImage out;
    layer->copyLayer(out);
    return out;
}

// How many pixels of the image are not fully transparent.
inline int paintedPixels(const QImage& image)
{
    // A fresh layer's pixels are 0x00000013: blue is set but alpha is 0, so they count as
    // unpainted.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                ++n;
    return n;
}

// A mouse event straight to the widget, with the buttons held after it.
inline void mouse(QWidget* w, QEvent::Type type, const QPoint& p, Qt::MouseButton button, Qt::MouseButtons held)
{
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and its effects can be checked on return.
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
