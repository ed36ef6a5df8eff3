#!/usr/bin/env python3
"""Stand-in for the plug-in manager's tool: acts on the action files plug-ins write into
Library/Mail/TSK of a home folder, and records every action it took.

  plugin_manager.py --home DIR [--record FILE] [--once] [--install-app FOLDER]

--install-app puts the manager ("Vellarin.app", with the tool "Tessick.app" inside its
Contents/Resources) into FOLDER, the local Applications folder the plug-in looks in. Without --once
it watches the folder until it is stopped (SIGTERM), checking every 0.1 seconds; the first line on
stdout is "ready". Each action file is read as a property list, acted on and removed:
  -install-script  copies "script-path" to Application Scripts/com.apple.mail/<script-folder-name>/
                   under the file's own name
  -remove-script   removes "script-path" when it lies inside Application Scripts/com.apple.mail
  -mail-info       answers with the distributed notification
                   "com.corvanesoftware.TSKSystemInfoDistNotification" whose object is the
                   plug-in's bundle identifier and whose details are the system information
                   (distnote.py); --mail-info changes the answer:
                     answer        (the default) at once
                     other-object  only with another object ("com.example.other")
                     late          after --late-seconds (default 1)
                     never         no answer
                     oversized     details of over 300,000 bytes
                     hostile       values holding markup and format directives
Each action becomes one JSON line in the record: {"file", "action", "plugin-path", "other-values",
"done"} ("done" is what was done, or why nothing was).
"""

import argparse
import json
import os
import plistlib
import shutil
import signal
import sys
import threading
import time

import distnote

MANAGER_ID = "com.corvanesoftware.Vellarin"
TOOL_ID = "com.corvanesoftware.Tessick"
ANSWER_NAME = "com.corvanesoftware.TSKSystemInfoDistNotification"
HOSTILE = ["<script>alert(1)</script>", "</pre><img src=x onerror=alert(1)>", "%@ %n"]
OPTIONS = {"mail_info": "answer", "late_seconds": 1.0}


def system_information(mode):
    info = {"Machine": "stand-in", "System Version": "10.14.6 (18G103)",
            "Mail Version": "12.4 (3445.104.11)", "Plug-ins": ["Quorvella"]}
    if mode == "hostile":
        info["Machine"] = HOSTILE[0]
        info["System Version"] = HOSTILE[1]
        info["Mail Version"] = HOSTILE[2]
    if mode == "oversized":
        info["Padding"] = "x" * 300000
    return info


def bundle_identifier(plugin_path):
    try:
        with open(os.path.join(str(plugin_path), "Contents", "Info.plist"), "rb") as f:
            return plistlib.load(f).get("CFBundleIdentifier")
    except Exception:
        return None


def answer_mail_info(home, values):
    mode = OPTIONS["mail_info"]
    identifier = bundle_identifier(values.get("plugin-path", ""))
    if mode == "never":
        return "nothing: never answers"
    obj = "com.example.other" if mode == "other-object" else identifier
    info = system_information(mode)
    if mode == "late":
        timer = threading.Timer(OPTIONS["late_seconds"], distnote.post,
                                (home, ANSWER_NAME, obj, info))
        timer.start()
        return "answering in %s seconds" % OPTIONS["late_seconds"]
    count = distnote.post(home, ANSWER_NAME, obj, info)
    return "answered %s to %d listener(s)" % (obj, count)


def write_app(path, identifier, name):
    os.makedirs(os.path.join(path, "Contents", "Resources"), exist_ok=True)
    with open(os.path.join(path, "Contents", "Info.plist"), "wb") as f:
        plistlib.dump({"CFBundleIdentifier": identifier, "CFBundleName": name}, f)


def install_app(folder):
    manager = os.path.join(folder, "Vellarin.app")
    write_app(manager, MANAGER_ID, "Vellarin")
    write_app(os.path.join(manager, "Contents", "Resources", "Tessick.app"), TOOL_ID, "Tessick")


def scripts_root(home):
    return os.path.realpath(os.path.join(home, "Library", "Application Scripts", "com.apple.mail"))


def act(home, values):
    action = values.get("action")
    other = values.get("other-values") or {}
    root = scripts_root(home)
    if action == "-install-script":
        source = other.get("script-path", "")
        folder = os.path.basename(str(other.get("script-folder-name", "")))
        if not source or not os.path.isfile(source) or not folder:
            return "nothing: no script or folder"
        target_dir = os.path.join(root, folder)
        os.makedirs(target_dir, exist_ok=True)
        shutil.copyfile(source, os.path.join(target_dir, os.path.basename(source)))
        return "installed " + os.path.join(folder, os.path.basename(source))
    if action == "-remove-script":
        path = os.path.realpath(str(other.get("script-path", "")))
        if not path.startswith(root + os.sep) or not os.path.isfile(path):
            return "nothing: not a script of the scripts folder"
        os.remove(path)
        return "removed " + os.path.relpath(path, root)
    if action == "-mail-info":
        return answer_mail_info(home, values)
    return "nothing: unknown action"


def sweep(home, record):
    folder = os.path.join(home, "Library", "Mail", "TSK")
    if not os.path.isdir(folder):
        return
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".tskperform"):
            continue
        path = os.path.join(folder, name)
        try:
            with open(path, "rb") as f:
                values = plistlib.load(f)
        except Exception as error:  # a file still being written, or not a property list
            values, done = {}, "nothing: unreadable (%s)" % error
        else:
            done = act(home, values) if isinstance(values, dict) else "nothing: not a dictionary"
        os.remove(path)
        line = {"file": name, "action": values.get("action"), "plugin-path":
                values.get("plugin-path"), "other-values": values.get("other-values"), "done": done}
        if record:
            with open(record, "a") as f:
                f.write(json.dumps(line, default=str) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--home", required=True)
    parser.add_argument("--record")
    parser.add_argument("--once", action="store_true")
    parser.add_argument("--install-app")
    parser.add_argument("--mail-info", default="answer",
                        choices=["answer", "other-object", "late", "never", "oversized",
                                 "hostile"])
    parser.add_argument("--late-seconds", type=float, default=1.0)
    args = parser.parse_args()
    OPTIONS["mail_info"] = args.mail_info
    OPTIONS["late_seconds"] = args.late_seconds
    if args.install_app:
        install_app(args.install_app)
    if args.once:
        sweep(args.home, args.record)
        return 0
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("ready", flush=True)
    while True:
        sweep(args.home, args.record)
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main())
