#!/bin/sh
# Starts a persistent wineserver for the Windows builds' tests, with its output sent away
# (otherwise wine's background processes hold ctest's output pipe open after each test),
# and makes sure the prefix it creates on first use is whole. A prefix whose creation was cut
# short (a loaded machine, an interrupted run) lacks its system DLLs, and every test would
# then fail with "could not load kernel32.dll": such a prefix is made again, at most twice.
for attempt in 1 2 3; do
  wineserver -p >/dev/null 2>&1 </dev/null
  wine cmd /c exit >/dev/null 2>&1 </dev/null
  if [ -z "${WINEPREFIX:-}" ] || [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; then
    exit 0
  fi
  echo "start_wine: $WINEPREFIX is incomplete (attempt $attempt); making it again" >&2
  wineserver -k >/dev/null 2>&1 </dev/null
  sleep 1
  rm -rf "$WINEPREFIX"
done
exit 1
