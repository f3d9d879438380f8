// The client against real HTTP/1.1 servers on 127.0.0.1: Python's http.server and nginx.
#include "BodyText.h"
#include "PeerProcess.h"

#include "http/HttpClient.h"

#include "base/System.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies by size and not up to a terminator, so zero bytes in text reach the body. The size has to
// fit an int.
ByteArray bytes(const std::string& text)
{
    ByteArray out;
    out.append(text.data(), (int)text.size());
    return out;
}

// The tests hand the same out to one request after another, so each buffered call has to replace
// its contents; otherwise text(out) would still hold the previous body.
class HttpClientWithPython : public ::testing::Test {
protected:
    PythonPeer peer;
    HttpClient client;
    ByteArray out;
};

class HttpClientWithNginx : public ::testing::Test {
protected:
    // Writes one file that is expected back unchanged and one below chunked/ that is expected with
    // its apples turned into pears. That answer is 2000 bytes shorter than the file on disk, one
    // byte for each line, so the file's size cannot serve as the body's length.
    void SetUp() override
    {
        file = pattern(20000);
        peer.writeFile("file.txt", file);
        std::string fruit;
        for (int i = 0; i < 2000; ++i)
            fruit += "apple " + std::to_string(i) + "\n";
        peer.writeFile("chunked/fruit.txt", fruit);
        pears = fruit;
        // Searching from the start again still ends: each pass removes one apple, and pear cannot
        // form a new one.
        for (size_t at; (at = pears.find("apple")) != std::string::npos;)
            pears.replace(at, 5, "pear");
    }
    NginxPeer peer;
    HttpClient client;
    ByteArray out;
    std::string file;
    std::string pears;
};

} // namespace

TEST_F(HttpClientWithPython, getsInBufferAndStreamMode)
{
    client.get(peer.url("/text?n=20000").c_str(), out);
    EXPECT_EQ(text(out), pattern(20000));
    // Without out the call returns a stream once the head is in; readAll then takes the body to
    // its end, which frees the connection for the next request.
    EXPECT_EQ(readAll(client.get(peer.url("/text?n=70001").c_str())), pattern(70001));
    FormFields fields;
    fields["n"] = "5";
    // The fields of a get become the query, so this asks for /text?n=5.
    client.get(peer.url("/text").c_str(), fields, out);
    EXPECT_EQ(text(out), pattern(5));
}

TEST_F(HttpClientWithPython, postsInBufferAndStreamMode)
{
    FormFields fields;
    fields["cmd"] = "GET_RANDOM_KEY";
    fields["text"] = "a b&c";
    client.post(peer.url("/echo").c_str(), fields, out);
    // The echo gives method, content type and body. The space went out as + and the & inside the
    // value as %26, so it does not start a new pair.
    EXPECT_EQ(text(out), "POST application/x-www-form-urlencoded\ncmd=GET_RANDOM_KEY&text=a+b%26c");
    std::string raw = pattern(100000);
    // A ByteArray is sent without a Content-Type, which the echo shows as a dash.
    EXPECT_EQ(readAll(client.post(peer.url("/echo").c_str(), bytes(raw))), "POST -\n" + raw);
    client.post(peer.url("/echo").c_str(), ByteArray(), out);
    EXPECT_EQ(text(out), "POST -\n");
}

TEST_F(HttpClientWithPython, reusesTheConnection)
{
    // The answer of /port serves as the mark of a connection: it stays equal while the client
    // keeps the connection, also across a post, and changes once /close has ended it.
    client.get(peer.url("/port").c_str(), out);
    std::string first = text(out);
    client.post(peer.url("/echo").c_str(), bytes("x"), out);
    client.get(peer.url("/port").c_str(), out);
    EXPECT_EQ(text(out), first);
    client.get(peer.url("/close").c_str(), out);
    client.get(peer.url("/port").c_str(), out);
    EXPECT_NE(text(out), first);
}

TEST_F(HttpClientWithPython, takesABodyThatEndsWithTheConnection)
{
    client.get(peer.url("/close").c_str(), out);
    EXPECT_EQ(text(out), pattern(3000));
    EXPECT_EQ(readAll(client.get(peer.url("/close").c_str())), pattern(3000));
    // The client has to open a new connection here, since the end of the old one was the end of
    // the body.
    client.get(peer.url("/text?n=3").c_str(), out);
    EXPECT_EQ(text(out), pattern(3));
}

TEST_F(HttpClientWithPython, decodesChunkedBodies)
{
    client.get(peer.url("/port").c_str(), out);
    std::string port = text(out);
    client.get(peer.url("/chunked").c_str(), out);
    EXPECT_EQ(text(out), pattern(5000));
    EXPECT_EQ(readAll(client.get(peer.url("/chunked").c_str())), pattern(5000));
    // An equal port shows that both modes read up to and including the last chunk; leftovers would
    // have spoiled the connection for this request.
    client.get(peer.url("/port").c_str(), out);
    EXPECT_EQ(text(out), port);
}

TEST_F(HttpClientWithPython, followsRedirects)
{
    for (int code : {301, 302, 303}) {
        // The escapes %3F and %3D keep the target's own query inside the to parameter:
        // /text%3Fn%3D7 leads to /text?n=7. The second get does the same with an absolute URL.
        std::string path = "/redirect/" + std::to_string(code) + "?to=";
        client.get(peer.url(path + "/text%3Fn%3D7").c_str(), out);
        EXPECT_EQ(text(out), pattern(7)) << code;
        client.get(peer.url(path + peer.url("/text%3Fn%3D8")).c_str(), out);
        EXPECT_EQ(text(out), pattern(8)) << code;
        FormFields fields;
        fields["k"] = "v";
        // A post stays a post with its form and content type after each of the three codes, 303
        // included.
        client.post(peer.url(path + "/echo").c_str(), fields, out);
        EXPECT_EQ(text(out), "POST application/x-www-form-urlencoded\nk=v") << code;
    }
    EXPECT_THROW(client.get(peer.url("/loop").c_str(), out), HttpClient::TooManyRedirectsException);
    EXPECT_THROW(client.get(peer.url("/redirect/302?to=https://127.0.0.1/").c_str(), out),
                 HttpClient::RedirectNotFollowedException);
}

TEST_F(HttpClientWithPython, sendsBackOnlyItsOwnCookies)
{
    client.setCookiesEnabled(true);
    client.get(peer.url("/cookies").c_str(), out);
    EXPECT_EQ(text(out), "-");
    client.get(peer.url("/setcookie").c_str(), out);
    client.get(peer.url("/cookies").c_str(), out);
    EXPECT_EQ(text(out), "sid=abc;theme=dark");
}

TEST_F(HttpClientWithPython, givesUpOnAStalledServerAtTheDeadline)
{
    client.setTimeout(1);
    int64_t start = System::currentTimeMillis();
    EXPECT_THROW(client.get(peer.url("/stall").c_str(), out), TimeoutException);
    // The deadline is one second; the wider bound leaves room for a slow machine.
    EXPECT_LT(System::currentTimeMillis() - start, 3000);
    client.get(peer.url("/text?n=4").c_str(), out);
    EXPECT_EQ(text(out), pattern(4));
}

TEST_F(HttpClientWithPython, failsOnABodyCutShort)
{
    EXPECT_THROW(client.get(peer.url("/cut").c_str(), out), IOException);
    // The head is complete, so the call itself succeeds in stream mode and the failure appears
    // only while the body is read.
    HttpInputStream& body = client.get(peer.url("/cut").c_str());
    EXPECT_THROW(readAll(body), IOException);
    client.get(peer.url("/text?n=4").c_str(), out);
    EXPECT_EQ(text(out), pattern(4));
}

TEST_F(HttpClientWithNginx, getsAFileInBufferAndStreamMode)
{
    client.get(peer.url("/file.txt").c_str(), out);
    EXPECT_EQ(text(out), file);
    EXPECT_EQ(readAll(client.get(peer.url("/file.txt").c_str())), file);
    EXPECT_THROW(client.get(peer.url("/missing").c_str(), out), HttpClient::BadResponseException);
    // The number after the space counts the requests on this connection: two for the file, the
    // missing one and this one make 4, so the failed answer did not cost the connection.
    client.get(peer.url("/conn").c_str(), out);
    EXPECT_EQ(text(out).substr(text(out).find(' ')), " 4");
}

TEST_F(HttpClientWithNginx, keepsTheConnectionAcrossPosts)
{
    client.get(peer.url("/conn").c_str(), out);
    std::string connection = text(out).substr(0, text(out).find(' '));
    FormFields fields;
    fields["a"] = "1 2";
    client.post(peer.url("/post").c_str(), fields, out);
    // The form is a=1+2, which is 5 bytes.
    EXPECT_EQ(text(out), "POST 5 application/x-www-form-urlencoded");
    client.post(peer.url("/post").c_str(), bytes(pattern(30000)), out);
    EXPECT_EQ(text(out), "POST 30000 ");
    EXPECT_EQ(readAll(client.post(peer.url("/post").c_str(), ByteArray())), "POST 0 ");
    client.get(peer.url("/conn").c_str(), out);
    // The same connection with a count of 5: the first /conn, three posts and this request.
    EXPECT_EQ(text(out), connection + " 5");
}

TEST_F(HttpClientWithNginx, followsRedirects)
{
    for (const char* path : {"/r301", "/r302", "/r303"}) {
        client.get(peer.url(path).c_str(), out);
        EXPECT_EQ(text(out), file) << path;
    }
    EXPECT_THROW(client.get(peer.url("/loop").c_str(), out), HttpClient::TooManyRedirectsException);
}

TEST_F(HttpClientWithNginx, sendsBackOnlyItsOwnCookies)
{
    client.setCookiesEnabled(true);
    client.get(peer.url("/setcookie").c_str(), out);
    client.get(peer.url("/cookies").c_str(), out);
    EXPECT_EQ(text(out), "sid=n1");
}

TEST_F(HttpClientWithNginx, decodesChunkedBodies)
{
    client.get(peer.url("/chunked/fruit.txt").c_str(), out);
    EXPECT_EQ(text(out), pears);
    EXPECT_EQ(readAll(client.get(peer.url("/chunked/fruit.txt").c_str())), pears);
    // A count of 3 means that both chunked answers came over the connection that is still in use.
    client.get(peer.url("/conn").c_str(), out);
    EXPECT_EQ(text(out).substr(text(out).find(' ')), " 3");
}
