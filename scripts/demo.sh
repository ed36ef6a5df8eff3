#!/usr/bin/env bash
# Sets up, builds and runs the main job: the simulated mail client with the plug-in installed
# into a demo home folder, signed in against the stand-in CRM (tools/standins/crm.py, started here
# with its consent page switched on and stopped by its pid at the end). Extra arguments go to
# mailsim; commands are read from standard input.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default

home="$PWD/demo-home"
bash scripts/install-demo.sh "$PWD/build" "$home"

# The stand-in CRM on loopback; the installed plug-in is pointed at it.
state="$home/.crm"
rm -rf "$state" && mkdir -p "$state"
coproc CRM { exec python3 tools/standins/crm.py --state-dir "$state"; }
crm_pid=$CRM_PID
trap 'kill "$crm_pid" 2>/dev/null || true' EXIT
read -r crm_url crm_ca <&"${CRM[0]}"
crm_host="${crm_url#https://}"
cat > "$home/Library/Mail/Bundles/Quorvella.mailbundle/Contents/Resources/CRMService.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>OAuthClientID</key><string>stand-in-client-id</string>
	<key>OAuthClientSecret</key><string>stand-in-secret</string>
	<key>SignInHost</key><string>$crm_host</string>
	<key>APIHost</key><string>$crm_host</string>
	<key>AccountDomain</key><string>crm.test</string>
	<key>RedirectURL</key><string>x-quorvella://oauth.quorvella.test/cb</string>
</dict>
</plist>
PLIST
python3 - "$crm_url" "$crm_ca" <<'PY'
import ssl, sys, urllib.request
context = ssl.create_default_context(cafile=sys.argv[2])
urllib.request.urlopen(urllib.request.Request(sys.argv[1] + "/_control", data=b'{"consent": true}'),
                       context=context).read()
PY

if [ -t 0 ]; then
  echo "mailsim: type help for the commands, quit to end. Stand-in CRM at $crm_url"
fi
"$PWD/build/bin/mailsim" --home "$home" --trust-ca "$crm_ca" "$@"
