// A presenter under test in the test's own process (see PresenterSession.h) on the service
// fixture it starts. Scripted viewers join the session inside the fixture and are driven from the
// test's GUI thread, which keeps turning the event loop while it waits, since every capture waits
// on the GUI timer.
#pragma once

#include "PresenterSession.h"

#include "tests/harness/GuiTest.h"
#include "tests/harness/XSession.h"
#include "tests/session/SessionTools.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace presenter_rig {

inline std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string fromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return out;
}

// A viewer inside the fixture, speaking the screen and control messages as raw bytes.
class ScriptedViewer {
public:
    ScriptedViewer(ServiceFixture& fixture, const std::string& key, const std::string& name)
        : m_fixture(fixture)
    {
        party = std::stoi(m_fixture.request("/scripted/join?key=" + key + "&name=" + toHex(name)));
    }
    void request(int type, int rid)
    {
        m_fixture.request("/scripted/request?party=" + std::to_string(party) + "&type=" + toHex(std::string(1, (char)type))
                          + "&rid=" + std::to_string(rid));
    }
    void send(const std::string& channel, const std::string& payload)
    {
        m_fixture.request("/scripted/send?party=" + std::to_string(party) + "&channel=" + channel
                          + "&payload=" + toHex(payload));
    }
    // A remote-input batch in the fixture's event notation; count < 0 keeps the true count.
    void batch(const std::string& events, int count = -1)
    {
        m_fixture.request("/scripted/batch?party=" + std::to_string(party) + "&events=" + events
                          + (count >= 0 ? "&count=" + std::to_string(count) : ""));
    }
    void click(int x, int y, int id, const std::string& name)
    {
        m_fixture.request("/scripted/click?party=" + std::to_string(party) + "&x=" + std::to_string(x) + "&y="
                          + std::to_string(y) + "&id=" + std::to_string(id) + "&name=" + name);
    }
    void leave() { m_fixture.request("/scripted/leave?party=" + std::to_string(party)); }
    // Everything that arrived on the channel so far, oldest first, optionally of one type only.
    std::vector<std::string> takeNow(const std::string& channel, int type = -1)
    {
        std::string query = "/scripted/take?party=" + std::to_string(party) + "&channel=" + channel + "&count=0&ms=0";
        if (type >= 0)
            query += "&type=" + toHex(std::string(1, (char)type));
        std::vector<std::string> out;
        std::string body = m_fixture.request(query);
        size_t at = 0;
        for (size_t end; (end = body.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(fromHex(body.substr(at, end - at)));
        return out;
    }
    // Screen packets up to and including the end of one answer (a whole picture or a status),
    // turning the event loop meanwhile; empty after ms.
    std::vector<std::string> answer(int ms = kWaitMs)
    {
        std::vector<std::string> got;
        processEventsUntil(
            [&] {
                for (const std::string& packet : takeNow("screen"))
                    m_pending.push_back(packet);
                while (!m_pending.empty()) {
                    got.push_back(m_pending.front());
                    m_pending.erase(m_pending.begin());
                    const uint8_t type = (uint8_t)got.back()[0];
                    if (type == 0xEB || type == 0xED || type == 0xEE)
                        return true;
                }
                return false;
            },
            ms);
        const uint8_t last = got.empty() ? 0 : (uint8_t)got.back()[0];
        if (last != 0xEB && last != 0xED && last != 0xEE) {
            m_pending.insert(m_pending.begin(), got.begin(), got.end());
            got.clear();
        }
        return got;
    }
    // Control packets of one type, waiting until count are there (turning the event loop).
    std::vector<std::string> control(int type, size_t count = 1, int ms = kWaitMs)
    {
        std::vector<std::string> got;
        processEventsUntil(
            [&] {
                for (const std::string& packet : takeNow("control", type))
                    got.push_back(packet);
                return got.size() >= count;
            },
            ms);
        return got;
    }

    int party = 0;

private:
    ServiceFixture& m_fixture;
    std::vector<std::string> m_pending;
};

// A desktop painted on the scene's display as a second X client: windows of few colours each, so
// that every box travels exactly. A new seed replaces them all.
inline void paintDesktop(XSession& scene, std::vector<unsigned long>& windows, int seed)
{
    for (unsigned long window : windows)
        scene.destroy(window);
    windows.clear();
    windows.push_back(scene.show(0, 0, kWidth, kHeight, XSession::flat(kWidth, kHeight, 0x00204060u + seed)));
    windows.push_back(scene.show(40, 30, 500, 300, XSession::stripes(500, 300, 0x00F0F0F0, 0x00101010, seed)));
    windows.push_back(scene.show(700, 500, 200, 150, XSession::flat(200, 150, 0x00C08020u ^ (uint32_t)seed)));
    scene.sync();
}

// The fixture with the presenter's account in it.
struct FixtureWithAccount {
    FixtureWithAccount()
    {
        fixture.reset();
        fixture.set("account:" + std::string(toHexUnicode(QString::fromUtf8(kAccount)).c_str()), kAccountDigest);
    }
    ServiceFixture fixture;
};

// The presenter in the test's own process; the fixture outlives it.
struct Rig : FixtureWithAccount, PresenterSession {
    Rig() : PresenterSession(fixture.port("web")) {}
    std::unique_ptr<ScriptedViewer> viewer(const std::string& name = "Zoe")
    {
        return std::unique_ptr<ScriptedViewer>(new ScriptedViewer(fixture, key, name));
    }
};

} // namespace presenter_rig
