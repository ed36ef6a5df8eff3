#!/usr/bin/env python3
"""Stand-in look-up services for tests and the demo: the postal-code and time-zone JSON look-ups
over plain HTTP and the avatar images over HTTPS with a test CA made at start, both on 127.0.0.1.

The first line on stdout is "<http base url> <https base url> <CA file>". The places, zones and
addresses with an avatar come from the fixture (fixtures/lookups.json):
  GET /postalCodeLookupJSON?postalcode=P[&placename=N]   {"postalcodes": [rows of P (named N)]}
  GET /timezoneJSON?lat=X&lng=Y                          {"timezoneId": ..., "lat", "lng"}, or a
                                                         {"status": ...} object for unknown places
  GET /avatar/<md5 of a lower-case address>              a small PNG image; 404 for other digests
Everything that arrives on either server is recorded and can be read as JSON from GET /_requests
on the plain server; POST /_control there with a JSON object sets the failure switches (the object
replaces the previous switches; {} clears them):
  slow: seconds          every look-up waits this long before it is answered
  drop: true             every look-up is dropped without an answer
  malformed: true        every look-up answers a truncated JSON body
  status: n              every look-up answers HTTP n with a short text body (no image, no JSON)
  oversize: true         every answer is padded to just over 1 MiB (blanks after the JSON, zeros
                         after the image); refusals and 404s stay short
  clearRequests: true    forgets what was recorded (not kept as a switch)
"""

import argparse
import hashlib
import http.server
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from crm import make_certificates  # noqa: E402  (the same test CA maker as the stand-in CRM)

OVERSIZE = (1 << 20) + 1


def tiny_png():
    """A valid 1x1 PNG, made here so that the stand-in needs no image file."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    pixels = zlib.compress(b"\x00\x4f\x7a\xa8")
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) +
            chunk(b"IEND", b""))


class Lookups:
    """The services' state: the fixture, the switches and the record of requests."""

    def __init__(self, fixture):
        self.lock = threading.Lock()
        self.places = fixture.get("postalcodes", [])
        self.zones = fixture.get("timezones", [])
        self.avatars = {hashlib.md5(a.lower().encode()).hexdigest() for a in
                        fixture.get("avatars", [])}
        self.image = tiny_png()
        self.switches = {}
        self.requests = []


def same_number(text, value):
    try:
        return abs(float(text) - float(value)) < 1e-6
    except (TypeError, ValueError):
        return False


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "StandinLookups/1"

    @property
    def state(self):
        return self.server.lookups

    def log_message(self, *args):
        pass  # quiet: tests read the record instead

    def answer(self, status, body, content_type="text/plain; charset=utf-8"):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def answer_json(self, status, value):
        self.answer(status, json.dumps(value), "application/json")

    def do_GET(self):
        self.handle_request("GET")

    def do_POST(self):
        self.handle_request("POST")

    def handle_request(self, verb):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        secure = self.server.secure
        if not secure and url.path == "/_requests" and verb == "GET":
            with self.state.lock:
                return self.answer_json(200, self.state.requests)
        if not secure and url.path == "/_control" and verb == "POST":
            return self.control(body)

        entry = {"verb": verb, "scheme": "https" if secure else "http", "path": url.path,
                 "query": query, "rawQuery": url.query}
        with self.state.lock:
            self.state.requests.append(entry)
            switches = dict(self.state.switches)

        if switches.get("slow"):
            time.sleep(float(switches["slow"]))
        if switches.get("drop"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if "status" in switches:
            return self.answer(int(switches["status"]), "look-up refused by the test switch\n")
        json_path = not secure and url.path in ("/postalCodeLookupJSON", "/timezoneJSON")
        if switches.get("malformed") and json_path:
            return self.answer(200, '{"postalcodes": [{"lat": 1', "application/json")
        # Oversized answers are the good answers padded (blanks after JSON, zeros after an image).
        pad = OVERSIZE if switches.get("oversize") else 0
        if json_path and url.path == "/postalCodeLookupJSON":
            return self.answer(200, json.dumps(self.postal_codes(query)) + " " * pad,
                               "application/json")
        if json_path and url.path == "/timezoneJSON":
            return self.answer(200, json.dumps(self.time_zone(query)) + " " * pad,
                               "application/json")
        if secure and url.path.startswith("/avatar/"):
            if url.path[len("/avatar/"):] in self.state.avatars:
                return self.answer(200, self.state.image + b"\0" * pad, "image/png")
        self.answer(404, "not found\n")

    def control(self, body):
        try:
            switches = json.loads(body or b"{}")
            if not isinstance(switches, dict):
                raise ValueError("the switches must be a JSON object")
        except ValueError as error:
            return self.answer_json(400, {"error": str(error)})
        with self.state.lock:
            if switches.pop("clearRequests", False):
                self.state.requests.clear()
            self.state.switches = switches
        self.answer_json(200, {"switches": switches})

    def postal_codes(self, query):
        code = query.get("postalcode", "")
        name = query.get("placename")
        rows = [dict(row) for row in self.state.places if row.get("postalcode") == code and
                (name is None or row.get("placeName", "").lower() == name.lower())]
        return {"postalcodes": rows}

    def time_zone(self, query):
        for zone in self.state.zones:
            if same_number(query.get("lat"), zone["lat"]) and \
                    same_number(query.get("lng"), zone["lng"]):
                return dict(zone)
        return {"status": {"message": "no time zone for this place", "value": 15}}


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that gives up or refuses our certificate is no error of the service


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--state-dir", required=True, help="folder for the test CA and keys")
    parser.add_argument("--fixture", default=os.path.join(here, "fixtures", "lookups.json"))
    args = parser.parse_args()

    with open(args.fixture) as f:
        lookups = Lookups(json.load(f))
    ca, cert, key = make_certificates(args.state_dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    plain = Server(("127.0.0.1", 0), Handler)
    secure = Server(("127.0.0.1", 0), Handler)
    secure.socket = context.wrap_socket(secure.socket, server_side=True,
                                        do_handshake_on_connect=False)
    for server, is_secure in ((plain, False), (secure, True)):
        server.lookups = lookups
        server.secure = is_secure
    threading.Thread(target=secure.serve_forever, daemon=True).start()
    print(f"http://127.0.0.1:{plain.server_address[1]} "
          f"https://127.0.0.1:{secure.server_address[1]} {ca}", flush=True)
    try:
        plain.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
