/*
 * Drives a recorder through its ISessionRecorder interface and checks that data and commands are
 * accepted while no state ever turns true. Two tables of lambdas, states and commands, are crossed
 * so that each command is followed by a look at every state.
 */
#include "session/NullSessionRecorder.h"

#include <gtest/gtest.h>

#include <functional>

TEST(NullSessionRecorder, acceptsEveryPacketAndReportsNoRecording)
{
    NullSessionRecorder recorder;
    ISessionRecorder& seam = recorder;
    // The array also holds a terminating zero; the length 1 below passes just the 0x03 byte.
    const char packet[] = "\x03";
    EXPECT_TRUE(seam.onControlData(packet, 1, 0));
    EXPECT_TRUE(seam.onScreenData(packet, 1, 0));
    EXPECT_TRUE(seam.onControlData(nullptr, 0, 0));

    struct Query {
        const char* name;
        std::function<bool()> call;
    };
    // The lambdas capture by reference and ask again at each call, so they see the state after the
    // latest command.
    const Query states[] = {
        {"isIdle", [&] { return seam.isIdle(); }},       {"isOpen", [&] { return seam.isOpen(); }},
        {"isRecording", [&] { return seam.isRecording(); }}, {"isPaused", [&] { return seam.isPaused(); }},
        {"canPause", [&] { return seam.canPause(); }},   {"canResume", [&] { return seam.canResume(); }},
    };
    const Query commands[] = {
        {"setDirectory", [&] { return seam.setDirectory(QStringLiteral("/nonexistent/never/made")); }},
        {"start", [&] { return seam.start(); }},
        {"stop", [&] { return seam.stop(false); }},
        {"stop discarding", [&] { return seam.stop(true); }},
        {"pause", [&] { return seam.pause(); }},
        {"resume", [&] { return seam.resume(); }},
        {"notify", [&] { return seam.notify("text", 5) == 1; }},
    };
    // Commands succeed without starting anything: the states stay false after each.
    for (const Query& command : commands) {
        EXPECT_TRUE(command.call()) << command.name;
        for (const Query& state : states)
            EXPECT_FALSE(state.call()) << state.name << " after " << command.name;
    }
    seam.setName("123-456-789");
    seam.onParticipantCountChanged(1);
    seam.clearCursorCache();
    // Still empty although setDirectory succeeded with a path above.
    EXPECT_TRUE(seam.directory().isEmpty());
}
