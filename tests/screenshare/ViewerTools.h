// Helpers of the viewer tests: a view that keeps the decoded picture under a lock, a listener
// and a recorder that keep what they were given, and the pictures and their encoded answers.
#pragma once

#include "screenshare/ViewerCommunicator.h"

#include "base/Array.h"
#include "base/Log.h"
#include "base/String.h"
#include "codec/GridEncoder.h"
#include "codec/IViewerView.h"
#include "codec/ImageOps.h"
#include "codec/VideoFrame.h"
#include "session/NullSessionRecorder.h"
#include "session/SessionCommunicator.h"
#include "tests/session/SessionTools.h"
#include "tests/base/WaitUntil.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The picture as the window would hold it, and the calls the tests look at.
class PictureView : public IViewerView {
public:
    void onFrameSizeChanged(int width, int height) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_frame.resize(width, height);
        m_frame.fill(0);
        ++sizeChanges;
    }
    void onRectDecoded(const VideoFrame& box, int x, int y, int width, int height) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Clipped to the picture once, then copied row by row: the latency benchmark's decoder
        // thread pays this for every box.
        const int left = std::max(0, -x), top = std::max(0, -y);
        const int right = std::min(width, m_frame.width - x), bottom = std::min(height, m_frame.height - y);
        for (int row = top; row < bottom && left < right; ++row) {
            const uint32_t* from = (const uint32_t*)&box.pixels[row * box.width + left];
            uint32_t* to = (uint32_t*)&m_frame.pixels[(y + row) * m_frame.width + x + left];
            for (int column = 0; column < right - left; ++column)
                // The window keeps 0x00RRGGBB; the decoder's boxes are opaque.
                to[column] = from[column] & 0xFFFFFFu;
        }
        ++rects;
    }
    void onFrameDecoded() override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        ++framesDecoded;
    }
    void refresh() override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        ++refreshes;
    }
    void resetView() override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_frame.resize(0, 0);
        ++resets;
    }
    void updateView() override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        ++updates;
    }
    void setPausedText(const QString& text) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        pausedText = text;
    }
    void showPaused(bool isUnavailable) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        unavailable = isUnavailable;
        ++pauses;
    }
    void moveCursor(int x, int y, int cursorId, int extra) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        moves.push_back({x, y, cursorId, extra});
    }
    void setCursorImage(int cursorId, const char* bytes, int length) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        cursorImages.push_back({cursorId, std::string(bytes, (size_t)length)});
    }
    void setPresenterId(int participantId, bool) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        presenterId = participantId;
    }
    void beginFrame() override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        ++beginFrames;
    }

    // 0x00RRGGBB at (x, y); -1 outside the picture.
    int pixel(int x, int y)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (x < 0 || y < 0 || x >= m_frame.width || y >= m_frame.height)
            return -1;
        return m_frame.pixels[y * m_frame.width + x];
    }
    // Against pixels read from an X server (the top byte is not colour).
    bool equals(const std::vector<uint32_t>& pixels, int width, int height)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_frame.width != width || m_frame.height != height)
            return false;
        for (int i = 0; i < width * height; ++i)
            if ((uint32_t)m_frame.pixels[i] != (pixels[i] & 0xFFFFFF))
                return false;
        return true;
    }
    bool equals(const VideoFrame& picture)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_frame.width != picture.width || m_frame.height != picture.height)
            return false;
        for (int i = 0; i < picture.width * picture.height; ++i)
            if (m_frame.pixels[i] != picture.pixels[i])
                return false;
        return true;
    }
    struct Point {
        int x, y, colour;
    };
    // Whether every point holds its colour, read under one lock.
    bool holds(const std::vector<Point>& points) { return heldFrom(points, 0) == points.size(); }
    // How many points, from the first on, hold their colour, read under one lock from start
    // on: a caller that knows the first start points hold reads only the rest.
    size_t heldFrom(const std::vector<Point>& points, size_t start)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        size_t i = start;
        for (; i < points.size(); ++i) {
            const Point& p = points[i];
            if (p.x < 0 || p.y < 0 || p.x >= m_frame.width || p.y >= m_frame.height ||
                m_frame.pixels[p.y * m_frame.width + p.x] != p.colour)
                break;
        }
        return i;
    }
    void copy(VideoFrame& out)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        out.setPixels(m_frame.pixels.data(), m_frame.width, m_frame.height);
    }
    template <class T>
    T read(T PictureView::*field)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return this->*field;
    }

    struct Move {
        int x, y, id, extra;
    };
    int rects = 0, sizeChanges = 0, framesDecoded = 0, refreshes = 0, resets = 0, updates = 0, pauses = 0, beginFrames = 0;
    bool unavailable = false;
    int presenterId = 0;
    QString pausedText;
    std::vector<Move> moves;
    std::vector<std::pair<int, std::string>> cursorImages;

private:
    std::mutex m_mutex;
    VideoFrame m_frame;
};

class RecordingViewerListener : public ViewerCommunicator::NullEventListener {
public:
    void onScreenReceived(bool first) override { note(first ? "screen(first)" : "screen"); }
    void onRemoteControlGranted() override { note("granted"); }
    void onRemoteControlDisabled() override { note("disabled"); }
    void onRemoteControlDenied() override { note("denied"); }
    void onControlMessage51(int a, int b) override { note("m51(" + std::to_string(a) + "," + std::to_string(b) + ")"); }
    void onControlMessage52(int a, uint8_t b, const char* text) override
    {
        note("m52(" + std::to_string(a) + "," + std::to_string(b) + "," + (text ? text : "null") + ")");
    }
    void onControlMessage54(int a) override { note("m54(" + std::to_string(a) + ")"); }
    void onBecomeOrganizer() override { note("organizer"); }
    void onExtendedMessage(int sender, int subType, const char*, int length) override
    {
        note("extended(" + std::to_string(sender) + "," + std::to_string(subType) + "," + std::to_string(length) + ")");
    }
    void onPresenterInfo(int id, bool flag) override
    {
        note("presenter(" + std::to_string(id) + "," + std::to_string(flag) + ")");
    }
    void onReleasePresenter() override { note("release"); }
    void onPresenterStarted() override { note("started"); }
    void onSessionLeft() override { note("left"); }

    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_calls;
    }
    int count(const std::string& call)
    {
        int n = 0;
        for (const std::string& c : calls())
            n += c == call;
        return n;
    }
    // Called on the notifying thread with each call; set before the calls it is to see.
    std::function<void(const std::string&)> onNote;

private:
    void note(const std::string& call)
    {
        if (onNote)
            onNote(call);
        std::lock_guard<std::mutex> hold(m_mutex);
        m_calls.push_back(call);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// Keeps every packet the viewer sends, as the recorder is offered them.
class PacketRecorder : public NullSessionRecorder {
public:
    // When set, the view's decoded-box count at each screen packet sent.
    PictureView* watch = nullptr;
    std::vector<int> rectsAtSend;

    bool onControlData(const char* data, int length, uint16_t) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        control.emplace_back(data, (size_t)length);
        return true;
    }
    bool onScreenData(const char* data, int length, uint16_t) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        screen.emplace_back(data, (size_t)length);
        if (watch)
            rectsAtSend.push_back(watch->read(&PictureView::rects));
        return true;
    }
    std::vector<int> rectsAtEachSend()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return rectsAtSend;
    }
    std::vector<std::string> sent(bool onControl)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return onControl ? control : screen;
    }
    // The sent packets of that channel whose first byte is type.
    std::vector<std::string> sentOfType(bool onControl, uint8_t type)
    {
        std::vector<std::string> out;
        for (const std::string& packet : sent(onControl))
            if (!packet.empty() && (uint8_t)packet[0] == type)
                out.push_back(packet);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> control;
    std::vector<std::string> screen;
};

// Boxes of two colours each, so that every box is coded exactly; seed picks the colours.
inline void tilePicture(VideoFrame& frame, int width, int height, unsigned seed)
{
    frame.resize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned box = (unsigned)(y / 16 * 977 + x / 16) * 2654435761u + seed * 40503u;
            bool ink = ((x + y + (box >> 7)) % 5) == 0;
            frame.pixels[y * width + x] = ink ? (int)((box >> 8) & 0xFFFFFF) : (int)(box & 0xFFFFFF) ^ 0x101010;
        }
}

// The screen answer to one request as the presenter's encoder cuts it: [type][payload] records.
struct ScreenAnswer {
    std::vector<std::pair<uint8_t, std::string>> records;

    // The records file the scripted presenter reads: [type][length, 4 bytes BE][payload].
    void write(const std::string& path) const
    {
        std::ofstream out(path, std::ios::binary);
        for (const auto& record : records) {
            const uint32_t n = (uint32_t)record.second.size();
            const char head[5] = {(char)record.first, (char)(n >> 24), (char)(n >> 16), (char)(n >> 8), (char)n};
            out.write(head, 5);
            out.write(record.second.data(), (std::streamsize)n);
        }
    }
};

// Encodes pictures as a presenter answers: the first with its header, later ones as updates.
class AnswerEncoder : public IEncoder::IEventListener {
public:
    AnswerEncoder()
    {
        m_encoder.setListener(this);
        m_encoder.progressive = true;
    }

    ScreenAnswer encode(const VideoFrame& picture, bool full, int zoom = 100)
    {
        m_answer = ScreenAnswer();
        m_partSent = false;
        if (full) {
            m_encoder.reset();
            m_encoder.setSize(picture.width, picture.height);
            const char header[6] = {(char)(picture.width >> 8), (char)picture.width, (char)(picture.height >> 8),
                                    (char)picture.height, 26, (char)zoom};
            m_answer.records.push_back({0xE9, std::string(header, 6)});
        }
        m_encoder.encode(picture, 0, 0, picture.width, picture.height);
        return m_answer;
    }

    void onEncodeStart() override { m_partSent = false; }
    void onEncodePartial(const unsigned char* data, int length) override
    {
        m_answer.records.push_back({(uint8_t)(m_partSent ? 0xEC : 0xEA), std::string((const char*)data, (size_t)length)});
        m_partSent = true;
    }
    void onEncodeFinished(const unsigned char* data, int length) override
    {
        m_answer.records.push_back({(uint8_t)(m_partSent ? 0xED : 0xEB), std::string((const char*)data, (size_t)length)});
        m_partSent = true;
    }

private:
    GridEncoder m_encoder;
    ScreenAnswer m_answer;
    bool m_partSent = false;
};

class LinesLog : public Log {
public:
    LinesLog() { setEnabled(true); }
    void output(const String& line) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_text += line.c_str();
    }
    bool has(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_text.find(text) != std::string::npos;
    }
    std::string text()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_text;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
};

inline std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += (char)v;
    return out;
}

inline std::string hexName(const char* utf8)
{
    return toHexUnicode(QString::fromUtf8(utf8)).c_str();
}

// One viewer on its own session communicator, attached before it joins, real waits scaled down.
// A recorder given sees the session from its first packet on.
struct RemoteViewer {
    RemoteViewer(int webPort, const std::string& key, const char* name, int noDataTimeout = ViewerScreenChannel::NO_DATA_TIMEOUT_SECONDS,
                 double timeScale = 0.05, ISessionRecorder* recorder = nullptr)
    {
        comm.logger = &log;
        if (recorder)
            comm.recorder = recorder;
        comm.applicationId = "orvane-test";
        comm.screenName = QString::fromUtf8(name);
        scaleRealTime(comm, timeScale);
        comm.screenSize = [](int& width, int& height) {
            width = 1024;
            height = 768;
        };
        comm.addServerUrl(("http://127.0.0.1:" + std::to_string(webPort) + "/directory").c_str());
        viewer.log = &log;
        viewer.setEventListener(&listener);
        viewer.setViewerView(&view);
        viewer.screenChannel().noDataTimeout = noDataTimeout;
        viewer.startThreads();
        comm.start();
        viewer.attachSession(&comm);
        comm.joinSession(QString::fromStdString(key), "", QString::fromUtf8(name));
    }
    ~RemoteViewer()
    {
        viewer.detachSession();
        viewer.stopThreads(true);
        comm.stop(true);
    }
    bool joined() { return waitUntil([&] { return comm.state() == CS_RELAY && viewer.ownParticipantId() != 0; }); }
    std::string id() { return std::to_string(viewer.ownParticipantId()); }

    LinesLog log;
    SessionCommunicator comm;
    PictureView view;
    RecordingViewerListener listener;
    ViewerCommunicator viewer;
};
