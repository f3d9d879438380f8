// Texts a peer makes as long as it likes: a 64 KB proxy reply head whose NTLM challenge is blanks
// and letters, parsed and its challenge split as the proxy client does, and a split of 100,000
// parts; each against a plain std::string version of the same work on the same input. Without a
// peer: the same head read off a socket as the proxy client reads it, and every part of a header
// value of 1,000 parts read by its index.
#include "base/SocketInputStream.h"
#include "base/String.h"
#include "http/HttpResponse.h"
#include "http/ProxyClient.h"

#include "PairedRun.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// "HTTP/1.1 407 ...", one "Proxy-Authenticate: NTLM a a a ..." line, the empty line: just under
// the head limit.
std::string proxyHead()
{
    std::string head = "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n"
                       "Proxy-Authenticate: NTLM";
    const std::string end = "\r\n\r\n";
    while (head.size() + 2 + end.size() < (size_t)HttpMessage::MAX_HEAD_SIZE - 64)
        head += " a";
    return head + end;
}

// 100,000 parts of one to eight bytes, separated by commas.
std::string manyParts()
{
    std::string text;
    for (int i = 0; i < 100000; ++i) {
        if (i)
            text += ',';
        text.append((size_t)(1 + i % 8), (char)('a' + i % 26));
    }
    return text;
}

void splitPlain(const std::string& text, char sep, bool trim, std::vector<std::string>& out)
{
    out.clear();
    size_t start = 0;
    for (;;) {
        size_t end = text.find(sep, start);
        size_t stop = end == std::string::npos ? text.size() : end;
        size_t from = start, to = stop;
        if (trim) {
            while (from < to && (unsigned char)text[from] <= 0x20)
                ++from;
            while (to > from && (unsigned char)text[to - 1] <= 0x20)
                --to;
        }
        out.emplace_back(text, from, to - from);
        if (end == std::string::npos)
            return;
        start = end + 1;
    }
}

// The peer's head parse: lines, name and value around the first colon, blanks trimmed.
void parseHeadPlain(const std::string& head, std::vector<std::pair<std::string, std::string>>& headers)
{
    headers.clear();
    size_t at = head.find("\r\n") + 2;
    for (;;) {
        size_t end = head.find("\r\n", at);
        if (end == at || end == std::string::npos)
            return;
        size_t colon = head.find(':', at);
        size_t value = head.find_first_not_of(' ', colon + 1);
        headers.emplace_back(head.substr(at, colon - at), head.substr(value, end - value));
        at = end + 2;
    }
}

void proxyHeadPaired(benchmark::State& state)
{
    std::string head = proxyHead();
    HttpResponse reply;
    Array<String> parts;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> plainParts;
    size_t oursParts = 0;
    runPaired(
        state, (double)head.size(),
        [&] {
            reply.reset();
            reply.parse(head.data(), (int)head.size());
            String challenge;
            ProxyClient::chooseScheme(reply, challenge);
            challenge.split(' ', parts, true);
            oursParts = (size_t)parts.size();
        },
        [&] {
            parseHeadPlain(head, headers);
            splitPlain(headers.back().second, ' ', true, plainParts);
        });
    if (oursParts != plainParts.size())
        state.SkipWithError("the two sides found different parts");
    state.counters["parts"] = (double)oursParts;
}

void splitPaired(benchmark::State& state)
{
    std::string text = manyParts();
    String ours(text.c_str());
    Array<String> parts;
    std::vector<std::string> plainParts;
    runPaired(
        state, (double)text.size(), [&] { ours.split(',', parts, false); },
        [&] { splitPlain(text, ',', false, plainParts); });
    if ((size_t)parts.size() != plainParts.size())
        state.SkipWithError("the two sides found different parts");
    state.counters["parts"] = (double)parts.size();
}

// The head and the first tunnelled bytes written into a socket pair, the head read back through
// the socket stream and the tunnelled bytes after it.
void proxyHeadFromSocket(benchmark::State& state)
{
    const std::string sent = proxyHead() + "tunnel";
    int ends[2];
    int size = 4 * (int)sent.size();
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 ||
        setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    HttpResponse reply;
    SocketInputStream in(ends[1]);
    in.setTimeout(2000);
    in.setMaxLineSize(HttpMessage::MAX_HEAD_SIZE);
    char rest[6];
    for (auto _ : state) {
        if (write(ends[0], sent.data(), sent.size()) != (ssize_t)sent.size()) {
            state.SkipWithError("short write");
            break;
        }
        reply.reset();
        reply.setTimeout(2000);
        reply.readHead(in);
        if (read(ends[1], rest, sizeof rest) != (ssize_t)sizeof rest || std::string(rest, sizeof rest) != "tunnel") {
            state.SkipWithError("the head took bytes past its end");
            break;
        }
    }
    close(ends[0]);
    close(ends[1]);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)sent.size());
}

void headerValues(benchmark::State& state)
{
    std::string value;
    for (int i = 0; i < 1000; ++i)
        value += (i ? "; p" : "p") + std::to_string(i) + "=v";
    HttpHeaders::Header header("Set-Cookie");
    header.text() = value.c_str();
    const int count = header.valueCount();
    size_t bytes = 0;
    for (auto _ : state) {
        for (int k = 0; k < count; ++k)
            bytes += (size_t)header.value(k).length();
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["parts"] = count;
}

} // namespace

BENCHMARK(proxyHeadPaired)->Name("paired/proxy_head_64k")->Unit(benchmark::kMillisecond);
BENCHMARK(splitPaired)->Name("paired/split_100k")->Unit(benchmark::kMillisecond);
BENCHMARK(proxyHeadFromSocket)->Name("socket/proxy_head_64k")->Unit(benchmark::kMillisecond);
BENCHMARK(headerValues)->Name("header/values_1000_parts")->Unit(benchmark::kMillisecond);
