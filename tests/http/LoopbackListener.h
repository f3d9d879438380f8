// A listening TCP socket on 127.0.0.1 at a port the system chooses, for the tests' own servers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

// The descriptor; port gets the port it listens on.
inline int listenOnLoopback(int backlog, int& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, (sockaddr*)&address, sizeof address) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, (sockaddr*)&address, &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no loopback listener");
    }
    port = ntohs(address.sin_port);
    return fd;
}
