#!/usr/bin/env bash
# Sets up, builds and runs the main job: the simulated mail client with the plug-in installed
# into a demo home folder. Extra arguments go to mailsim; commands are read from standard input.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default

home="$PWD/demo-home"
bash scripts/install-demo.sh "$PWD/build" "$home"
if [ -t 0 ]; then
  echo "mailsim: type help for the commands, quit to end."
fi
exec "$PWD/build/bin/mailsim" --home "$home" "$@"
