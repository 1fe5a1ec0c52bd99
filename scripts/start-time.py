#!/usr/bin/env python3
"""Times the window's start beside the plain Qt reference, as the benchmark's start round does.

From the spawn of each program until its first frame is painted (the probe's "shown" stamp) and COM1 is
open (the pty line set to 9600 baud), interleaved runs, medians. Build first; run from the repository.
Usage: python3 scripts/start-time.py [RUNS] [TOOL...]    (default 30 runs of build/km7420t-tool)
Several tools (a build before and after a change, say) are started in turn with the reference.
"""
import os, pty, select, statistics, sys, tempfile, termios, time

runs = int(sys.argv[1]) if len(sys.argv) > 1 else 30
tools = sys.argv[2:] or ["build/km7420t-tool"]
ref = "build/bench/reference/km-ref-qt-start"
probe = os.path.abspath("build/bench/libkm_bench_probe.so")


def one(exe, ours):
    master, slave = pty.openpty()
    slave_path = os.ttyname(slave)
    os.close(slave)
    attrs = termios.tcgetattr(master)
    attrs[4] = attrs[5] = termios.B38400
    termios.tcsetattr(master, termios.TCSANOW, attrs)
    with tempfile.TemporaryDirectory() as home:
        os.makedirs(home + "/km7420t-tool/ports")
        os.symlink(slave_path, home + "/km7420t-tool/ports/COM1")
        r, w = os.pipe()
        env = {k: v for k, v in os.environ.items() if not k.startswith(("LD_PRELOAD", "KM_BENCH_"))}
        env.update(QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=home, LD_PRELOAD=probe, KM_BENCH_PROBE_FD="99")
        args = [exe] if ours else [exe, slave_path]
        start = time.monotonic_ns()
        pid = os.posix_spawn(exe, args, env, file_actions=[(os.POSIX_SPAWN_DUP2, w, 99),
                                                           (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
                                                           (os.POSIX_SPAWN_DUP2, 1, 2)])
        os.close(w)
        shown = opened = 0
        stamps = {}
        buf = b""
        while not (shown and opened):
            if not opened and termios.tcgetattr(master)[5] == termios.B9600:
                opened = time.monotonic_ns()
            if select.select([r], [], [], 0.0001)[0]:
                chunk = os.read(r, 4096)
                if not chunk:
                    break
                buf += chunk
                for line in buf.split(b"\n"):
                    parts = line.split()
                    if len(parts) == 2:
                        stamps[parts[0].decode()] = (int(parts[1]) - start) / 1e6
                        if parts[0] == b"shown":
                            shown = int(parts[1])
        os.kill(pid, 15)
        os.waitpid(pid, 0)
        # Ended by a signal, the tool leaves its serial port's lock file behind.
        for folder in ("/var/lock", "/run/lock", "/tmp", "/var/tmp"):
            lock = folder + "/LCK.." + slave_path[5:].replace("/", "_")
            try:
                if open(lock).read().split()[0] == str(pid):
                    os.remove(lock)
            except (OSError, IndexError):
                pass
        os.close(r)
    os.close(master)
    stamps["com1"] = (opened - start) / 1e6
    stamps["ready"] = (max(shown, opened) - start) / 1e6
    return stamps


ours = {tool: [] for tool in tools}
theirs = []
for i in range(runs + 1):
    started = {tool: one(tool, True) for tool in tools}
    reference = one(ref, False)
    # The first start of each pays for cold caches: not counted.
    if i:
        for tool in tools:
            ours[tool].append(started[tool])
        theirs.append(reference)


def medians(runs):
    return "  ".join(f"{k} {statistics.median(r[k] for r in runs):.2f}" for k in ("app", "show", "shown", "com1"))


mr = statistics.median(r["ready"] for r in theirs)
print(f"reference (ms after spawn, medians) {medians(theirs)}")
for tool in tools:
    mo = statistics.median(r["ready"] for r in ours[tool])
    print(f"{tool} (ms after spawn, medians) {medians(ours[tool])}")
    print(f"start -> shown with COM1 open, {runs} runs: {tool} {mo:.2f} ms, reference {mr:.2f} ms, "
          f"ratio {mo / mr:.2f}")
