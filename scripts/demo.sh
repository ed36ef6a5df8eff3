#!/usr/bin/env bash
# Sets up, builds and runs the main job: the simulated mail client with the plug-in installed into
# a demo home folder, beside the stand-in CRM started with the demo seed. The user is signed in
# first (a short run of its own), then the main run walks the road of tools/mailsim/examples/
# main-road.txt and goes on with the commands read from standard input. Extra arguments go to
# mailsim.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default

home="$PWD/demo-home"
# The installer walks its stages as a person would: Continue, Install, agree to the licence.
installed=$(printf 'click Continue\nclick Install\nagree\nwait 1\nshow\nquit\n' |
  build/bundles/ParloInstaller.app/Contents/MacOS/ParloInstaller --home "$home")
grep -q "Installation Complete" <<<"$installed" ||
  { echo "the installer did not install the plug-in:" >&2; echo "$installed" >&2; exit 1; }

# The stand-in CRM, its state (test CA, keys, what it printed) in demo-home, stopped by its pid.
state="$home/standin-crm"
rm -rf "$state"
mkdir -p "$state"
client_id="quorvella-demo"
client_secret="$(python3 -c 'import secrets; print(secrets.token_urlsafe(18))')"
python3 tools/standins/crm.py --state-dir "$state" --fixture tools/standins/fixtures/demo.json \
  --client-id "$client_id" --client-secret "$client_secret" >"$state/address.txt" 2>"$state/crm.log" &
crm_pid=$!
trap 'kill "$crm_pid" 2>/dev/null || true' EXIT
for _ in $(seq 300); do
  [ -s "$state/address.txt" ] && break
  kill -0 "$crm_pid" 2>/dev/null || { cat "$state/crm.log" >&2; exit 1; }
  sleep 0.1
done
read -r base ca <"$state/address.txt"

# The stand-in look-up services (postal codes and time zones in clear, avatars over TLS with a test
# CA of their own), stopped by their pid too; mailsim trusts both CAs.
lookups_state="$home/standin-lookups"
rm -rf "$lookups_state"
mkdir -p "$lookups_state"
python3 tools/standins/lookups.py --state-dir "$lookups_state" >"$lookups_state/address.txt" \
  2>"$lookups_state/lookups.log" &
lookups_pid=$!
trap 'kill "$crm_pid" "$lookups_pid" 2>/dev/null || true' EXIT
for _ in $(seq 300); do
  [ -s "$lookups_state/address.txt" ] && break
  kill -0 "$lookups_pid" 2>/dev/null || { cat "$lookups_state/lookups.log" >&2; exit 1; }
  sleep 0.1
done
read -r lookups_plain lookups_secure lookups_ca <"$lookups_state/address.txt"
cat "$ca" "$lookups_ca" >"$home/standin-cas.pem"
ca="$home/standin-cas.pem"

# Point the installed plug-in at the stand-in, watch loopback's reachability, and forget the
# account of an earlier run (its tokens belonged to another stand-in).
python3 - "$home" "${base#https://}" "$client_id" "$client_secret" "${lookups_plain#http://}" \
  "${lookups_secure#https://}" <<'PY'
import os, plistlib, sys
home, host, client_id, secret, geonames_host, avatar_host = sys.argv[1:7]
resources = os.path.join(home, "Library/Mail/Bundles/Quorvella.mailbundle/Contents/Resources")
service = os.path.join(resources, "CRMService.plist")
with open(service, "rb") as f:
    values = plistlib.load(f)
values.update(OAuthClientID=client_id, OAuthClientSecret=secret, SignInHost=host, APIHost=host,
              AccountDomain="crm.test", GeoNamesHost=geonames_host, AvatarHost=avatar_host)
with open(service + ".new", "wb") as f:
    plistlib.dump(values, f)
os.replace(service + ".new", service)
settings = os.path.join(home, "Library/Preferences/com.corvanesoftware.Quorvella.plist")
stored = {}
if os.path.exists(settings):
    with open(settings, "rb") as f:
        stored = plistlib.load(f)
for key in ("ApplicationName", "ApplicationUserName", "InfusionsoftIDForUser"):
    stored.pop(key, None)
stored["ReachabilityHostName"] = "127.0.0.1"
# As after a first start, so that the start-up's migrations keep the domain.
stored.update(HaveMigratedToQuorvella=True, hasBeenReconditioned=True, hasBeenMigratedToOAuth=True)
with open(settings + ".new", "wb") as f:
    plistlib.dump(stored, f)
os.replace(settings + ".new", settings)
keychain = os.path.join(home, "Library/Keychains/quorvella-standin.json")
if os.path.exists(keychain):
    os.remove(keychain)
PY

# Message sync and error reports: the stand-in sync service (with the CRM's test CA and a second
# machine's records) and the stand-in plug-in manager (its tool answers the system information).
sync_state="$home/standin-sync"
rm -rf "$sync_state" "$home/Applications"
mkdir -p "$sync_state" "$home/Applications" "$home/Library/Mail/TSK"
cp "$state/ca.pem" "$state/ca.key" "$sync_state/"
python3 tools/standins/sync.py --state-dir "$sync_state" --seed-machine 3 \
  >"$sync_state/address.txt" 2>"$sync_state/sync.log" &
sync_pid=$!
python3 tools/standins/plugin_manager.py --home "$home" --install-app "$home/Applications" \
  --record "$sync_state/manager.jsonl" >/dev/null 2>"$sync_state/manager.log" &
manager_pid=$!
trap 'kill "$crm_pid" "$sync_pid" "$manager_pid" 2>/dev/null || true' EXIT
for _ in $(seq 300); do
  [ -s "$sync_state/address.txt" ] && break
  kill -0 "$sync_pid" 2>/dev/null || { cat "$sync_state/sync.log" >&2; exit 1; }
  sleep 0.1
done
read -r sync_host _ <"$sync_state/address.txt"
export QV_APPLICATIONS_FOLDER="$home/Applications"
python3 - "$home" "$sync_host" <<'PY'
import os, plistlib, sys
home, host = sys.argv[1:3]
settings = os.path.join(home, "Library/Preferences/com.corvanesoftware.Quorvella.plist")
with open(settings, "rb") as f:
    stored = plistlib.load(f)
stored["SyncServiceHost"] = host
for key in ("LastMessageSyncToRemoteDate", "LastSyncTokenReceived"):
    stored.pop(key, None)
with open(settings + ".new", "wb") as f:
    plistlib.dump(stored, f)
os.replace(settings + ".new", settings)
PY

mailsim=("$PWD/build/bin/mailsim" --home "$home" --ca "$ca")
echo "signing in to the stand-in CRM at $base"
printf 'signin morgan@ellerybakeworks.example "rye and honey 42"\nquit\n' | "${mailsim[@]}"

# From here on a sign-in through the preferences page's sheet asks for consent, as the CRM does.
python3 - "$base" "$ca" <<'PY'
import ssl, sys, urllib.request
context = ssl.create_default_context(cafile=sys.argv[2])
urllib.request.urlopen(urllib.request.Request(sys.argv[1] + "/_control", data=b'{"consent": true}'),
                       context=context).read()
PY

# The stand-in feed service as the maker's announcement and web hosts: the demo's announcement
# is due once, the welcome's sign-up page comes from it, and mailsim trusts both stand-ins' CAs.
feeds_state="$home/standin-feeds"
rm -rf "$feeds_state"
mkdir -p "$feeds_state"
python3 tools/standins/feeds.py --state-dir "$feeds_state" \
  --update-bundle "$home/Library/Mail/Bundles/Quorvella.mailbundle" >"$feeds_state/address.txt" \
  2>"$feeds_state/feeds.log" &
feeds_pid=$!
trap 'kill "$crm_pid" "$feeds_pid" 2>/dev/null || true' EXIT
for _ in $(seq 300); do
  [ -s "$feeds_state/address.txt" ] && break
  kill -0 "$feeds_pid" 2>/dev/null || { cat "$feeds_state/feeds.log" >&2; exit 1; }
  sleep 0.1
done
read -r feeds_base feeds_ca <"$feeds_state/address.txt"
# The update feed (the installed plug-in, its version raised) as the alternative feed, its key in
# the installed bundle, and a mail client application that the update helper starts again.
until [ "$(wc -l <"$feeds_state/address.txt")" -ge 2 ]; do sleep 0.1; done
read -r _ update_feed update_key < <(sed -n 2p "$feeds_state/address.txt")
python3 - "$home" "$update_feed" "$update_key" "$PWD/build/bin/mailsim" <<'PY'
import os, plistlib, sys
home, feed, key, mailsim = sys.argv[1:5]
def update(path, **values):
    stored = {}
    if os.path.exists(path):
        with open(path, "rb") as f:
            stored = plistlib.load(f)
    stored.update(values)
    with open(path + ".new", "wb") as f:
        plistlib.dump(stored, f)
    os.replace(path + ".new", path)
update(os.path.join(home, "Library/Mail/Bundles/Quorvella.mailbundle/Contents/Info.plist"),
       QVUpdatePublicEDKey=key)
update(os.path.join(home, "Library/Preferences/com.corvanesoftware.Quorvella.plist"),
       SUAlternativeFeedURL=feed)
mail = os.path.join(home, "Applications/Mail.app/Contents")
os.makedirs(os.path.join(mail, "MacOS"), exist_ok=True)
update(os.path.join(mail, "Info.plist"), CFBundleIdentifier="com.apple.mail",
       CFBundleExecutable="Mail")
with open(os.path.join(mail, "MacOS/Mail"), "w") as f:
    f.write('#!/bin/sh\necho bundles | "%s" --home "%s" --ca "%s/trusted-cas.pem" "$@" '
            '>>"%s/mail-restarted.log" 2>&1\n' % (mailsim, home, home, home))
os.chmod(os.path.join(mail, "MacOS/Mail"), 0o755)
PY
python3 - "$home" "${feeds_base#https://}" "$feeds_base" "$feeds_ca" <<'PY'
import os, plistlib, ssl, sys, urllib.request
home, host, base, ca = sys.argv[1:5]
context = ssl.create_default_context(cafile=ca)
urllib.request.urlopen(urllib.request.Request(
    base + "/_control", data=b'{"routes": {"/messages/qvl": "messages-demo.json"}}'),
    context=context).read()
settings = os.path.join(home, "Library/Preferences/com.corvanesoftware.Quorvella.plist")
with open(settings, "rb") as f:
    stored = plistlib.load(f)
stored.update(MakerAnnouncementHost=host, MakerWebHost=host)
with open(settings + ".new", "wb") as f:
    plistlib.dump(stored, f)
os.replace(settings + ".new", settings)
PY
cat "$ca" "$feeds_ca" >"$home/trusted-cas.pem"
mailsim=("$PWD/build/bin/mailsim" --home "$home" --ca "$home/trusted-cas.pem")
echo "announcements and the sign-up page from the stand-in feed service at $feeds_base"

if [ -t 0 ]; then
  echo "mailsim: type help for the commands, quit to end. Stand-in CRM at $base"
fi
"${mailsim[@]}" --script tools/mailsim/examples/main-road.txt "$@"
