#!/bin/sh
# Ends the wineserver of the test run's prefix.
: "${WINEPREFIX:?}"
wineserver -k >/dev/null 2>&1 || true
exit 0
