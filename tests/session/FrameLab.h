// A connection to the fixture's frame lab: commands go out as plain frames, answers come back so.
#pragma once

#include "ServiceFixture.h"
#include "WireTools.h"

#include "base/SocketSystem.h"
#include "session/XPacket.h"

#include <map>
#include <sstream>
#include <string>

// Holds one socket from construction to destruction. m_command works on the same descriptor but
// the destructor here closes it; copying is deleted because a second owner would close it twice.
class FrameLab {
public:
    explicit FrameLab(ServiceFixture& fixture) : m_fd(SocketSystem::createSocket(true))
    {
        SocketSystem::connect(m_fd, SocketAddress("127.0.0.1", fixture.port("frames")), 5000);
        m_command.socket = m_fd;
        m_command.timeout = 10000;
    }
    ~FrameLab() { SocketSystem::close(m_fd); }
    FrameLab(const FrameLab&) = delete;
    FrameLab& operator=(const FrameLab&) = delete;

    int descriptor() const { return m_fd; }

    void command(const std::string& words) { m_command.write(words.data(), (int)words.size()); }

    // The words of the lab's next answer.
    std::map<std::string, std::string> answer()
    {
        ByteArray out;
        m_command.read(out);
        // A null data pointer may not be given to std::string, so an empty answer becomes "" and
        // yields an empty map.
        std::istringstream in(std::string(out.data() ? out.data() : "", (size_t)out.size()));
        std::map<std::string, std::string> words;
        for (std::string word; in >> word;) {
            // Only the first '=' splits: "a=b=c" stores "b=c" under "a". Words without one are
            // dropped, and a repeated key keeps its last value.
            size_t at = word.find('=');
            if (at != std::string::npos)
                words[word.substr(0, at)] = word.substr(at + 1);
        }
        return words;
    }

private:
    int m_fd;
    XPacket m_command;
};
