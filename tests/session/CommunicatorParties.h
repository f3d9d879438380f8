// Session communicators on their own threads against the service fixture: the suite that owns
// the fixture, one party (communicator, recording listener, log) and a presenter-and-viewer pair.
#pragma once

#include "RecordingListener.h"
#include "SessionTools.h"

#include "session/SessionCommunicator.h"
#include "tests/base/WaitUntil.h"
#include "tests/http/ProxyPeers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

constexpr const char* kUser = "ada";
constexpr const char* kDigest = "0CC175B9C0F1B6A831C399E269772661";

struct CommunicatorPeers {
    ServiceFixture service;
};

class SessionCommunicatorSuite : public PeerSuite<CommunicatorPeers> {
protected:
    void SetUp() override
    {
        fixture().reset();
        fixture().set("account:" + std::string(toHexUnicode(QString::fromUtf8(kUser)).c_str()), kDigest);
    }
    static ServiceFixture& fixture() { return s_peers->service; }
    static int web() { return fixture().port("web"); }
};

// One communicator on its own thread, aimed at a directory port, with real waits scaled down.
struct Party {
    Party(int directoryPort, const char* name = "Zo\xc3\xab", RecordingListener* custom = nullptr,
          double timeScale = 0.05)
        : listener(custom ? *custom : m_own)
    {
        comm.setCallbackListener(&listener);
        comm.logger = &log;
        comm.applicationId = "orvane-test";
        comm.screenName = QString::fromUtf8(name);
        scaleRealTime(comm, timeScale);
        comm.screenSize = [](int& width, int& height) {
            width = 1280;
            height = 1024;
        };
        comm.addServerUrl(("http://127.0.0.1:" + std::to_string(directoryPort) + "/directory").c_str());
        comm.start();
    }
    ~Party() { comm.stop(true); }

    void create() { comm.createSession(QString::fromUtf8(kUser), kDigest, "", "", false); }
    bool waitState(int state) { return waitUntil([&] { return comm.state() == state; }); }
    // The next CONTROL or SCREEN packet of that type that reached the channel threads' queue.
    std::string receive(bool control, uint8_t type)
    {
        // The queue does not block, and a packet may be answered on the wire before it is queued.
        ByteArray packet;
        std::string found;
        const bool got = waitUntil([&] {
            int length = control ? comm.receiveControlPacket(packet) : comm.receiveScreenPacket(packet);
            if (length <= 0 || (uint8_t)packet[0] != type)
                return false;
            found.assign(packet.data(), (size_t)length);
            return true;
        }, kWaitMs);
        return got ? found : "none";
    }

private:
    RecordingListener m_own;

public:
    RecordingListener& listener;
    CapturingLog log;
    SessionCommunicator comm;
};

class SessionCommunicatorTest : public SessionCommunicatorSuite {
protected:
    // A presenter who created a session and a viewer who joined it.
    // The viewer's real time is scaled by viewerScale, as Party's is.
    void startSession(RecordingListener* viewerListener = nullptr, bool newPresenter = true, double viewerScale = 0.05)
    {
        if (newPresenter)
            presenter.reset(new Party(web(), "Ada"));
        presenter->create();
        ASSERT_TRUE(presenter->listener.waitFor("onSessionCreated")) << presenter->log.text();
        ASSERT_EQ(presenter->comm.state(), CS_RELAY);
        for (const RecordingListener::Call& call : presenter->listener.calls())
            if (call.name == "onSessionCreated")
                key = call.args[0];
        viewer.reset(new Party(web(), "Zo\xc3\xab", viewerListener, viewerScale));
        viewer->comm.joinSession(QString::fromStdString(key), "", QString::fromUtf8("Zo\xc3\xab"));
        ASSERT_TRUE(viewer->listener.waitFor("onSessionJoined")) << viewer->log.text();
        ASSERT_TRUE(presenter->listener.waitFor("onParticipantJoined"));
        ASSERT_TRUE(viewer->listener.waitFor("onPresenterInfo"));
    }
    // A further participant joining the session of startSession, once it knows the presenter
    // and the viewer knows of it.
    std::unique_ptr<Party> joinAnother(const char* name, RecordingListener* custom = nullptr)
    {
        std::unique_ptr<Party> party(new Party(web(), name, custom));
        int before = viewer->listener.count("onParticipantJoined");
        party->comm.joinSession(QString::fromStdString(key), "", name);
        EXPECT_TRUE(party->listener.waitFor("onPresenterInfo")) << party->log.text();
        EXPECT_TRUE(viewer->listener.waitFor("onParticipantJoined", 10000, before + 1));
        return party;
    }
    // A session of the party alone, pings off, once the join's own traffic is over (the
    // organizer's hello is through).
    void createAlone(Party& party)
    {
        party.comm.idleTimeout = 0;
        party.create();
        ASSERT_TRUE(party.listener.waitFor("onSessionCreated")) << party.log.text();
        ASSERT_TRUE(fixture().waitForLog("session: control 0x03 from " + std::to_string(party.comm.partyId)));
        ASSERT_TRUE(party.listener.waitFor("onPresenterInfo"));
    }
    void push(int party, const std::string& hex)
    {
        fixture().request("/push?party=" + std::to_string(party) + "&payload=" + hex);
    }

    std::unique_ptr<Party> presenter;
    std::unique_ptr<Party> viewer;
    std::string key;
};
