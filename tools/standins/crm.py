#!/usr/bin/env python3
"""Stand-in CRM for tests and the demo: the XML-RPC API, the OAuth2 sign-in page and the token
endpoint, served over TLS on 127.0.0.1 with a test CA made at start.

The first line on stdout is "<base url> <CA file>". Everything that arrives is recorded and can be
read as JSON from GET /_requests; POST /_control with a JSON object sets the failure switches
(the object replaces the previous switches; {} clears them):
  fault: {"code": n, "text": "..."}   every API call answers this fault
  invalidKey: true                     every API call answers an "InvalidKey" fault
  unauthorized: true                   every API call answers HTTP 401
  slow: seconds                        every request waits this long before it is answered
  drop: true                           every request is dropped without an answer
  drop: ["<method>", ...]              calls of those methods are recorded, then dropped without
                                       an answer
  malformed: true                      every API call answers a truncated body
  tokenError: "invalid_grant"          the token endpoint answers this OAuth2 error
  expiresIn: seconds                   lifetime of the tokens issued (3600 unless set)
  expiresInAsText: true                token answers give "expires_in" as decimal text ("3600")
  hop: {"status": 307, "location": "u"} any request to /hop answers this redirect to u
  invalidKeyTimes: n                   the next n API calls answer an "InvalidKey" fault
  unauthorizedTimes: n                 the next n API calls answer HTTP 401
  methods: {"<method>": {"fault": {...}} or {"answer": value}}
                                       calls of that method answer the fault or the value
  consent: true                        a good sign-in answers a consent page that then redirects
                                       (<meta http-equiv="refresh">) instead of redirecting at once
  hold: ["<method>", ...]              calls of those methods are recorded, then wait until the
                                       switches next change (at most 60 s) and are answered by
                                       the switches then in force
  clearRequests: true                  forgets what was recorded (not kept as a switch)

Opt-ins and opt-outs ("APIEmailService.optIn", "APIEmailService.optOut") are kept in the table
"_EmailOptStatus" ({"Email", "OptIn": 1 or 0, "Reason"}), readable like any table.
Attached messages ("APIEmailService.attachEmail", each parameter's type checked) are kept in the
table "_AttachedEmail", readable like any table; uploaded files ("FileService.uploadFile", with or
without a contact id) go into "FileBox", their bytes kept in memory only and answered as base64
text by "FileService.getFile". Uploads of a listed
extension are refused with an "Unsupported file type" fault; names that are paths are refused.
"""

import argparse
import base64
import copy
import datetime
import html
import http.server
import json
import os
import re
import secrets
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
import xmlrpc.client
import xmlrpc.server

REFUSED_EXTENSIONS = {"exe", "bat", "cmd", "com", "scr", "vbs", "js", "msi", "dll", "pif"}
MAX_UPLOAD_BYTES = 40 * 1024 * 1024
DATE_TEXT = re.compile(r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}")

API_PATH = "/crm/xmlrpc/v1"
AUTHORIZE_PATH = "/app/oauth/authorize"


def make_certificates(state_dir):
    """A CA and a certificate for 127.0.0.1 signed by it, made with the openssl command."""
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    path = lambda name: os.path.join(state_dir, name)
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *curve, "-keyout", path("ca.key"), "-out", path("ca.pem"),
            "-days", "2", "-subj", "/CN=Stand-in CRM test CA",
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


def from_fixture(value):
    """Fixture JSON to XML-RPC values: {"$date": "20240115T10:30:00"} is a date."""
    if isinstance(value, dict):
        if set(value) == {"$date"}:
            return datetime.datetime.strptime(value["$date"], "%Y%m%dT%H:%M:%S")
        return {k: from_fixture(v) for k, v in value.items()}
    if isinstance(value, list):
        return [from_fixture(v) for v in value]
    return value


def to_json(value):
    """XML-RPC values to JSON for the record: bytes as {"$base64"}, dates as {"$date"}."""
    if isinstance(value, bytes):
        return {"$base64": base64.b64encode(value).decode()}
    if isinstance(value, datetime.datetime):
        return {"$date": value.strftime("%Y%m%dT%H:%M:%S")}
    if isinstance(value, dict):
        return {k: to_json(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [to_json(v) for v in value]
    return value


def matches(row, query):
    for field, wanted in query.items():
        have = row.get(field)
        if isinstance(wanted, str) and "%" in wanted:
            pattern = ".*".join(re.escape(part) for part in wanted.split("%"))
            if not re.fullmatch(pattern, "" if have is None else str(have), re.IGNORECASE | re.S):
                return False
        elif have != wanted:
            return False
    return True


def pick(row, fields):
    # Like the real service, fields without a value are left out of a row.
    return {f: row[f] for f in fields if f in row and row[f] not in (None, "")}


class Crm:
    """The service's state: tables, tokens, switches and the record of requests."""

    def __init__(self, fixture, args):
        self.lock = threading.Lock()
        self.switches_changed = threading.Condition(self.lock)
        self.switch_generation = 0
        self.account = fixture["account"]
        self.domain = args.account_domain
        self.client_id = args.client_id
        self.client_secret = args.client_secret
        self.users = fixture["users"]
        self.settings = fixture["appSettings"]
        self.tables = from_fixture(copy.deepcopy(fixture["tables"]))
        # File-box contents by file id, as base64 text; a seed row may carry its own ("_Content").
        self.file_contents = {row["Id"]: row.pop("_Content", "")
                              for row in self.tables.get("FileBox", [])}
        self.access = {t: {"user": self.users[0], "expires": None} for t in args.access_token}
        self.refresh = {}
        # Refresh tokens given at start stay valid however often they are used.
        self.kept_refresh = set(args.refresh_token)
        self.codes = {}
        self.switches = {}
        self.requests = []
        self.current_user = None  # the user of the API call being answered
        self.dispatcher = xmlrpc.server.SimpleXMLRPCDispatcher(allow_none=True,
                                                               use_builtin_types=True)
        for name, function in self.methods().items():
            self.dispatcher.register_function(function, name)

    # --- tokens -------------------------------------------------------------------------------

    def token_user(self, token):
        entry = self.access.get(token)
        if entry is None or (entry["expires"] is not None and entry["expires"] < time.time()):
            return None
        return entry["user"]

    def issue(self, user):
        lifetime = int(self.switches.get("expiresIn", 3600))
        access, refresh = secrets.token_urlsafe(24), secrets.token_urlsafe(24)
        self.access[access] = {"user": user, "expires": time.time() + lifetime}
        self.refresh[refresh] = user
        expires_in = str(lifetime) if self.switches.get("expiresInAsText") else lifetime
        return {"access_token": access, "refresh_token": refresh, "expires_in": expires_in,
                "token_type": "bearer", "scope": f"full|{self.account}.{self.domain}"}

    # --- the XML-RPC methods ------------------------------------------------------------------

    def methods(self):
        def keyed(function):
            def checked(key, *args):
                if self.token_user(key) is None:
                    raise xmlrpc.client.Fault(2, "[InvalidKey]Invalid key")
                return function(*args)
            return checked

        def rows(table):
            if table not in self.tables:
                raise xmlrpc.client.Fault(3, f"[NoTableAccess]No access to table {table}")
            return self.tables[table]

        def query(table, limit, page, criteria, fields):
            limit = max(0, min(int(limit), 1000))
            found = [pick(r, fields) for r in rows(table) if matches(r, criteria)]
            return found[page * limit:(page + 1) * limit]

        def load(table, record_id, fields):
            for row in rows(table):
                if row.get("Id") == record_id:
                    return pick(row, fields)
            raise xmlrpc.client.Fault(4, f"[RecordNotFound]Record was not found in {table}")

        def add(table, values):
            table_rows = rows(table)
            new_id = max([r.get("Id", 0) for r in table_rows] + [0]) + 1
            row = dict(values, Id=new_id)
            # The service names an action's kind itself: one sent without "IsAppointment" is a
            # note, any other a task (appointments included, as the seed's rows are).
            if table == "ContactAction" and "ObjectType" not in row:
                row["ObjectType"] = "Task" if "IsAppointment" in row else "Note"
            table_rows.append(row)
            return new_id

        def update(table, record_id, values):
            for row in rows(table):
                if row.get("Id") == record_id:
                    row.update(values)
                    return record_id
            raise xmlrpc.client.Fault(4, f"[RecordNotFound]Record was not found in {table}")

        def app_setting(module, setting):
            return self.settings.get(f"{module}.{setting}", "")

        def find_by_email(email, fields):
            return [pick(r, fields) for r in rows("Contact")
                    if email.lower() in (str(r.get(f, "")).lower()
                                         for f in ("Email", "EmailAddress2", "EmailAddress3"))]

        def assign(contact_id, group_id):
            assigned = rows("ContactGroupAssign")
            if any(r.get("ContactId") == contact_id and r.get("GroupId") == group_id
                   for r in assigned):
                return True
            group = next((g for g in rows("ContactGroup") if g.get("Id") == group_id), None)
            if group is None:
                raise xmlrpc.client.Fault(4, f"[RecordNotFound]No tag {group_id}")
            assigned.append({"GroupId": group_id, "ContactGroup": group.get("GroupName", ""),
                             "DateCreated": datetime.datetime.now(), "ContactId": contact_id})
            return True

        def unassign(contact_id, group_id):
            table = rows("ContactGroupAssign")
            table[:] = [r for r in table
                        if not (r.get("ContactId") == contact_id and r.get("GroupId") == group_id)]
            return True

        def membership(contact_id, campaign_id):
            return next((r for r in rows("Campaignee") if r.get("ContactId") == contact_id
                         and r.get("CampaignId") == campaign_id), None)

        def add_to_campaign(contact_id, campaign_id):
            campaign = next((c for c in rows("Campaign") if c.get("Id") == campaign_id), None)
            if campaign is None:
                return False
            found = membership(contact_id, campaign_id)
            if found is None:
                rows("Campaignee").append({"CampaignId": campaign_id,
                                           "Campaign": campaign.get("Name", ""),
                                           "Status": "Active", "ContactId": contact_id})
            else:
                found["Status"] = "Active"
            return True

        def set_status(status):
            def change(contact_id, campaign_id):
                found = membership(contact_id, campaign_id)
                if found is None:
                    return False
                found["Status"] = status
                return True
            return change

        def remove_from_campaign(contact_id, campaign_id):
            table = rows("Campaignee")
            before = len(table)
            table[:] = [r for r in table if not (r.get("ContactId") == contact_id
                                                 and r.get("CampaignId") == campaign_id)]
            return len(table) < before

        def next_step(contact_id, campaign_id):
            if membership(contact_id, campaign_id) is None:
                raise xmlrpc.client.Fault(4, "[RecordNotFound]Not in that campaign")
            steps = [s for s in rows("CampaignStep") if s.get("CampaignId") == campaign_id]
            return steps[0]["Id"] if steps else 0

        def reschedule(contact_ids, step_id):
            if not any(s.get("Id") == step_id for s in rows("CampaignStep")):
                return 0
            return len(contact_ids)

        def opt(opted_in):
            def record(email, reason):
                if not isinstance(reason, str) or not reason:
                    raise xmlrpc.client.Fault(1, "[InvalidParameter]A reason is needed")
                add("_EmailOptStatus", {"Email": email, "OptIn": 1 if opted_in else 0,
                                        "Reason": reason})
                return True
            return record

        def typed(name, value, kind):
            if not isinstance(value, kind) or isinstance(value, bool) and kind is int:
                raise xmlrpc.client.Fault(
                    1, f"[InvalidParameter]{name} must be {kind.__name__}, not {type(value).__name__}")
            return value

        def attach_email(contact_id, from_name, from_address, to, cc, bcc, content_type,
                         subject, html_body, text_body, header, received, sent, direction):
            typed("contactId", contact_id, int)
            for name, value in (("fromName", from_name), ("fromAddress", from_address),
                                ("toAddress", to), ("ccAddresses", cc), ("bccAddresses", bcc),
                                ("contentType", content_type), ("subject", subject),
                                ("htmlBody", html_body), ("textBody", text_body),
                                ("header", header), ("receivedDate", received),
                                ("sentDate", sent)):
                typed(name, value, str)
            typed("emailSentType", direction, int)
            if content_type not in ("Html", "TEXT"):
                raise xmlrpc.client.Fault(1, "[InvalidParameter]contentType is Html or TEXT")
            for name, value in (("receivedDate", received), ("sentDate", sent)):
                if not DATE_TEXT.fullmatch(value):
                    raise xmlrpc.client.Fault(1, f"[InvalidParameter]{name} is no date: {value}")
            if direction not in (0, 1):
                raise xmlrpc.client.Fault(1, "[InvalidParameter]emailSentType is 0 or 1")
            if not any(r.get("Id") == contact_id for r in rows("Contact")):
                raise xmlrpc.client.Fault(4, f"[RecordNotFound]No contact {contact_id}")
            add("_AttachedEmail", {
                "ContactId": contact_id, "FromName": from_name, "FromAddress": from_address,
                "ToAddress": to, "CcAddresses": cc, "BccAddresses": bcc,
                "ContentType": content_type, "Subject": subject, "HtmlBody": html_body,
                "TextBody": text_body, "Header": header, "ReceivedDate": received,
                "SentDate": sent, "EmailSentType": direction})
            return True

        def upload_file(*args):
            if len(args) == 3:
                contact_id, name, data = args
                typed("contactId", contact_id, int)
            elif len(args) == 2:
                contact_id, (name, data) = 0, args
            else:
                raise xmlrpc.client.Fault(1, "[InvalidParameter]uploadFile takes 2 or 3 values")
            typed("fileName", name, str)
            typed("base64EncodedData", data, str)
            if not name or "/" in name or "\\" in name or name in (".", ".."):
                raise xmlrpc.client.Fault(1, "[InvalidParameter]A file name, not a path, is needed")
            extension = name.rsplit(".", 1)[1].lower() if "." in name else ""
            if extension in REFUSED_EXTENSIONS:
                raise xmlrpc.client.Fault(1, f"[InvalidParameter]Unsupported file type: .{extension}")
            if len(data) > MAX_UPLOAD_BYTES * 4 // 3 + 4:
                raise xmlrpc.client.Fault(1, "[InvalidParameter]The file is too large")
            try:
                content = base64.b64decode(data, validate=True)
            except ValueError:
                raise xmlrpc.client.Fault(1, "[InvalidParameter]base64EncodedData is not base64")
            file_id = add("FileBox", {"ContactId": contact_id, "FileName": name,
                                      "Extension": extension, "FileSize": len(content),
                                      "Public": 0})
            self.file_contents[file_id] = data
            return file_id

        def get_file(file_id):
            typed("fileId", file_id, int)
            if file_id not in self.file_contents:
                raise xmlrpc.client.Fault(4, f"[RecordNotFound]No file {file_id}")
            return self.file_contents[file_id]

        self.tables.setdefault("_AttachedEmail", [])
        self.tables.setdefault("FileBox", [])
        self.tables.setdefault("_EmailOptStatus", [])
        return {
            "APIEmailService.attachEmail": keyed(attach_email),
            "FileService.uploadFile": keyed(upload_file),
            "FileService.getFile": keyed(get_file),
            "ContactService.addToGroup": keyed(assign),
            "ContactService.removeFromGroup": keyed(unassign),
            "ContactService.addToCampaign": keyed(add_to_campaign),
            "ContactService.pauseCampaign": keyed(set_status("Inactive")),
            "ContactService.resumeCampaignForContact": keyed(set_status("Active")),
            "ContactService.removeFromCampaign": keyed(remove_from_campaign),
            "ContactService.getNextCampaignStep": keyed(next_step),
            "ContactService.rescheduleCampaignStep": keyed(reschedule),
            "APIEmailService.optIn": keyed(opt(True)),
            "APIEmailService.optOut": keyed(opt(False)),
            "DataService.getUserInfo": lambda: self.user_info(),
            "DataService.query": keyed(query),
            "DataService.findByField": keyed(
                lambda table, limit, page, field, value, fields:
                query(table, limit, page, {field: value}, fields)),
            "DataService.load": keyed(load),
            "DataService.add": keyed(add),
            "DataService.update": keyed(update),
            "DataService.getAppSetting": keyed(app_setting),
            "ContactService.add": keyed(lambda values: add("Contact", values)),
            "ContactService.load": keyed(lambda cid, fields: load("Contact", cid, fields)),
            "ContactService.update": keyed(lambda cid, values: update("Contact", cid, values)),
            "ContactService.findByEmail": keyed(find_by_email),
        }

    def user_info(self):
        user = self.current_user
        return {"localUserId": user["localUserId"], "casUsername": user["username"],
                "appUrl": f"https://{self.account}.{self.domain}",
                "displayName": user["username"].split("@")[0]}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "StandinCRM/1"

    @property
    def crm(self):
        return self.server.crm

    # --- plumbing -----------------------------------------------------------------------------

    def log_message(self, *args):
        pass  # quiet: tests read the record instead

    def answer(self, status, body, content_type="text/plain; charset=utf-8", headers=()):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def answer_json(self, status, value, headers=()):
        self.answer(status, json.dumps(value), "application/json", headers)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def do_GET(self):
        self.handle_request("GET")

    def do_POST(self):
        self.handle_request("POST")

    def handle_request(self, verb):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        body = self.read_body()
        if url.path == "/_requests" and verb == "GET":
            with self.crm.lock:
                return self.answer_json(200, self.crm.requests)
        if url.path == "/_control" and verb == "POST":
            return self.control(body)

        entry = {"verb": verb, "path": url.path, "query": query,
                 "headers": {k: v for k, v in self.headers.items()},
                 "body": body.decode("utf-8", "replace")}
        if self.headers.get("Content-Type", "").startswith("application/x-www-form-urlencoded"):
            entry["form"] = dict(urllib.parse.parse_qsl(body.decode(), keep_blank_values=True))
        with self.crm.lock:
            self.crm.requests.append(entry)
            switches = dict(self.crm.switches)

        if switches.get("slow"):
            time.sleep(float(switches["slow"]))
        if switches.get("drop") is True:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if url.path == "/hop" and "hop" in switches:
            hop = switches["hop"]
            return self.answer(int(hop.get("status", 302)), "",
                               headers=[("Location", str(hop.get("location", "/")))])
        if url.path == API_PATH and verb == "POST":
            return self.api(query, body, entry, switches)
        if url.path == AUTHORIZE_PATH and verb == "GET":
            return self.authorize_page(query)
        if url.path.startswith("/login") and verb == "POST":
            return self.login(entry.get("form", {}), switches)
        if url.path == "/token" and verb == "POST":
            return self.token(entry.get("form", {}), switches)
        self.answer(404, "not found\n")

    def control(self, body):
        try:
            switches = json.loads(body or b"{}")
            if not isinstance(switches, dict):
                raise ValueError("the switches must be a JSON object")
        except ValueError as error:
            return self.answer_json(400, {"error": str(error)})
        with self.crm.lock:
            if switches.pop("clearRequests", False):
                self.crm.requests.clear()
            self.crm.switches = switches
            self.crm.switch_generation += 1
            self.crm.switches_changed.notify_all()
        self.answer_json(200, {"switches": switches})

    # --- the XML-RPC API ----------------------------------------------------------------------

    def api(self, query, body, entry, switches):
        try:
            params, method = xmlrpc.client.loads(body, use_builtin_types=True)
            entry["xmlrpc"] = {"method": method, "params": to_json(params)}
        except Exception as error:  # a body we cannot read: record why, answer a fault below
            entry["xmlrpc"] = {"error": str(error)}
        held = entry.get("xmlrpc", {}).get("method")
        dropped = switches.get("drop")
        if held and isinstance(dropped, list) and held in dropped:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if held and held in switches.get("hold", []):
            with self.crm.switches_changed:
                generation = self.crm.switch_generation
                self.crm.switches_changed.wait_for(
                    lambda: self.crm.switch_generation != generation, timeout=60)
                switches = dict(self.crm.switches)
        if switches.get("unauthorized"):
            return self.unauthorized()
        if switches.get("malformed"):
            return self.answer(200, "<?xml version='1.0'?>\n<methodResponse><params><param>"
                               "<value><struct><member><name>Id", "text/xml")
        if "fault" in switches:
            fault = switches["fault"]
            return self.fault(int(fault.get("code", 1)), str(fault.get("text", "Fault")))
        if switches.get("invalidKey"):
            return self.fault(2, "[InvalidKey]Invalid key")
        # Counted switches: the next n calls answer an invalid key, or HTTP 401.
        for counted in ("invalidKeyTimes", "unauthorizedTimes"):
            with self.crm.lock:
                left = int(self.crm.switches.get(counted, 0))
                if left > 0:
                    self.crm.switches[counted] = left - 1
            if left > 0:
                if counted == "invalidKeyTimes":
                    return self.fault(2, "[InvalidKey]Invalid key")
                return self.unauthorized()
        # Per-method switches: {"methods": {"<method>": {"fault": {...}} or {"answer": value}}}.
        method = entry.get("xmlrpc", {}).get("method")
        per_method = switches.get("methods", {}).get(method) if method else None
        if per_method is not None:
            if "fault" in per_method:
                fault = per_method["fault"]
                return self.fault(int(fault.get("code", 1)), str(fault.get("text", "Fault")))
            if "answer" in per_method:
                return self.answer(200, xmlrpc.client.dumps((per_method["answer"],),
                                                            methodresponse=True,
                                                            allow_none=True), "text/xml")
        with self.crm.lock:
            user = self.crm.token_user(query.get("access_token", ""))
            if user is None:
                return self.unauthorized()
            self.crm.current_user = user
            answer = self.crm.dispatcher._marshaled_dispatch(body)
        self.answer(200, answer, "text/xml")

    def fault(self, code, text):
        self.answer(200, xmlrpc.client.dumps(xmlrpc.client.Fault(code, text),
                                             methodresponse=True), "text/xml")

    def unauthorized(self):
        self.answer(401, "<h1>Developer Inactive</h1>", "text/html",
                    [("WWW-Authenticate", 'Bearer realm="crm", error="invalid_token"')])

    # --- OAuth2 -------------------------------------------------------------------------------

    def authorize_page(self, query, error=""):
        if query.get("client_id") != self.crm.client_id:
            return self.answer(400, "<h1>Unknown client</h1>", "text/html")
        if query.get("response_type", "code") != "code" or not query.get("redirect_uri"):
            return self.answer(400, "<h1>Bad authorisation request</h1>", "text/html")
        hidden = "".join(
            f'<input type="hidden" name="{name}" value="{html.escape(query.get(name, ""))}">'
            for name in ("client_id", "redirect_uri", "scope", "state"))
        notice = f'<p class="error">{html.escape(error)}</p>' if error else ""
        page = (f"<!DOCTYPE html><html><head><title>Sign in</title></head><body>"
                f"<h1>Sign in to {html.escape(self.crm.account)}</h1>{notice}"
                f'<form method="post" action="/login">{hidden}'
                f'<label>Email <input type="text" name="username"></label>'
                f'<label>Password <input type="password" name="password"></label>'
                f'<button type="submit" name="action" value="allow">Allow</button>'
                f'<button type="submit" name="action" value="deny">Deny</button>'
                f"</form></body></html>")
        self.answer(200, page, "text/html; charset=utf-8")

    def login(self, form, switches):
        redirect = form.get("redirect_uri", "")
        if form.get("client_id") != self.crm.client_id or not redirect:
            return self.answer(400, "<h1>Bad sign-in</h1>", "text/html")
        back = {"state": form["state"]} if form.get("state") else {}
        if form.get("action") == "deny":
            back.update(error="access_denied", error_description="The user denied access")
            return self.redirect(redirect, back)
        # Sign-in names are e-mail addresses: compared without regard to case.
        typed = form.get("username", "").lower()
        user = next((u for u in self.crm.users if u["username"].lower() == typed
                     and u["password"] == form.get("password")), None)
        if user is None:
            return self.authorize_page(form, "Wrong email or password")
        code = secrets.token_urlsafe(16)
        with self.crm.lock:
            self.crm.codes[code] = {"redirect_uri": redirect, "user": user}
        if switches.get("consent"):
            return self.consent_page(redirect, dict(back, code=code))
        self.redirect(redirect, dict(back, code=code))

    def consent_page(self, uri, params):
        joiner = "&" if "?" in uri else "?"
        target = html.escape(uri + joiner + urllib.parse.urlencode(params), quote=True)
        page = (f'<!DOCTYPE html><html><head><title>Access granted</title>'
                f'<meta http-equiv="refresh" content="0; url={target}"></head>'
                f"<body><p>{html.escape(self.crm.account)} is connecting…</p></body></html>")
        self.answer(200, page, "text/html; charset=utf-8")

    def redirect(self, uri, params):
        joiner = "&" if "?" in uri else "?"
        self.answer(302, "", headers=[("Location", uri + joiner + urllib.parse.urlencode(params))])

    def token(self, form, switches):
        client = (form.get("client_id"), form.get("client_secret"))
        basic = self.headers.get("Authorization", "")
        if basic.startswith("Basic "):
            try:
                client = tuple(base64.b64decode(basic[6:], validate=True).decode().split(":", 1))
            except ValueError:
                client = (None, None)
        if client != (self.crm.client_id, self.crm.client_secret):
            return self.answer_json(401, {"error": "invalid_client"})
        if switches.get("tokenError"):
            return self.answer_json(400, {"error": switches["tokenError"],
                                          "error_description": "Refused by the test switch"})
        grant = form.get("grant_type")
        with self.crm.lock:
            if grant == "authorization_code":
                found = self.crm.codes.pop(form.get("code", ""), None)
                if found and found["redirect_uri"] == form.get("redirect_uri"):
                    return self.answer_json(200, self.crm.issue(found["user"]))
            elif grant == "refresh_token":
                given = form.get("refresh_token", "")
                user = (self.crm.users[0] if given in self.crm.kept_refresh
                        else self.crm.refresh.pop(given, None))
                if user:
                    return self.answer_json(200, self.crm.issue(user))
            else:
                return self.answer_json(400, {"error": "unsupported_grant_type"})
        self.answer_json(400, {"error": "invalid_grant", "error_description": "Invalid grant"})


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that gives up or refuses our certificate is no error of the service


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--state-dir", required=True, help="folder for the test CA and keys")
    parser.add_argument("--fixture", default=os.path.join(here, "fixtures", "crm.json"))
    parser.add_argument("--client-id", default="stand-in-client-id")
    parser.add_argument("--client-secret", default="stand-in-secret")
    parser.add_argument("--account-domain", default="crm.test")
    parser.add_argument("--access-token", action="append", default=[],
                        help="an access token accepted from the start (repeatable)")
    parser.add_argument("--refresh-token", action="append", default=[],
                        help="a refresh token that stays valid, however often used (repeatable)")
    args = parser.parse_args()

    with open(args.fixture) as f:
        fixture = json.load(f)
    ca, cert, key = make_certificates(args.state_dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    server = Server(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    server.crm = Crm(fixture, args)
    print(f"https://127.0.0.1:{server.server_address[1]} {ca}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
