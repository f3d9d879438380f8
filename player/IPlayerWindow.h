// What the playback engine and the drawing scene need of the player's main window. Tapeloom
// implements it; tests put a recording double in its place.
//
// Every operation is called on the GUI thread: the engine's reports arrive queued, and the scene
// hands its layout calls to the GUI thread itself.
#pragma once

#include <QRectF>
#include <QSize>
#include <QString>

class QObject;

class IPlayerWindow {
public:
    virtual ~IPlayerWindow() {}

    // The object that receives the engine's queued reports; it lives on the GUI thread.
    virtual QObject* windowObject() = 0;
    virtual void onPlayerStatus(int status) = 0;
    virtual void onPlayerPositionChanged(quint64 seconds) = 0;
    virtual void onInvalidFileFormat() = 0;

    virtual void setTitleFile(const QString& title) = 0;
    virtual void showWindow() = 0;
    virtual bool playAfterOpen() const = 0;

    virtual bool isFullScreenView() const = 0;
    virtual bool isStretched() const = 0;
    virtual void calcFullscreenStretched() = 0;
    virtual void showFullScreenFrame(int width, int height) = 0;
    virtual void fitWindowToFrame(int width, int height) = 0;
    virtual void stretchToWindow() = 0;
    virtual void showActualSize() = 0;
    // The window's drawing area in pixels, and the part of the scene it shows.
    virtual QSize viewSize() const = 0;
    virtual QRectF visibleSceneRect() const = 0;
};
