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
  -mail-info       nothing (the answer would be a distributed notification)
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
import time

MANAGER_ID = "com.corvanesoftware.Vellarin"
TOOL_ID = "com.corvanesoftware.Tessick"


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
        return "nothing: answered by a distributed notification"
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
    args = parser.parse_args()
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
