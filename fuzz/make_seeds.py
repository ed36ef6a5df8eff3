#!/usr/bin/env python3
"""Fills one corpus folder per fuzz target with seeds made from the tests' fixtures.

usage: make_seeds.py SOURCE_DIR CORPUS_DIR

Each target's folder gets the hand-written seeds of fuzz/seeds/<target>/ and what the fixtures
give for it: the sample messages (tools/mailsim/samples) and their HTML parts, the CRM stand-in's
data (tools/standins/fixtures) as JSON and as XML-RPC answers, the JSON seeds as token answers,
and the project's property lists in XML and in binary form. Files already in a folder (what earlier runs found) are kept.
"""

import email
import email.policy
import hashlib
import json
import plistlib
import re
import sys
import xmlrpc.client
from pathlib import Path


def put(folder: Path, data: bytes) -> None:
    folder.mkdir(parents=True, exist_ok=True)
    (folder / ("seed-" + hashlib.sha1(data).hexdigest())).write_bytes(data)


def main() -> int:
    source, corpus = Path(sys.argv[1]), Path(sys.argv[2])
    seeds = source / "fuzz" / "seeds"
    for target in seeds.iterdir():
        for seed in target.iterdir():
            put(corpus / target.name, seed.read_bytes())
    # Both HTML parsers read the same kind of text.
    for name in ("html_text", "html_document"):
        for seed in (seeds / name).iterdir():
            put(corpus / "html_text", seed.read_bytes())
            put(corpus / "html_document", seed.read_bytes())

    for sample in sorted((source / "tools" / "mailsim" / "samples").glob("*.eml")):
        raw = sample.read_bytes()
        put(corpus / "eml", raw)
        message = email.message_from_bytes(raw, policy=email.policy.default)
        for part in message.walk():
            if part.get_content_type() == "text/html":
                html = part.get_payload(decode=True) or b""
                put(corpus / "html_text", html)
                put(corpus / "html_document", html)

    crm = json.loads((source / "tools" / "standins" / "fixtures" / "crm.json").read_text())
    put(corpus / "json", json.dumps(crm).encode())
    put(corpus / "json", json.dumps(crm, indent=2).encode())
    answers = [crm.get("appSettings", {}), crm.get("users", [])]
    answers += list(crm.get("tables", {}).values())
    for answer in answers:
        put(corpus / "json", json.dumps(answer).encode())
        body = xmlrpc.client.dumps((answer,), methodresponse=True, allow_none=True)
        put(corpus / "xmlrpc_response", body.encode())
    fault = xmlrpc.client.Fault(2, "[InvalidKey]Invalid key")
    put(corpus / "xmlrpc_response", xmlrpc.client.dumps(fault, methodresponse=True).encode())

    # Token answers: the JSON seeds with the status byte of a 200 before them.
    for seed in (seeds / "json").iterdir():
        put(corpus / "oauth2", b"0" + seed.read_bytes())

    plists = list((seeds / "plist").iterdir())
    plists += list((source / "plugin" / "resources").glob("*.plist*"))
    plists += list((source / "tests").rglob("*.plist*"))
    for path in plists:
        raw = path.read_bytes()
        put(corpus / "plist", raw)
        text = re.sub(rb"@[A-Z_]+@", b"1.0", raw)
        try:
            value = plistlib.loads(text)
        except Exception:  # a template that is not a property list as it stands
            continue
        put(corpus / "plist", plistlib.dumps(value, fmt=plistlib.FMT_BINARY))
    return 0


if __name__ == "__main__":
    sys.exit(main())
