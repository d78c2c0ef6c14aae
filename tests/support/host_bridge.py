#!/usr/bin/env python3
"""Runs a Linux program for a test built for Windows that runs under Wine.

Wine starts a Linux program from a Windows one, but hands back no process handle: the
Windows side can neither wait for its end nor read its exit code, and its standard streams
are not the pipes the Windows side made. This bridge connects back to the test over TCP on
127.0.0.1 and carries what the test needs:

  host_bridge.py PORT run PROGRAM ARGS...    sends "<exit code>\\n" and then everything the
                                             program printed (both streams), then closes
  host_bridge.py PORT serve PROGRAM ARGS...  relays the socket to the program's standard
                                             input and its standard output to the socket;
                                             the socket's end closes the program's input

The program's standard error goes to the bridge's own (the test's log). Paths in ARGS are
already Unix paths. If the test goes away, the socket closes and the program ends with it.
"""
import os
import shutil
import socket
import subprocess
import sys
import threading

HOST_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"


def main():
    port, mode, program, args = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]
    env = dict(os.environ)
    env["PATH"] = HOST_PATH  # Wine hands over the Windows search path
    exe = program if "/" in program else shutil.which(program, path=HOST_PATH)
    sock = socket.create_connection(("127.0.0.1", port), timeout=60)
    sock.settimeout(None)
    if exe is None:
        sock.sendall(b"127\n%s: not found\n" % program.encode())
        sock.close()
        return 0
    if mode == "run":
        done = subprocess.run([exe] + args, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        code = done.returncode if done.returncode >= 0 else 128 - done.returncode
        sock.sendall(b"%d\n" % code + done.stdout)
        sock.shutdown(socket.SHUT_WR)
        sock.close()
        return 0
    proc = subprocess.Popen([exe] + args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            bufsize=0)

    def to_program():
        try:
            while True:
                data = sock.recv(65536)
                if not data:
                    break
                proc.stdin.write(data)
        except OSError:
            pass
        try:
            proc.stdin.close()
        except OSError:
            pass

    reader = threading.Thread(target=to_program, daemon=True)
    reader.start()
    try:
        while True:
            data = proc.stdout.read1(65536) if hasattr(proc.stdout, "read1") else \
                os.read(proc.stdout.fileno(), 65536)
            if not data:
                break
            sock.sendall(data)
    except OSError:
        pass
    reader.join(timeout=3)
    try:
        proc.wait(timeout=3)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    try:
        sock.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    sock.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
