#!/usr/bin/python3
"""Loopback SMTP submission server for the mail tests (aiosmtpd).

Listens on 127.0.0.1 on a free port, offers STARTTLS with a certificate made by openssl
for 127.0.0.1 (unless --no-starttls) and AUTH PLAIN/LOGIN for one account. Prints the
port on its first stdout line.

Tests steer it with one JSON command per stdin line; each gets one JSON answer line:
  {"cmd": "messages"}   every accepted message: mail_from, rcpt_tos, tls, auth_user,
                        data (the raw bytes, Base64)
  {"cmd": "set", ...}   reject_rcpt (address answered 550), drop_at ("RCPT" or "DATA":
                        the connection is cut there), size_limit (bytes), stall_at
                        ("RCPT", "DATA" after the message, or "QUIT": never answered, the
                        connection kept open)
The server ends when stdin closes.
"""

import argparse
import asyncio
import base64
import email
import email.policy
import json
import logging
import os
import ssl
import subprocess
import sys
import threading
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

LOCK = threading.Lock()
STATE = {"messages": [], "reject_rcpt": None, "drop_at": None, "size_limit": None,
         "stall_at": None}
STALL_SECONDS = 3600
SERVERS = []


def make_certificate(tls_dir):
    cert = os.path.join(tls_dir, "cert.pem")
    key = os.path.join(tls_dir, "key.pem")
    # RSA: Wine's certificate chain check rejects about one ECDSA signature in two (mask 0x8,
    # signature not valid), which made the Windows test runs fail at random.
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
         "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def parse(raw):
    """The message as a mail reader sees it, decoded by Python's own email package."""
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    out = {"headers": {}, "parts": [], "defects": [str(d) for d in msg.defects],
           "content_type": msg.get_content_type()}
    for name in ("From", "To", "Subject", "Date", "Message-ID", "MIME-Version"):
        out["headers"][name] = str(msg[name]) if msg[name] is not None else None
    out["to_addresses"] = [[a.display_name, a.addr_spec] for a in msg["To"].addresses] \
        if msg["To"] is not None else []
    out["from_address"] = [[a.display_name, a.addr_spec] for a in msg["From"].addresses] \
        if msg["From"] is not None else []
    parts = list(msg.iter_parts()) if msg.is_multipart() else [msg]
    for part in parts:
        out["defects"] += [str(d) for d in part.defects]
        out["parts"].append({
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "filename": part.get_filename(),
            "disposition": part.get_content_disposition(),
            "cte": part["Content-Transfer-Encoding"],
            "data": base64.b64encode(part.get_payload(decode=True) or b"").decode(),
        })
    return out


async def stall(step):
    with LOCK:
        at = STATE["stall_at"]
    if at == step:
        await asyncio.sleep(STALL_SECONDS)


class Handler:
    async def handle_QUIT(self, server, session, envelope):
        await stall("QUIT")
        return "221 Bye"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        await stall("RCPT")
        with LOCK:
            reject, drop = STATE["reject_rcpt"], STATE["drop_at"]
        if drop == "RCPT":
            server.transport.abort()
            return "421 gone"
        if address == reject:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        await stall("DATA")
        with LOCK:
            drop = STATE["drop_at"]
        if drop == "DATA":
            server.transport.abort()
            return "421 gone"
        user = session.auth_data.login.decode() if isinstance(
            session.auth_data, LoginPassword) else None
        with LOCK:
            STATE["messages"].append({
                "mail_from": envelope.mail_from,
                "rcpt_tos": list(envelope.rcpt_tos),
                "tls": session.ssl is not None,
                "auth_user": user,
                "data": base64.b64encode(envelope.original_content).decode(),
                "parsed": parse(envelope.original_content),
            })
        return "250 2.0.0 Message accepted for delivery"


def main():
    # Refused handshakes and deprecations are what the tests provoke; keep stderr quiet.
    warnings.filterwarnings("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls-dir", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--no-starttls", action="store_true")
    args = parser.parse_args()

    tls = None
    if not args.no_starttls:
        cert, key = make_certificate(args.tls_dir)
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(cert, key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        # handled=False: the server answers a refusal with its own 535 line.
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        with LOCK:
            limit = STATE["size_limit"]
        smtp = SMTP(Handler(), tls_context=tls, authenticator=authenticator,
                    auth_require_tls=tls is not None, auth_required=True,
                    hostname="smtp.test", loop=loop,
                    data_size_limit=limit if limit else 33554432)
        SERVERS.append(smtp)
        return smtp

    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0))
    port = server.sockets[0].getsockname()[1]
    print(port, flush=True)

    def commands():
        for line in sys.stdin:
            line = line.strip()
            if not line:
                continue
            cmd = json.loads(line)
            with LOCK:
                if cmd["cmd"] == "messages":
                    answer = {"messages": STATE["messages"]}
                elif cmd["cmd"] == "set":
                    for k, v in cmd.items():
                        if k != "cmd":
                            STATE[k] = v
                    answer = {"ok": True}
                else:
                    answer = {"error": "unknown command"}
            print(json.dumps(answer), flush=True)
        loop.call_soon_threadsafe(loop.stop)

    threading.Thread(target=commands, daemon=True).start()
    loop.run_forever()
    server.close()


if __name__ == "__main__":
    main()
