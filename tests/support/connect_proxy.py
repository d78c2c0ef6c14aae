#!/usr/bin/python3
"""A small HTTP CONNECT proxy on 127.0.0.1 for the transport's proxy tests.

Prints its port on its first stdout line, then answers one JSON command per stdin line:
  {"cmd": "log"}    every CONNECT target asked for so far ("host:port")
  {"cmd": "clear"}
It ends when stdin closes. Whatever host a CONNECT names, the tunnel goes to that port on
127.0.0.1: the tests reach the loopback store under a name only the proxy knows, and no
traffic ever leaves this machine.
"""

import json
import socket
import sys
import threading

LOCK = threading.Lock()
LOG = []


def pipe(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    finally:
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def read_head(conn):
    head = b""
    while b"\r\n\r\n" not in head:
        data = conn.recv(4096)
        if not data:
            return None
        head += data
        if len(head) > 65536:
            return None
    return head


def handle(conn):
    try:
        head = read_head(conn)
        if head is None:
            return
        request = head.split(b"\r\n", 1)[0].decode("latin-1")
        parts = request.split()
        if len(parts) != 3 or parts[0] != "CONNECT" or ":" not in parts[1]:
            conn.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        target = parts[1]
        with LOCK:
            LOG.append(target)
        port = int(target.rsplit(":", 1)[1])
        try:
            upstream = socket.create_connection(("127.0.0.1", port), timeout=10)
            upstream.settimeout(None)
        except OSError:
            conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        t = threading.Thread(target=pipe, args=(upstream, conn), daemon=True)
        t.start()
        pipe(conn, upstream)
        t.join(30)
        upstream.close()
    except OSError:
        pass
    finally:
        conn.close()


def serve(listener):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    threading.Thread(target=serve, args=(listener,), daemon=True).start()
    for line in sys.stdin:
        try:
            cmd = json.loads(line)
        except ValueError:
            print(json.dumps({"error": "bad json"}), flush=True)
            continue
        with LOCK:
            if cmd.get("cmd") == "log":
                answer = {"log": list(LOG)}
            elif cmd.get("cmd") == "clear":
                LOG.clear()
                answer = {"ok": True}
            else:
                answer = {"error": "unknown command"}
        print(json.dumps(answer), flush=True)
    listener.close()


if __name__ == "__main__":
    main()
