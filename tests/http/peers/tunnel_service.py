#!/usr/bin/env python3
"""TCP-over-HTTP tunnel service for the tunnel's tests. Prints its port on the first line, then
serves 127.0.0.1 until it is killed.

The tunnel protocol, on POST to any path other than /control and /log:
- open: the query has host and port; the service connects there and answers 200 with the
  tunnel id in decimal, or 502 when the target cannot be reached;
- relay: no query; the body is a list of records, kind (1 byte), id (4), length (4), data.
  Kind 1 writes the data to the target; kind 0 closes the tunnel. The reply carries, for each
  tunnel that had a record, the bytes its target sent meanwhile; when the target has closed, a
  kind-0 record with its last bytes; an unknown id gets a kind-0 record of length 0.

The tests steer the next answers through GET /control?name=value (directly, not through the
web proxy) and read what the service saw through GET /log:
- open_status=N: the next open answers N without connecting;
- relay_status=N: the next relay answers N without touching any tunnel;
- stall=SECONDS: the next relay is handled as usual, but only after SECONDS;
- overlong=1: the next relay reply ends with a record whose length runs past the body;
- log: one line per request, "open HOST PORT STATUS ID" or "relay KIND:ID:LENGTH ..."."""
import select
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

# Most bytes one reply carries for one tunnel.
REPLY_LIMIT = 262144

lock = threading.Lock()
tunnels = {}
next_id = [1000]
steering = {}
log = []


def take(name):
    with lock:
        return steering.pop(name, None)


def parse_records(body):
    records = []
    at = 0
    while at < len(body):
        if at + 9 > len(body):
            raise ValueError("cut record head")
        kind, tunnel, length = struct.unpack(">BiI", body[at:at + 9])
        at += 9
        if at + length > len(body):
            raise ValueError("record beyond the body")
        records.append((kind, tunnel, body[at:at + length]))
        at += length
    return records


def record(kind, tunnel, data=b""):
    return struct.pack(">BiI", kind, tunnel, len(data)) + data


def drain(sock):
    """What the target sent so far, and whether it has closed."""
    data = b""
    while len(data) < REPLY_LIMIT:
        ready, _, _ = select.select([sock], [], [], 0)
        if not ready:
            return data, False
        try:
            chunk = sock.recv(REPLY_LIMIT - len(data))
        except OSError:
            return data, True
        if not chunk:
            return data, True
        data += chunk
    return data, False


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body=b""):
        self.send_response(code)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urlsplit(self.path)
        if url.path == "/control":
            with lock:
                for name, values in parse_qs(url.query).items():
                    steering[name] = values[0]
            self.reply(200)
        elif url.path == "/log":
            with lock:
                self.reply(200, "".join(line + "\n" for line in log).encode())
        else:
            self.reply(404)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        query = parse_qs(urlsplit(self.path).query)
        if "host" in query or "port" in query:
            self.open(query)
        else:
            self.relay(body)

    def open(self, query):
        host = query.get("host", [""])[0]
        port = query.get("port", ["0"])[0]
        status = take("open_status")
        tunnel = 0
        if status is None:
            try:
                target = socket.create_connection((host, int(port)), timeout=5)
                target.setblocking(True)
                with lock:
                    tunnel = next_id[0]
                    next_id[0] += 1
                    tunnels[tunnel] = target
                status = "200"
            except (OSError, ValueError):
                status = "502"
        with lock:
            log.append("open %s %s %s %d" % (host, port, status, tunnel))
        if status == "200":
            self.reply(200, str(tunnel).encode())
        else:
            self.reply(int(status), b"Cannot connect")

    def relay(self, body):
        try:
            records = parse_records(body)
        except ValueError:
            self.reply(400)
            return
        with lock:
            log.append(" ".join(["relay"] + ["%d:%d:%d" % (k, t, len(d)) for k, t, d in records]))
        status = take("relay_status")
        if status is not None:
            self.reply(int(status))
            return
        stall = take("stall")
        overlong = take("overlong")
        if stall is not None:
            time.sleep(float(stall))
        answer = b""
        asked = []
        for kind, tunnel, data in records:
            with lock:
                target = tunnels.get(tunnel)
            if kind == 0:
                if target is not None:
                    with lock:
                        tunnels.pop(tunnel, None)
                    target.close()
                continue
            if target is None:
                answer += record(0, tunnel)
                continue
            try:
                target.sendall(data)
            except OSError:
                pass
            if tunnel not in asked:
                asked.append(tunnel)
        for tunnel in asked:
            with lock:
                target = tunnels.get(tunnel)
            if target is None:
                continue
            data, closed = drain(target)
            if closed:
                with lock:
                    tunnels.pop(tunnel, None)
                target.close()
                answer += record(0, tunnel, data)
            elif data:
                answer += record(1, tunnel, data)
        if overlong is not None:
            answer += struct.pack(">BiI", 1, 1, 1000) + b"short"
        self.reply(200, answer)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that gave up on a stalled answer has closed its connection: nothing to report.
        pass


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
