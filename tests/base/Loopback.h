// A listening socket on 127.0.0.1 at a free port, and connected pairs made through it.
#pragma once

#include "base/SocketSystem.h"

class Loopback {
public:
    explicit Loopback(int backlog = 64) : m_listener(SocketSystem::createSocket(true))
    {
        SocketSystem::bind(m_listener, SocketAddress("127.0.0.1", 0));
        SocketSystem::listen(m_listener, backlog);
        m_port = SocketSystem::getLocalPort(m_listener);
    }
    ~Loopback() { SocketSystem::close(m_listener); }
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;

    int listener() const { return m_listener; }
    int port() const { return m_port; }
    SocketAddress address() const { return SocketAddress("127.0.0.1", m_port); }

private:
    int m_listener;
    int m_port;
};

// Both ends of one TCP connection; closes them on destruction unless taken (set to 0).
struct ConnectedPair {
    explicit ConnectedPair(const Loopback& loopback) : client(SocketSystem::createSocket(true)), server(0)
    {
        SocketSystem::connect(client, loopback.address(), 1000);
        SocketAddress peer;
        server = SocketSystem::accept(loopback.listener(), peer, 1000);
    }
    ~ConnectedPair()
    {
        SocketSystem::close(client);
        SocketSystem::close(server);
    }
    ConnectedPair(const ConnectedPair&) = delete;
    ConnectedPair& operator=(const ConnectedPair&) = delete;

    int client;
    int server;
};
