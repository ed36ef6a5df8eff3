#!/usr/bin/env python3
"""Posts a distributed notification to the listening processes of a home folder's user.

  distnote.py --home DIR --name NAME [--object TEXT] [--user-info JSON] [--pad N] [--raw-bytes N]

Every process that observes listens on a Unix socket in DIR/Library/Caches/distnote; a post
connects to each, checks that the listener runs as this user (SO_PEERCRED) and writes one JSON
object {"name", "object", "userInfo"}. --raw-bytes N writes N bytes of "x" instead (a message
that is not a notification, or one over the listener's cap).
"""

import argparse
import json
import os
import socket
import stat
import struct
import sys


def folder(home):
    return os.path.join(home, "Library", "Caches", "distnote")


def peer_uid(sock):
    credentials = sock.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
    return struct.unpack("3i", credentials)[1]


def send_bytes(home, payload):
    """Writes payload to every listener of this user; answers how many took it."""
    where = folder(home)
    if not os.path.isdir(where):
        return 0
    sent = 0
    for name in sorted(os.listdir(where)):
        path = os.path.join(where, name)
        if not name.endswith(".sock") or not stat.S_ISSOCK(os.lstat(path).st_mode):
            continue
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.settimeout(2)
            sock.connect(path)
            if peer_uid(sock) != os.geteuid():
                continue
            sock.sendall(payload)
            sent += 1
        except OSError:
            pass
        finally:
            sock.close()
    return sent


def post(home, name, obj=None, user_info=None):
    message = {"name": name, "object": obj, "userInfo": user_info or {}}
    return send_bytes(home, json.dumps(message).encode("utf-8"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--home", required=True)
    parser.add_argument("--name", default="")
    parser.add_argument("--object")
    parser.add_argument("--user-info", default="{}")
    parser.add_argument("--raw-bytes", type=int)
    parser.add_argument("--pad", type=int, default=0,
                        help="adds a \"padding\" detail of that many bytes")
    args = parser.parse_args()
    if args.raw_bytes is not None:
        count = send_bytes(args.home, b"x" * args.raw_bytes)
    else:
        details = json.loads(args.user_info)
        if args.pad:
            details["padding"] = "x" * args.pad
        count = post(args.home, args.name, args.object, details)
    print(count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
