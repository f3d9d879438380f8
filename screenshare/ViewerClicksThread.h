// The viewers' click pointers of the presenter: one window per participant, shown for five
// seconds after that participant's last click, removed when it expires, when its participant
// leaves and when the control channel resets.
//
// The pointer list is used by the GUI thread (show, create, recolour), this thread (expiry), the
// control channel thread (removeAll) and the session thread (removeParticipant), always under
// the recursive lock. Windows are made on the GUI thread (createViewerPointer is queued there)
// and handed back to it for deletion through the owner's onGuiEvent. Clicks carry no checked
// sender, so the number of windows and the length of names are capped: a made-up id stream
// replaces the oldest pointer instead of flooding the desktop.
#pragma once

#include "base/Thread.h"
#include "screenshare/PresenterMessages.h"

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <mutex>
#include <vector>

class ColorManager;
class ProviderCommunicator;
class ViewerClickPointer;

class ViewerClicksThread : public QObject, public Thread {
    Q_OBJECT
public:
    static constexpr int DISPLAY_MILLIS = 5000;
    static constexpr int SWEEP_MILLIS = 1000;
    static constexpr int MAX_POINTERS = 16;
    static constexpr int MAX_NAME_LENGTH = PresenterMessages::MAX_NAME_LENGTH;

    // GUI thread (the windows belong to the thread that owns this object).
    ViewerClicksThread();
    ~ViewerClicksThread() override;

    void setOwner(ProviderCommunicator* owner) { m_owner = owner; }
    void setColorManager(ColorManager* colours) { m_colorManager = colours; }
    ColorManager* colorManager() const { return m_colorManager; }
    void setPointerPixmap(const QPixmap& arrow) { m_arrow = arrow; }
    void setColors(const QColor& text, const QColor& frame, const QColor& fill, const QColor& fillTop);

    void run() override;
    bool deleteWhenDone() override { return false; }

    // GUI thread: (x, y) in shared-picture coordinates.
    void showClick(int x, int y, int participantId, const QString& name);
    void updatePointerColor(int participantId, const QString& name);
    void removeParticipant(int participantId, const QString& name);
    void removeAll();
    // Any thread: the number of pointers.
    int count();

signals:
    void createViewerPointer(int x, int y, int participantId, QString name);

private slots:
    void onCreateViewerPointer(int x, int y, int participantId, QString name);

private:
    // Under the lock.
    ViewerClickPointer* find(int participantId, const QString& name);
    void remove(ViewerClickPointer* pointer);
    void removeExpired();
    QColor colourOf(int participantId);
    int scaled(int ms) const;

    std::recursive_mutex m_lock;
    std::vector<ViewerClickPointer*> m_pointers;
    ProviderCommunicator* m_owner;
    ColorManager* m_colorManager;
    QPixmap m_arrow;
    QColor m_textColor, m_frameColor, m_fillColor, m_fillTopColor;
};
