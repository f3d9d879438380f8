// The tunnel service of tests/http/peers/tunnel_service.py for the tunnel's tests: a child process
// on 127.0.0.1 at a free port, stopped when the object goes. The tests steer it and read its log
// directly, not through the web proxy.
#pragma once

#include "PeerProcess.h"

#include "http/HttpClient.h"

#include <string>

class TunnelService {
public:
    TunnelService()
    {
        m_process.start({"/usr/bin/python3", std::string(HTTP_PEERS_DIR) + "/tunnel_service.py"}, true);
        m_port = std::stoi(m_process.readLine(kWaitMs));
    }
    int port() const { return m_port; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Sets how the service answers next, as "name=value".
    void steer(const std::string& setting)
    {
        HttpClient client;
        ByteArray out;
        client.get(url("/control?" + setting).c_str(), out);
    }
    std::string log()
    {
        HttpClient client;
        ByteArray out;
        client.get(url("/log").c_str(), out);
        return std::string(out.data() ? out.data() : "", (size_t)out.size());
    }

private:
    PeerProcess m_process;
    int m_port = 0;
};
