#!/usr/bin/env python3
"""Runs peer_probe for the three installers in rotated order, N rounds, and prints the table:
medians of each measure, and for each ratio its median over the rounds with the lowest and the
highest round's value; n is the number of rounds. Called by run.sh on a display."""
import os
import statistics
import subprocess
import sys

KINDS = ["ours", "nsis", "msi"]
NAMES = {"ours": "ours", "nsis": "NSIS", "msi": "MSI"}


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: run.sh <cross build folder> [rounds]")
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    src = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    peers = os.path.join(build, "bench", "peers")
    installers = {
        "ours": os.path.join(build, "Quillon_Setup.exe"),
        "nsis": os.path.join(peers, "Lockmere_NSIS.exe"),
        "msi": os.path.join(peers, "Lockmere.msi"),
    }
    probe = os.path.join(peers, "peer_probe.exe")
    for path in list(installers.values()) + [probe]:
        if not os.path.isfile(path):
            sys.exit(f"{path} is missing: cmake --build --preset mingw --target peers")

    envs = {}
    for kind in KINDS:
        env = dict(os.environ, WINEPREFIX=os.path.join(build, "peers-prefix", kind), WINEARCH="win32",
                   WINEDEBUG="-all", WINEDLLOVERRIDES="winemenubuilder.exe=d", LANG="en_US.UTF-8",
                   LC_ALL="en_US.UTF-8")
        subprocess.run(["sh", os.path.join(src, "tests", "wine", "make-prefix.sh")], env=env, check=True,
                       stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        envs[kind] = env

    def probe_round(kind):
        run = subprocess.run(["wine", probe, kind, windows_path(installers[kind])], env=envs[kind],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f"{kind}: {run.stderr.strip()} {run.stdout.strip()}")
        line = run.stdout.strip().splitlines()[-1]
        return {k: float(v) for k, v in (w.split("=") for w in line.split())}

    try:
        load_before = open("/proc/loadavg").read().split()[:3]
        for kind in KINDS:  # one unmeasured round of each warms the caches and the servers
            probe_round(kind)
        results = {kind: [] for kind in KINDS}
        for r in range(rounds):
            order = KINDS[r % 3:] + KINDS[:r % 3]
            for kind in order:
                results[kind].append(probe_round(kind))
            row = " | ".join(f"{k} {results[k][-1]['install_ms']:.0f}/{results[k][-1]['remove_ms']:.0f}/"
                             f"{results[k][-1]['window_ms']:.0f}{'' if results[k][-1]['shown'] else '(none)'}"
                             for k in KINDS)
            print(f"round {r} ({' '.join(order)}): install/removal/window ms: {row}", flush=True)
        load_after = open("/proc/loadavg").read().split()[:3]
    finally:
        for kind in KINDS:
            subprocess.run(["wineserver", "-k"], env=envs.get(kind, os.environ), check=False)

    def column(kind, key):
        return [r[key] for r in results[kind]]

    def ratio_text(key, peer):
        ratios = [o[key] / p[key] for o, p in zip(results["ours"], results[peer])]
        return f"{statistics.median(ratios):.2f} ({min(ratios):.2f}–{max(ratios):.2f})"

    print()
    print(f"n = {rounds} rounds, interleaved in rotated order; ratios: median (lowest round–highest round)")
    print(f"load average before {' '.join(load_before)}, after {' '.join(load_after)}")
    print()
    print("| measure | ours | NSIS | MSI | ours/NSIS | ours/MSI |")
    print("|---|---|---|---|---|---|")
    # A program that showed no window in some round has no time to its first window.
    shown = {k: all(r["shown"] == 1 for r in results[k]) for k in KINDS}

    def ratio_or_none(key, peer):
        return ratio_text(key, peer) if shown["ours"] and shown[peer] else "—"

    medians = [f"{statistics.median(column(k, 'window_ms')):.0f} ms" if shown[k] else "no window" for k in KINDS]
    print(f"| start to first window | {' | '.join(medians)} | {ratio_or_none('window_ms', 'nsis')} | "
          f"{ratio_or_none('window_ms', 'msi')} |")
    for key, label in (("install_ms", "quiet installation"), ("remove_ms", "quiet removal")):
        medians = [f"{statistics.median(column(k, key)):.0f} ms" for k in KINDS]
        print(f"| {label} | {' | '.join(medians)} | {ratio_text(key, 'nsis')} | {ratio_text(key, 'msi')} |")
    sizes = {k: os.path.getsize(installers[k]) for k in KINDS}
    print(f"| installer size | {' | '.join(f'{sizes[k] / 1e6:.2f} MB' for k in KINDS)} | "
          f"{sizes['ours'] / sizes['nsis']:.2f} | {sizes['ours'] / sizes['msi']:.2f} |")
    ws = {k: statistics.median(column(k, "window_ws")) / 1048576 for k in KINDS}
    ws_text = {k: f"{ws[k]:.1f} MiB" + ("" if shown[k] else " (whole run, no window)") for k in KINDS}
    print(f"| peak working set at the first window | {' | '.join(ws_text[k] for k in KINDS)} | "
          f"{ratio_text('window_ws', 'nsis')} | {ratio_text('window_ws', 'msi')} |")


if __name__ == "__main__":
    main()
