#!/usr/bin/env bash
# The peers bench (not a test): the setup program, the NSIS build and the Windows Installer
# package of the same payload, each in a Wine prefix of its own inside the build folder (never
# ~/.wine), timed in interleaved rounds whose order rotates; prints the table of medians.
#   cmake --build --preset mingw --target peers && bash bench/peers/run.sh build/mingw [rounds]
set -euo pipefail
if [ "${BENCH_ON_DISPLAY:-}" = 1 ]; then
  exec python3 "$(dirname "$0")/bench.py" "$@"
fi
BENCH_ON_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
