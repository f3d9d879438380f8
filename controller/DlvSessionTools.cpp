// The controller's session tools: recording, the whiteboard overlay, the pause sign, bold
// labels and screen offsets.
#include "controller/Dlv.h"

#include "controller/Application.h"

#include "config/SettingsKeys.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

using namespace SettingsKeys;

void Dlv::startRecording(const QString& folder)
{
    // The folder comes from the first source that has one: the argument, the directory the
    // recorder already uses, or the user's choice. The recorder is not started if the user picks
    // none.
    if (!folder.isEmpty()) {
        m_sessionRecorder.setDirectory(folder);
        m_sessionRecorder.start();
        return;
    }
    if (!m_sessionRecorder.directory().isEmpty()) {
        m_sessionRecorder.start();
        return;
    }
    // The default folder is made so that the chooser can open in it, and goes again when the
    // user picks another or none.
    QStringList made;
    QString chosen = proposedRecordingFolder(made);
    if (Application* application = qobject_cast<Application*>(QCoreApplication::instance()))
        application->browseRecordingFolder(chosen);
    else
        chosen.clear();
    // This has to run before the return below, or a cancelled choice would leave empty folders
    // behind.
    dropUnusedFolders(made, chosen);
    if (chosen.isEmpty())
        return;
    m_sessionRecorder.setDirectory(chosen);
    m_sessionRecorder.start();
}

void Dlv::stopRecording()
{
    // The path is read before stop because it tells afterwards whether a file was open at all, and
    // it names the file if finishing fails.
    const QString open = m_sessionRecorder.filePath();
    const bool finished = m_sessionRecorder.stop(false);
    if (open.isEmpty())
        return;
    if (finished)
        log("stopRecording: saved %s", m_sessionRecorder.finishedPath().toLocal8Bit().constData());
    else
        log("stopRecording: the recording could not be finished and stays as %s", open.toLocal8Bit().constData());
}

void Dlv::toggleRecording()
{
    if (m_sessionRecorder.isRecording())
        stopRecording();
    else
        startRecording(m_configurationManager.readString(SAVED_REC_LOCATION, QString()));
    m_trayManager.updateRecordingState();
}

void Dlv::prepareRecorder(const QByteArray& key)
{
    // A running recording is finished under its old name before the recorder gets a new one.
    stopRecording();
    QByteArray name = key;
    name.replace("-", "");
    m_sessionRecorder.setName(name.constData());
    m_sessionRecorder.setProviderCommunicator(&m_providerCommunicator);
    m_sessionRecorder.setViewerCommunicator(&m_viewerCommunicator);
    m_sessionCommunicator.recorder = &m_sessionRecorder;
    m_sessionRecorder.clearCursorCache();
}

void Dlv::setWhiteboardOverlay(const QImage& overlay)
{
    m_whiteboardOverlay.set(overlay);
}

void Dlv::whiteboardOverlay(QImage& out)
{
    out = m_whiteboardOverlay.copy();
}

void Dlv::drawPauseSign(QPainter* painter, int width, int height)
{
    const qreal opacity = painter->opacity();
    const QBrush brush = painter->brush();
    const QPen pen = painter->pen();
    painter->setOpacity(0.5);
    painter->setPen(Qt::NoPen);
    // QRect takes both corners as part of the rectangle, hence the subtraction of 1.
    painter->fillRect(QRect(QPoint(0, 0), QPoint(width - 1, height - 1)), QBrush(Qt::black, Qt::SolidPattern));
    // All sizes follow from the height. For 600 by 400, s is 80, b is 20, h is 40 and top is 160,
    // so the two bars are 20 wide and 80 high and start at x 260 and x 320, centred in the
    // picture.
    const int s = height / 5, b = s / 4, h = s / 2;
    const int top = height / 2 - h;
    const QBrush white(Qt::white, Qt::SolidPattern);
    painter->fillRect(QRect(width / 2 - h, top, b, s), white);
    painter->fillRect(QRect(width / 2 + h - b, top, b, s), white);
    painter->setPen(pen);
    painter->setBrush(brush);
    painter->setOpacity(opacity);
}

void Dlv::setBoldLabelText(QLabel* label, const QString& text)
{
    // Topics and names come from the server and from peers.
    label->setText("<b>" + text.toHtmlEscaped() + "</b>");
}

bool Dlv::screenOffset(int index, QPoint& out)
{
    out = QPoint(0, 0);
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (index < 0 || index >= screens.size())
        return false;
    // The offset counts from the top-left corner of the whole virtual desktop. With a second
    // screen 1920 pixels to the left of the primary one, the primary gets (1920, 0) and the second
    // (0, 0). A bad index leaves (0, 0) and returns false.
    out = screens[index]->geometry().topLeft() - screens[index]->virtualGeometry().topLeft();
    return true;
}
