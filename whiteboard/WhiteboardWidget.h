// Holds the drawing toolbar and the drawing layer of the whiteboard panel together, for one role
// fixed at construction: shows the layer while the panel's button is checked and hides it, on the
// presenter taking the drawing off the shared screen and withdrawing every drawing right, when it
// is unchecked. It passes the controller's incoming objects and pointer acknowledgements to the
// layer and answers the layer's questions about the reset flag and the drawing right.
//
// Shows nothing itself. Owns the layer and the toolbar (which sits in the parent); GUI thread only.
#pragma once

#include "whiteboard/LayerHost.h"

#include <QPointer>
#include <QWidget>

#include "whiteboard/HighlightToolbar.h"
class LayeredWindow;
class ParticipantInfo;
class WhiteboardPanel;

class WhiteboardWidget : public QWidget, public LayerOwner {
    Q_OBJECT
public:
    // host: the controller when none is given.
    WhiteboardWidget(bool presenter, WhiteboardPanel* panel, QWidget* parent, LayerHost* host = nullptr);
    ~WhiteboardWidget() override;

    // Takes data (new[]) as the layer does.
    void receiveObject(int senderId, char* data, int length);
    void sendPointerState();
    // An empty layer, the free-hand tool and a fresh presenter id.
    void resetDrawing();
    // On the presenter's closing: every participant the menu grants gets a withdrawal.
    void revokeAllDrawingRights();
    void eraseAll();
    void clearParticipants();
    void addParticipant(ParticipantInfo* participant);
    // Also takes the participant's laser pointer off the picture.
    void removeParticipant(ParticipantInfo* participant);
    // Stops following the panel's button and goes with the next turn of the event loop.
    void retire();

    void setResetFlag(bool reset) { m_reset = reset; }
    bool isPresenter() const { return m_presenter; }
    HighlightToolbar* toolbar() const { return m_toolbar; }
    LayeredWindow* layer() const { return m_layer; }

    // LayerOwner
    bool resetFlag() override { return m_reset; }
    bool mayDraw(int participantId) override;

public slots:
    void onBtnCloseClicked();
    void onActionButtonClicked(bool checked);

private:
    QPointer<HighlightToolbar> m_toolbar;
    LayeredWindow* m_layer = nullptr;
    WhiteboardPanel* m_panel;
    bool m_presenter;
    QWidget* m_parent;
    bool m_reset = false;
    LayerHost* m_host;
};
