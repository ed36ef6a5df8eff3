#!/usr/bin/env bash
# Installs the built plug-in bundles into a demo home folder the way the installer will: copies
# them into Library/Mail/Bundles and turns on EnableBundles in the mail client's defaults domain.
# Usage: install-demo.sh BUILD_DIR HOME_DIR. Safe to run again: earlier copies are replaced.
set -euo pipefail
build="$1"
home="$2"

bundles="$home/Library/Mail/Bundles"
prefs="$home/Library/Preferences"
mkdir -p "$bundles" "$prefs"

shopt -s nullglob
for bundle in "$build"/bundles/*.mailbundle; do
  name=$(basename "$bundle")
  rm -rf "${bundles:?}/$name.new"
  cp -R "$bundle" "$bundles/$name.new"
  rm -rf "${bundles:?}/$name"
  mv "$bundles/$name.new" "$bundles/$name"
  echo "installed $name into $bundles"
done

mail_prefs="$prefs/com.apple.mail.plist"
cat > "$mail_prefs.new" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>EnableBundles</key>
	<true/>
</dict>
</plist>
PLIST
mv "$mail_prefs.new" "$mail_prefs"
