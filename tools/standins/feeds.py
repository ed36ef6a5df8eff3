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
  update: "<case>"               what the update feed offers (below); "newer" when not set
  updateVersion: "<version>"     the version the update feed names (the archive keeps its own)

The update feed: GET /update/feed.json names one signed archive of a newer plug-in bundle
({"version", "url", "length", "signature"}), served under /update/. An Ed25519 key pair is made
at start; the second line on stdout is "update <feed url> <public key>" (base64 of the raw key,
for the installed bundle's QVUpdatePublicEDKey), and GET /_update answers the same as JSON with
the cases. Each case's archive is made on its first request: of --update-bundle with its version's last
part raised (the demo offers a copy of the installed plug-in), else of a small test bundle. The
cases of the update switch:
  newer          the bundle, signed (the default)
  badSignature   the signature is of other bytes
  truncated      the archive is served cut short (the feed keeps its full length)
  overLength     the feed names a length one byte short of the archive
  httpArchive    the archive's address is http
  dotdot, absolute, linkOut, device
                 the bundle and an entry "../x", "/tmp/x", a link out of the folder or a device
  packageOnly    only "Quorvella.pkg"
  empty          an archive without entries
"""

import argparse
import base64
import http.server
import io
import json
import os
import socket
import ssl
import subprocess
import plistlib
import sys
import tarfile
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


UPDATE_CASES = ("newer", "badSignature", "truncated", "overLength", "httpArchive", "dotdot",
                "absolute", "linkOut", "device", "packageOnly", "empty")


def raised_version(version):
    """The version with its last numeric part raised by one ("7.3.1" -> "7.3.2")."""
    parts = [int(p) for p in str(version).split(".") if p.isdigit()] or [1]
    parts[-1] += 1
    return ".".join(str(p) for p in parts)


class UpdateFeed:
    """Archives of a newer plug-in bundle, signed with an Ed25519 key made at start."""

    def __init__(self, state_dir, bundle, identifier, version):
        self.state_dir = state_dir
        self.bundle = bundle
        self.identifier = identifier
        self.version = version
        self.key = os.path.join(state_dir, "update-ed25519.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", self.key],
                       check=True, capture_output=True)
        der = subprocess.run(["openssl", "pkey", "-in", self.key, "-pubout", "-outform", "DER"],
                             check=True, capture_output=True).stdout
        self.public_key = base64.b64encode(der[-32:]).decode()
        self.lock = threading.Lock()
        self.archives = {}  # case -> (bytes, signature)

    def sign(self, data):
        path = os.path.join(self.state_dir, "update-to-sign.bin")
        with open(path, "wb") as f:
            f.write(data)
        signature = subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", self.key,
                                    "-in", path], check=True, capture_output=True).stdout
        os.remove(path)
        return base64.b64encode(signature).decode()

    def bundle_entries(self, tar):
        """The newer bundle as Quorvella.mailbundle/..., its version in its information list."""
        name = "Quorvella.mailbundle"
        for folder in ("", "/Contents"):
            add_folder(tar, name + folder)
        if self.bundle:
            info_path = os.path.join(self.bundle, "Contents", "Info.plist")
            for folder, dirs, files in os.walk(self.bundle):
                dirs.sort()
                for entry in sorted(dirs + files):
                    full = os.path.join(folder, entry)
                    if full == info_path or os.path.relpath(full, self.bundle) == "Contents":
                        continue
                    arcname = os.path.join(name, os.path.relpath(full, self.bundle))
                    tar.add(full, arcname=arcname, recursive=False)
            with open(info_path, "rb") as f:
                info = plistlib.load(f)
        else:
            info = {"CFBundleIdentifier": self.identifier, "CFBundleExecutable": "Quorvella"}
            add_folder(tar, name + "/Contents/MacOS")
            add_file(tar, name + "/Contents/MacOS/Quorvella", self.version.encode(), 0o755)
        info["CFBundleShortVersionString"] = self.version
        info["CFBundleVersion"] = self.version
        add_file(tar, name + "/Contents/Info.plist", plistlib.dumps(info))

    def make_archive(self, case):
        out = io.BytesIO()
        with tarfile.open(fileobj=out, mode="w:gz", format=tarfile.PAX_FORMAT) as tar:
            if case == "packageOnly":
                add_file(tar, "Quorvella.pkg", b"a package, never a bundle\n")
            elif case != "empty":
                self.bundle_entries(tar)
            if case == "dotdot":
                add_file(tar, "../x", b"outside\n")
            elif case == "absolute":
                add_file(tar, "/tmp/x", b"outside\n")
            elif case == "linkOut":
                link = tarfile.TarInfo("Quorvella.mailbundle/Contents/Resources/out")
                link.type, link.linkname = tarfile.SYMTYPE, "../../../../outside"
                tar.addfile(link)
            elif case == "device":
                device = tarfile.TarInfo("Quorvella.mailbundle/Contents/null")
                device.type, device.devmajor, device.devminor = tarfile.CHRTYPE, 1, 3
                tar.addfile(device)
        return out.getvalue()

    def file_name(self, case):
        return "quorvella-%s-%s.tar.gz" % (self.version, case)

    def archive_for(self, case):
        """(bytes, signature) of a case's archive, made on its first use."""
        with self.lock:
            if case not in self.archives:
                data = self.make_archive(case)
                signed = data + b"x" if case == "badSignature" else data
                self.archives[case] = (data, self.sign(signed))
            return self.archives[case]

    def feed(self, base, switches):
        """The feed document for the current switches."""
        case = switches.get("update", "newer")
        data, signature = self.archive_for(case)
        url = base + "/update/" + self.file_name(case)
        if case == "httpArchive":
            url = "http://" + url.split("://", 1)[1]
        length = len(data) - 1 if case == "overLength" else len(data)
        return {"version": str(switches.get("updateVersion", self.version)), "url": url,
                "length": length, "signature": signature}

    def archive(self, file_name, switches):
        """The bytes served for an archive's path (cut short for the truncated case)."""
        for case in UPDATE_CASES:
            if file_name == self.file_name(case):
                data = self.archive_for(case)[0]
                if switches.get("update") == "truncated":
                    return data[: len(data) // 2]
                return data
        return None


def add_folder(tar, name):
    info = tarfile.TarInfo(name)
    info.type, info.mode = tarfile.DIRTYPE, 0o755
    tar.addfile(info)


def add_file(tar, name, data, mode=0o644):
    info = tarfile.TarInfo(name)
    info.size, info.mode = len(data), mode
    tar.addfile(info, io.BytesIO(data))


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
        if url.path == "/_update" and self.command == "GET":
            return self.answer_json(200, {"feed": self.server.base + "/update/feed.json",
                                          "publicKey": self.server.update.public_key,
                                          "version": self.server.update.version,
                                          "cases": list(UPDATE_CASES)})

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
        name, data = self.update_answer(url.path, switches)
        if data is None:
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

    def update_answer(self, path, switches):
        """The update feed's document or archive for a path under /update/, else (None, None)."""
        if not path.startswith("/update/"):
            return None, None
        rest = path[len("/update/"):]
        if rest == "feed.json":
            feed = self.server.update.feed(self.server.base, switches)
            return ("feed.json", json.dumps(feed).encode()) if feed else (None, None)
        data = self.server.update.archive(rest, switches)
        return (rest, data) if data is not None else (None, None)

    def control(self, body):
        try:
            switches = json.loads(body or b"{}")
            if not isinstance(switches, dict):
                raise ValueError("the switches must be a JSON object")
            if not isinstance(switches.get("routes", {}), dict):
                raise ValueError("routes must be a JSON object")
            if switches.get("update", "newer") not in UPDATE_CASES:
                raise ValueError("update must be one of " + ", ".join(UPDATE_CASES))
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
    parser.add_argument("--update-bundle", help="a plug-in bundle to offer, its version raised")
    parser.add_argument("--update-identifier", default="com.corvanesoftware.Quorvella",
                        help="the small test bundle's identifier (without --update-bundle)")
    parser.add_argument("--update-version", default="2.0",
                        help="the small test bundle's version (without --update-bundle)")
    args = parser.parse_args()

    feeds = Feeds(args.fixtures)
    ca, cert, key = make_certificates(args.state_dir)
    version = args.update_version
    if args.update_bundle:
        with open(os.path.join(args.update_bundle, "Contents", "Info.plist"), "rb") as f:
            version = raised_version(plistlib.load(f).get("CFBundleShortVersionString", "1"))
    update = UpdateFeed(args.state_dir, args.update_bundle, args.update_identifier, version)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    server = Server(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    server.feeds = feeds
    server.update = update
    server.base = f"https://127.0.0.1:{server.server_address[1]}"
    # One write of both lines: a reader may close the pipe once it has the first one, and a
    # second write would then end the service.
    lines = f"{server.base} {ca}\nupdate {server.base}/update/feed.json {update.public_key}\n"
    try:
        os.write(sys.stdout.fileno(), lines.encode())
    except BrokenPipeError:
        pass
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
