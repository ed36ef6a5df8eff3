#!/usr/bin/env python3
"""Stand-in feed service for tests and the demo: small documents and pages served from a folder
of fixture files, over TLS on 127.0.0.1 with a test CA made at start.

The first line on stdout is "<base url> <CA file>". The fixture folder's routes.json maps request
paths to file names of that folder; a path that ends in "/" stands for every path below it. A path
without a route answers 404. Everything that arrives is recorded and can be read as JSON from
GET /_requests; POST /_control with a JSON object sets the switches (the object replaces the
previous switches; {} clears them):
  routes: {"<path>": "<file>"}   these routes first (a file name of the fixture folder)
  status: n                      every answer has this HTTP status (an error page when >= 400)
  slow: seconds                  every request waits this long before it is answered
  drop: true                     every request is dropped without an answer
  pad: n                         every answer is followed by n spaces (JSON stays readable)
  clearRequests: true            forgets what was recorded (not kept as a switch)
"""

import argparse
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

CONTENT_TYPES = {".json": "application/json", ".html": "text/html; charset=utf-8",
                 ".txt": "text/plain; charset=utf-8", ".xml": "application/xml",
                 ".plist": "application/xml"}


def make_certificates(state_dir):
    """A CA and a certificate for 127.0.0.1 signed by it, made with the openssl command."""
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    path = lambda name: os.path.join(state_dir, name)
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *curve, "-keyout", path("ca.key"), "-out", path("ca.pem"),
            "-days", "2", "-subj", "/CN=Stand-in feeds test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *curve, "-keyout", path("server.key"), "-out", path("server.csr"),
            "-subj", "/CN=127.0.0.1")
    with open(path("server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"),
            "-CAkey", path("ca.key"), "-CAcreateserial", "-out", path("server.pem"),
            "-days", "2", "-extfile", path("server.ext"))
    return path("ca.pem"), path("server.pem"), path("server.key")


class Feeds:
    def __init__(self, folder):
        self.folder = os.path.realpath(folder)
        with open(os.path.join(self.folder, "routes.json")) as f:
            self.routes = json.load(f)
        self.lock = threading.Lock()
        self.requests = []
        self.switches = {}

    def route(self, path, overrides):
        """The fixture file for a path: an exact route first, then the longest folder route."""
        for table in (overrides, self.routes):
            if path in table:
                return table[path]
            folders = [p for p in table if p.endswith("/") and path.startswith(p)]
            if folders:
                return table[max(folders, key=len)]
        return None

    def read(self, name):
        """The bytes of a fixture file; None for a name that leaves the folder or is missing."""
        if not isinstance(name, str) or os.sep in name or name in ("", ".", ".."):
            return None
        try:
            with open(os.path.join(self.folder, name), "rb") as f:
                return f.read()
        except OSError:
            return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "StandinFeeds/1"

    @property
    def feeds(self):
        return self.server.feeds

    def log_message(self, *args):
        pass  # quiet: tests read the record instead

    def answer(self, status, body, content_type="text/plain; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def answer_json(self, status, value):
        self.answer(status, json.dumps(value).encode(), "application/json")

    def do_GET(self):
        self.handle_request()

    def do_HEAD(self):
        self.handle_request()

    def do_POST(self):
        self.handle_request()

    def handle_request(self):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        if url.path == "/_requests" and self.command == "GET":
            with self.feeds.lock:
                return self.answer_json(200, self.feeds.requests)
        if url.path == "/_control" and self.command == "POST":
            return self.control(body)

        entry = {"verb": self.command, "path": url.path,
                 "query": dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True)),
                 "headers": {k: v for k, v in self.headers.items()},
                 "body": body.decode("utf-8", "replace")}
        with self.feeds.lock:
            self.feeds.requests.append(entry)
            switches = dict(self.feeds.switches)

        if switches.get("slow"):
            time.sleep(float(switches["slow"]))
        if switches.get("drop"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        name = self.feeds.route(urllib.parse.unquote(url.path), switches.get("routes") or {})
        data = self.feeds.read(name) if name is not None else None
        status = int(switches.get("status", 200 if data is not None else 404))
        if data is None or status >= 400:
            data = f"<html><body><h1>{status}</h1></body></html>\n".encode()
            content_type = CONTENT_TYPES[".html"]
        else:
            content_type = CONTENT_TYPES.get(os.path.splitext(name)[1],
                                             "application/octet-stream")
        pad = int(switches.get("pad", 0))
        self.answer(status, data + b" " * max(pad, 0), content_type)

    def control(self, body):
        try:
            switches = json.loads(body or b"{}")
            if not isinstance(switches, dict):
                raise ValueError("the switches must be a JSON object")
            if not isinstance(switches.get("routes", {}), dict):
                raise ValueError("routes must be a JSON object")
        except ValueError as error:
            return self.answer_json(400, {"error": str(error)})
        with self.feeds.lock:
            if switches.pop("clearRequests", False):
                self.feeds.requests.clear()
            self.feeds.switches = switches
        self.answer_json(200, {"switches": switches})


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that gives up or refuses our certificate is no error of the service


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--state-dir", required=True, help="folder for the test CA and keys")
    parser.add_argument("--fixtures", default=os.path.join(here, "fixtures", "feeds"),
                        help="folder of fixture files with its routes.json")
    args = parser.parse_args()

    feeds = Feeds(args.fixtures)
    ca, cert, key = make_certificates(args.state_dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    server = Server(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    server.feeds = feeds
    print(f"https://127.0.0.1:{server.server_address[1]} {ca}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
