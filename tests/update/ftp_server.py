#!/usr/bin/python3
"""Loopback FTP update server for the tests (pyftpdlib).

Serves --root to one account on 127.0.0.1, on a free port printed as the first stdout
line. With --tls-dir it makes a test CA and a certificate for 127.0.0.1 there and offers
AUTH TLS (the client decides; plain FTP keeps working).

One JSON command per stdin line, one JSON answer line each:
  {"cmd": "cut", "name": f, "bytes": n}  a RETR of file name f sends n bytes, then fails
  {"cmd": "slow", "name": f, "seconds": s}  a RETR of file name f waits s seconds first
  {"cmd": "log"}                     commands received so far (PASS not recorded)
The server ends when stdin closes.
"""

import argparse
import json
import os
import subprocess
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

LOCK = threading.Lock()
STATE = {"cut": {}, "slow": {}, "log": []}


class CutFile:
    """A file that fails after a number of bytes, as a dropped connection would."""

    def __init__(self, f, limit):
        self.f = f
        self.left = limit
        self.name = f.name
        self.closed = False

    def read(self, n=-1):
        if self.left <= 0:
            raise OSError("connection cut by the test")
        data = self.f.read(min(n if n > 0 else self.left, self.left))
        self.left -= len(data)
        return data

    def close(self):
        self.closed = True
        self.f.close()

    def seek(self, *a):
        return self.f.seek(*a)


class SlowFile:
    """A file whose first read waits, as a slow or busy server would."""

    def __init__(self, f, seconds):
        self.f = f
        self.wait = seconds
        self.name = f.name
        self.closed = False

    def read(self, n=-1):
        if self.wait:
            time.sleep(self.wait)
            self.wait = 0
        return self.f.read(n)

    def close(self):
        self.closed = True
        self.f.close()

    def seek(self, *a):
        return self.f.seek(*a)


class TestFS(AbstractedFS):
    def open(self, filename, mode):
        f = super().open(filename, mode)
        with LOCK:
            cut = STATE["cut"].get(os.path.basename(filename))
            slow = STATE["slow"].get(os.path.basename(filename))
        if "r" in mode and cut is not None:
            return CutFile(f, cut)
        if "r" in mode and slow:
            return SlowFile(f, slow)
        return f


def make_handler(base):
    class Handler(base):
        abstracted_fs = TestFS

        def pre_process_command(self, line, cmd, arg):
            with LOCK:
                STATE["log"].append(cmd if cmd == "PASS" else f"{cmd} {arg or ''}".strip())
            return super().pre_process_command(line, cmd, arg)

    return Handler


def make_tls(folder):
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr = os.path.join(folder, "server.key"), os.path.join(folder, "server.csr")
    cert, ext = os.path.join(folder, "server.pem"), os.path.join(folder, "ext.cnf")
    run = lambda *a: subprocess.run(a, check=True, capture_output=True)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
        "-subj", "/CN=Zentrivo Test CA", "-keyout", ca_key, "-out", ca)
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
        "-keyout", key, "-out", csr)
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key,
        "-CAcreateserial", "-days", "2", "-extfile", ext, "-out", cert)
    return cert, key


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", default="updater")
    ap.add_argument("--password", default="Wm4)[[x=PqjR")
    ap.add_argument("--tls-dir")
    args = ap.parse_args()

    auth = DummyAuthorizer()
    auth.add_user(args.user, args.password, args.root, perm="elr")
    if args.tls_dir:
        handler = make_handler(TLS_FTPHandler)
        from OpenSSL import SSL
        cert, key = make_tls(args.tls_dir)
        ctx = SSL.Context(SSL.TLS_METHOD)
        ctx.use_certificate_chain_file(cert)
        ctx.use_privatekey_file(key)
        # Clients resume the control channel's session on the data channel; without a
        # session id context OpenSSL refuses that and drops the connection.
        ctx.set_session_id(b"zentrivo-test")
        handler.certfile, handler.keyfile = cert, key
        handler.ssl_context = ctx
    else:
        handler = make_handler(FTPHandler)
    handler.authorizer = auth
    handler.passive_ports = None
    handler.banner = "Zentrivo test update server"
    server = ThreadedFTPServer(("127.0.0.1", 0), handler)
    server.max_cons = 32
    print(server.socket.getsockname()[1], flush=True)
    threading.Thread(target=server.serve_forever, kwargs={"timeout": 0.2},
                     daemon=True).start()

    for line in sys.stdin:
        try:
            c = json.loads(line)
        except ValueError:
            continue
        with LOCK:
            if c.get("cmd") == "cut":
                STATE["cut"][c["name"]] = int(c["bytes"])
                answer = {"ok": True}
            elif c.get("cmd") == "slow":
                STATE["slow"][c["name"]] = float(c["seconds"])
                answer = {"ok": True}
            elif c.get("cmd") == "log":
                answer = {"log": list(STATE["log"])}
            else:
                answer = {"error": "unknown command"}
        print(json.dumps(answer), flush=True)
    server.close_all()


if __name__ == "__main__":
    main()
