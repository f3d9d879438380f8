#!/usr/bin/env python3
"""HTTP/1.1 peer for the HTTP client's tests. Prints its port on the first line, then serves
127.0.0.1 until it is killed. Each path shows one way real servers answer."""
import socket
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit


def pattern(n):
    return bytes((i * 7 + 3) % 256 for i in range(n))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.answer(b"")

    def do_POST(self):
        self.answer(self.rfile.read(int(self.headers.get("Content-Length", "0"))))

    def reply(self, body, code=200, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def answer(self, body):
        # After a redirect the request line carries the whole URL.
        url = urlsplit(self.path)
        path, query = url.path, parse_qs(url.query)
        if path == "/text":
            self.reply(pattern(int(query.get("n", ["10"])[0])))
        elif path == "/echo":
            kind = self.headers.get("Content-Type", "-")
            self.reply(self.command.encode() + b" " + kind.encode() + b"\n" + body)
        elif path == "/port":
            self.reply(str(self.client_address[1]).encode())
        elif path == "/close":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(pattern(3000))
            self.close_connection = True
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            data = pattern(5000)
            for start in range(0, len(data), 1234):
                piece = data[start:start + 1234]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
        elif path.startswith("/redirect/"):
            self.reply(b"moved", int(path.split("/")[2]), [("Location", query["to"][0])])
        elif path == "/loop":
            self.reply(b"again", 302, [("Location", "/loop")])
        elif path == "/setcookie":
            self.reply(b"set", 200, [
                ("Set-Cookie", "sid=abc; Path=/; HttpOnly"),
                ("Set-Cookie", "theme=dark; Max-Age=3600; Secure"),
                ("Set-Cookie", "evil=1; Domain=other.example; Path=/"),
            ])
        elif path == "/cookies":
            self.reply(self.headers.get("Cookie", "-").encode())
        elif path == "/stall":
            time.sleep(30)
        elif path == "/cut":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(pattern(100))
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
        else:
            self.reply(b"no such path", 404)


class Server(ThreadingHTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
