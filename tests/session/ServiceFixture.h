// The service fixture of tests/fixtures/service for the session tests: one Python process that
// serves every fake service on free 127.0.0.1 ports, started per object and stopped (killed with
// the test process at the latest) when it goes. Steered through its control endpoint, with the
// token its first line names.
#pragma once

#include "tests/base/TestDeadline.h"
#include "tests/http/PeerProcess.h"

#include "http/HttpClient.h"

#include <chrono>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

// How often part stands in text (a log, say), overlaps counted.
inline int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class ServiceFixture {
public:
    ServiceFixture()
    {
        m_process.start({"/usr/bin/python3", std::string(TEST_SOURCE_DIR) + "/../fixtures/service"}, true);
        std::istringstream words(m_process.readLine(kWaitMs));
        for (std::string word; words >> word;) {
            size_t at = word.find('=');
            if (at == std::string::npos)
                continue;
            if (word.compare(0, at, "token") == 0)
                m_token = word.substr(at + 1);
            else
                m_ports[word.substr(0, at)] = std::stoi(word.substr(at + 1));
        }
        if (!m_ports.count("control") || m_token.empty())
            throw std::runtime_error("the service fixture named no control port or token");
    }

    // The port of a service by its name in the first line; 0 for an unknown one.
    int port(const std::string& service) const
    {
        auto it = m_ports.find(service);
        return it == m_ports.end() ? 0 : it->second;
    }

    // Sets one fault switch; an empty value clears it.
    void set(const std::string& name, const std::string& value) { get("/set?" + name + "=" + encode(value)); }
    void addSession(const std::string& key, const std::string& password, bool locked = false, int id = 0)
    {
        get("/session?key=" + encode(key) + "&password=" + encode(password) + "&locked=" + (locked ? "yes" : "no")
            + "&id=" + std::to_string(id));
    }
    void reset() { get("/reset"); }
    std::string log() { return get("/log"); }
    // Any control endpoint path with its query; the reply body.
    std::string request(const std::string& path) { return get(path); }
    // The token every control request carries.
    const std::string& token() const { return m_token; }
    // The service's process, for measuring what it spends.
    pid_t pid() const { return m_process.pid(); }

    // Polls the log until it holds text; false when it did not within ms.
    bool waitForLog(const std::string& text, int ms = kWaitMs)
    {
        auto until = deadlineIn(ms);
        do {
            if (log().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }

private:
    std::string get(const std::string& path)
    {
        HttpClient client;
        ByteArray out;
        const char* join = path.find('?') == std::string::npos ? "?" : "&";
        client.get(("http://127.0.0.1:" + std::to_string(port("control")) + path + join + "token=" + m_token).c_str(), out);
        return std::string(out.data() ? out.data() : "", (size_t)out.size());
    }
    static std::string encode(const std::string& text)
    {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : text) {
            if (isalnum(c) || c == '-' || c == '_' || c == '.')
                out += (char)c;
            else
                out += std::string("%") + hex[c >> 4] + hex[c & 15];
        }
        return out;
    }

    PeerProcess m_process;
    std::map<std::string, int> m_ports;
    std::string m_token;
};
