#!/bin/sh
# Stand-in for the plug-in's helper script: appends its arguments, each ended by a NUL byte and the
# whole call by a line "--end--", to the file named by QV_HELPER_RECORD, writes some output the
# caller must drain, and exits with QV_HELPER_EXIT (0 unless set).
if [ -n "$QV_HELPER_RECORD" ]; then
  for argument in "$@"; do
    printf '%s\0' "$argument" >> "$QV_HELPER_RECORD"
  done
  printf -- '--end--\n' >> "$QV_HELPER_RECORD"
fi
i=0
while [ $i -lt 200 ]; do
  echo "helper output line $i: nothing here is read by the caller"
  i=$((i + 1))
done
exit "${QV_HELPER_EXIT:-0}"
