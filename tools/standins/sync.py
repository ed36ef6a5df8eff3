#!/usr/bin/env python3
"""Stand-in message sync service for tests and the demo, served over TLS on 127.0.0.1.

  sync.py --state-dir DIR [--seed-machine N]

The test CA is the one in DIR (ca.pem and ca.key) when crm.py made it there, else a new one; the
first line on stdout is "<host:port> <CA file>". Resources:
  GET  /message-token/<user>/<machine>/<user name digest>   {"token": "t-..."}
  POST /message-list/<token>         body: array of list items; answers {"new_token",
                                     "add_results", "new_messages"} (the other machines' items)
  GET  /user/<user>/<user name digest>            {"user_name_hash", "is_syncing": "1"/"0"}
  PUT  /user/<user>/<user name digest>/<on|off>   {"user_name_hash"}
Any content type is taken. A user unknown to the service answers 404 on the status resources.
--seed-machine N puts N messages recorded by a second machine of every user into the list.
GET /_requests answers what arrived (JSON), GET /_state the held items per user; POST /_control
with a JSON object sets the switches (the object replaces the previous ones; {} clears them):
  status: {"token"|"list"|"status"|"set": code}   that resource answers this code, empty body
  malformed: "token"|"list"|"status"|"set"        that resource answers a body that is not JSON
  drop: true           every request is dropped without an answer
  slow: seconds        every request waits this long first
  new_token: "" | null | "rotating" | text        the list's "new_token" ("rotating": a new one
                                                  each answer, the old token then refused 403)
  add_results: "not-array" | "short" | "unknown"  a bad "add_results"
  new_messages: "not-array" | "bad-date" | "held" | "absent"   a bad, repeated or missing
                                                  "new_messages"
  token_body: text     the token resource answers 200 with this body
  is_syncing: text     the status read's "is_syncing"
  other_user_hash: true   status answers carry another user-name digest
"""

import argparse
import datetime
import hashlib
import http.server
import json
import os
import secrets
import socket
import ssl
import subprocess
import sys
import threading
import time

import crm


def certificates(state_dir):
    ca, ca_key = os.path.join(state_dir, "ca.pem"), os.path.join(state_dir, "ca.key")
    if not (os.path.exists(ca) and os.path.exists(ca_key)):
        return crm.make_certificates(state_dir)
    path = lambda name: os.path.join(state_dir, name)
    run = lambda *a: subprocess.run(["openssl", *a], check=True, capture_output=True)
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", path("sync-server.key"), "-out", path("sync-server.csr"), "-subj", "/CN=127.0.0.1")
    with open(path("sync-server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", path("sync-server.csr"), "-CA", ca, "-CAkey", ca_key,
        "-CAcreateserial", "-out", path("sync-server.pem"), "-days", "2",
        "-extfile", path("sync-server.ext"))
    return ca, path("sync-server.pem"), path("sync-server.key")


def now_text():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S GMT")


class Service:
    def __init__(self, seed):
        self.lock = threading.Lock()
        self.switches = {}
        self.requests = []
        self.tokens = {}       # token -> (user, machine)
        self.items = {}        # user -> list of {"item", "machine"}
        self.statuses = {}     # (user, name digest) -> "1"/"0"
        self.seen = {}         # (user, machine) -> count of items already handed out
        self.seed = seed

    def seed_user(self, user):
        if user in self.items:
            return
        self.items[user] = []
        for n in range(self.seed):
            digest = hashlib.sha1(("seeded-%s-%d" % (user, n)).encode()).hexdigest()
            self.items[user].append({"machine": "seeded-second-machine", "item": {
                "message_id_hash": digest, "contact": 100 + n, "direction": n % 2,
                "date_sent": "2026-01-0%d 09:00:00 GMT" % (1 + n % 9)}})

    def new_token(self, user, machine):
        token = "t-" + secrets.token_hex(8)
        self.tokens[token] = (user, machine)
        return token

    def token(self, user, machine):
        self.seed_user(user)
        return 200, {"token": self.new_token(user, machine)}

    def message_list(self, token, body):
        if token not in self.tokens:
            return 403, {"error": "unknown token"}
        user, machine = self.tokens[token]
        try:
            sent = json.loads(body.decode("utf-8") or "[]")
        except ValueError:
            return 400, {"error": "not JSON"}
        if not isinstance(sent, list):
            return 400, {"error": "not an array"}
        held = self.items.setdefault(user, [])
        digests = {entry["item"]["message_id_hash"] for entry in held}
        results = []
        for item in sent:
            if not isinstance(item, dict) or "message_id_hash" not in item:
                continue
            if item["message_id_hash"] not in digests:
                held.append({"machine": machine, "item": item})
                digests.add(item["message_id_hash"])
            results.append({"message_id_hash": item["message_id_hash"]})
        start = self.seen.get((user, machine), 0)
        fresh = [entry["item"] for entry in held[start:] if entry["machine"] != machine]
        self.seen[(user, machine)] = len(held)
        answer = {"add_results": results, "new_messages": fresh}
        mode = self.switches.get("new_token", "absent")
        if mode == "rotating":
            del self.tokens[token]
            answer["new_token"] = self.new_token(user, machine)
        elif mode != "absent":
            answer["new_token"] = mode
        bad_results = self.switches.get("add_results")
        if bad_results == "not-array":
            answer["add_results"] = {"message_id_hash": "x"}
        elif bad_results == "short":
            answer["add_results"] = results[:-1]
        elif bad_results == "unknown":
            answer["add_results"] = [{"message_id_hash": "f" * 40}]
        bad_messages = self.switches.get("new_messages")
        if bad_messages == "not-array":
            answer["new_messages"] = "none"
        elif bad_messages == "bad-date":
            answer["new_messages"] = [{"message_id_hash": "b" * 40, "contact": 9, "direction": 0,
                                       "date_sent": "yesterday"}]
        elif bad_messages == "absent":
            del answer["new_messages"]
        elif bad_messages == "held":
            answer["new_messages"] = [item for item in sent if isinstance(item, dict)]
        return 200, answer

    def name_hash(self, name_digest):
        return "0" * 40 if self.switches.get("other_user_hash") else name_digest

    def status(self, user, name_digest):
        if (user, name_digest) not in self.statuses:
            return 404, {"error": "unknown user"}
        syncing = self.switches.get("is_syncing", self.statuses[(user, name_digest)])
        return 200, {"user_name_hash": self.name_hash(name_digest), "is_syncing": syncing}

    def set_status(self, user, name_digest, value):
        if value not in ("on", "off"):
            return 400, {"error": "on or off"}
        self.statuses[(user, name_digest)] = "1" if value == "on" else "0"
        self.seed_user(user)
        return 200, {"user_name_hash": self.name_hash(name_digest)}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body):
        data = body if isinstance(body, bytes) else json.dumps(body).encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self, method):
        service = self.server.service
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        parts = [p for p in self.path.split("?")[0].split("/") if p]
        if parts == ["_requests"]:
            with service.lock:
                return self.answer(200, service.requests)
        if parts == ["_state"]:
            with service.lock:
                return self.answer(200, {u: [e["item"] for e in v]
                                         for u, v in service.items.items()})
        if parts == ["_control"] and method == "POST":
            with service.lock:
                service.switches = json.loads(body.decode("utf-8") or "{}")
            return self.answer(200, {"ok": True})
        with service.lock:
            switches = dict(service.switches)
            service.requests.append({"method": method, "path": self.path,
                                     "content_type": self.headers.get("Content-Type"),
                                     "body": body.decode("utf-8", "replace")})
        if switches.get("drop"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if switches.get("slow"):
            time.sleep(float(switches["slow"]))
        resource = None
        with service.lock:
            if method == "GET" and len(parts) == 4 and parts[0] == "message-token":
                resource, (code, reply) = "token", service.token(parts[1], parts[2])
            elif method == "POST" and len(parts) == 2 and parts[0] == "message-list":
                resource, (code, reply) = "list", service.message_list(parts[1], body)
            elif method == "GET" and len(parts) == 3 and parts[0] == "user":
                resource, (code, reply) = "status", service.status(parts[1], parts[2])
            elif method == "PUT" and len(parts) == 4 and parts[0] == "user":
                resource, (code, reply) = "set", service.set_status(parts[1], parts[2], parts[3])
            else:
                code, reply = 404, {"error": "no such resource"}
        if resource == "token" and "token_body" in switches:
            return self.answer(200, switches["token_body"].encode("utf-8"))
        forced = switches.get("status", {}).get(resource) if resource else None
        if forced:
            return self.answer(int(forced), b"")
        if resource and switches.get("malformed") == resource:
            return self.answer(200, b"{\"token\": \"cut")
        return self.answer(code, reply)

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def do_PUT(self):
        self.handle_any("PUT")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--state-dir", required=True)
    parser.add_argument("--seed-machine", type=int, default=0)
    args = parser.parse_args()
    ca, cert, key = certificates(args.state_dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = Server(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    server.service = Service(args.seed_machine)
    print(f"127.0.0.1:{server.server_address[1]} {ca}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
