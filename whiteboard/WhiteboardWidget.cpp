/*
 * Ties the panel's button to the drawing layer and its toolbar. A toggle of the button or its
 * action reaches onActionButtonClicked, which shows or hides the layer and hands the host the
 * picture to overlay. The reset flag defers resetDrawing to the next opening. On the presenter,
 * closing also goes through the toolbar's participants menu to withdraw drawing rights. The layer
 * is built before the toolbar, which takes a pointer to it, and they are destroyed in reverse.
 */
#include "whiteboard/WhiteboardWidget.h"

#include "controller/Dlv.h"
#include "ui/panels/ParticipantInfo.h"
#include "whiteboard/HighlightToolbar.h"
#include "whiteboard/LayeredWindow.h"
#include "whiteboard/WhiteboardPanel.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

WhiteboardWidget::WhiteboardWidget(bool presenter, WhiteboardPanel* panel, QWidget* parent, LayerHost* host)
    : QWidget(parent), m_panel(panel), m_presenter(presenter), m_parent(parent),
      m_host(host ? host : Dlv::instance())
{
    hide();
    const QColor colour = m_panel ? m_panel->ownColor() : QColor();
    m_layer = new LayeredWindow(m_presenter, this, m_host, colour);
    if (Dlv* controller = Dlv::instance()) {
        controller->curtainManager().registerWindow(m_layer->effectiveWinId());
        controller->curtainManager().addOwnWindow(m_layer->effectiveWinId());
    }
    // The toolbar's parent is the panel's parent, not this widget, so it can be destroyed earlier.
    // m_toolbar then becomes null, hence the checks before its use.
    m_toolbar = new HighlightToolbar(m_panel, m_layer, m_parent);
    m_toolbar->setParticipantsEnabled(m_presenter);
    if (m_panel) {
        if (QAction* action = m_panel->toolbarAction())
            connect(action, &QAction::toggled, this, &WhiteboardWidget::onActionButtonClicked);
        if (QPushButton* button = m_panel->toolButton())
            connect(button, &QPushButton::toggled, this, &WhiteboardWidget::onActionButtonClicked);
    }
    connect(m_toolbar, &HighlightToolbar::btnCloseClicked, this, &WhiteboardWidget::onBtnCloseClicked);
    // The opening that builds the widget checked the button before the connection above: it
    // would leave the layer hidden and without a tool, so every stroke went to the window below.
    if (m_panel && m_panel->toolButton() && m_panel->toolButton()->isChecked()) {
        // Makes the call below take the reset branch before showing the layer; the flag is false
        // again afterwards.
        m_reset = true;
        onActionButtonClicked(true);
    }
}

WhiteboardWidget::~WhiteboardWidget()
{
    // The window id comes from the layer, so this has to precede its deletion.
    if (Dlv* controller = Dlv::instance())
        controller->curtainManager().removeOwnWindow(m_layer->effectiveWinId());
    // The toolbar drives the layer: it goes first.
    delete m_toolbar;
    delete m_layer;
}

void WhiteboardWidget::retire()
{
    if (m_panel) {
        if (QAction* action = m_panel->toolbarAction())
            disconnect(action, nullptr, this, nullptr);
        if (QPushButton* button = m_panel->toolButton())
            disconnect(button, nullptr, this, nullptr);
    }
    // From here on onBtnCloseClicked does nothing, so a late click cannot close the panel that now
    // has another widget.
    m_panel = nullptr;
    if (m_toolbar)
        m_toolbar->hide();
    m_layer->hide();
    // An immediate delete would destroy the toolbar while its close signal may still be on the
    // call stack.
    deleteLater();
}

void WhiteboardWidget::receiveObject(int senderId, char* data, int length)
{
    m_layer->receiveObject(senderId, data, length);
}

void WhiteboardWidget::sendPointerState()
{
    m_layer->sendPointerState();
}

void WhiteboardWidget::resetDrawing()
{
    // Erasing is issued as a tool, so free hand has to follow it to be the tool left selected. The
    // toolbar is told below because the layer was changed directly.
    m_layer->setTool(ToolEraseAll);
    m_layer->setTool(ToolFreeHand);
    m_layer->updatePresenterId();
    if (m_toolbar)
        m_toolbar->onUsedTool(ToolFreeHand);
}

void WhiteboardWidget::revokeAllDrawingRights()
{
    QMenu* menu = m_toolbar ? m_toolbar->participantsMenu() : nullptr;
    if (!menu)
        return;
    QAction* allUsers = m_toolbar->allUsersAction();
    // Read once before the loop, which unticks the entry with id 0 on its way. With entries 0, 5
    // and 7 and everyone granted, 5 and 7 are both sent a denial whatever their own ticks;
    // otherwise, with just 7 ticked, 7 alone is sent one and is unticked.
    const bool everyone = allUsers && allUsers->isChecked();
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        const int id = action->data().toInt();
        if (everyone) {
            if (id == 0)
                action->setChecked(false);
            else
                m_layer->sendToParticipant(WhiteboardDenyDrawing, id, nullptr, 0);
        } else if (action->isChecked() && id != 0) {
            m_layer->sendToParticipant(WhiteboardDenyDrawing, id, nullptr, 0);
            action->setChecked(false);
        }
    }
}

void WhiteboardWidget::eraseAll()
{
    m_layer->setTool(ToolEraseAll);
}

void WhiteboardWidget::clearParticipants()
{
    if (m_toolbar && m_toolbar->participantsMenu())
        m_toolbar->participantsMenu()->clear();
}

void WhiteboardWidget::addParticipant(ParticipantInfo* participant)
{
    if (m_toolbar)
        m_toolbar->addParticipant(participant);
}

void WhiteboardWidget::removeParticipant(ParticipantInfo* participant)
{
    if (m_toolbar)
        m_toolbar->removeParticipant(participant);
    // The toolbar is handed even a null participant, but the layer needs an id.
    if (participant)
        m_layer->onParticipantLeft(participant->id);
}

bool WhiteboardWidget::mayDraw(int participantId)
{
    // Without a toolbar nobody may draw.
    return m_toolbar && m_toolbar->mayDraw(participantId);
}

void WhiteboardWidget::onBtnCloseClicked()
{
    // Goes through the panel, which may retire this widget if the role has changed.
    if (m_panel)
        m_panel->close();
}

void WhiteboardWidget::onActionButtonClicked(bool checked)
{
    if (checked) {
        // Resetting before showLayer keeps the old drawing from appearing first.
        if (m_reset) {
            resetDrawing();
            m_reset = false;
        }
        m_layer->showLayer();
        // The text tool bars show with the layer here once they exist.
        QImage copy;
        // Closing on the presenter leaves the host with a null image, so opening supplies the
        // layer's picture again.
        m_layer->copyLayer(copy);
        if (m_host)
            m_host->setWhiteboardOverlay(copy);
        return;
    }
    if (m_presenter)
        m_layer->repaintEmpty();
    m_layer->hideTextEdit();
    m_layer->hide();
    // A viewer's closing ends with its own layer; the overlay and the rights of others are left
    // alone.
    if (m_presenter) {
        if (m_host)
            m_host->setWhiteboardOverlay(QImage());
        revokeAllDrawingRights();
    }
}
