#!/usr/bin/env python3
# How long a -j 2 batch blocked reading its standard input (a terminal or a pipe)
# takes to end after SIGTERM, over N runs: python3 bench/stop_latency.py build/bin/encdec 20 pty|pipe
# It also reports any run that left more than the source and the finished result.
import os, pty, signal, subprocess, sys, time, tempfile, shutil
enc = os.path.abspath(sys.argv[1]); n = int(sys.argv[2]); mode = sys.argv[3] if len(sys.argv) > 3 else "pty"
times = []
for i in range(n):
    d = tempfile.mkdtemp(prefix="cli23-stop-")
    open(os.path.join(d, "a"), "w").write("some text")
    if mode == "pty":
        master, slave = pty.openpty()
        stdin = slave
    else:
        r, w = os.pipe(); stdin = r; master = w
    p = subprocess.Popen([enc, "encrypt", "-a", "Tea", "-p", "pw", "-j", "2", "-q", "-", "a"], stdin=stdin,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=d)
    os.close(stdin)
    t0 = time.time()
    while not os.path.exists(os.path.join(d, "aTea.ENCRYPTED")) and time.time() - t0 < 30:
        time.sleep(0.01)
    # wait until it catches SIGTERM
    def catching():
        for line in open(f"/proc/{p.pid}/status"):
            if line.startswith("SigCgt:"):
                return int(line.split()[1], 16) & (1 << (signal.SIGTERM - 1))
        return False
    while not catching(): time.sleep(0.01)
    time.sleep(0.1)
    t = time.monotonic()
    p.send_signal(signal.SIGTERM)
    import select
    fd = os.pidfd_open(p.pid)
    if not select.select([fd], [], [], 10)[0]:
        p.kill()
    el0 = time.monotonic() - t
    os.close(fd); p.wait()
    el = el0
    times.append(el)
    os.close(master)
    left = sorted(os.listdir(d))
    if p.returncode != -15 or left != ["a", "aTea.ENCRYPTED"]:
        print("odd:", p.returncode, left, p.stderr.read())
    shutil.rmtree(d)
times.sort()
print(f"n={n} min={times[0]*1000:.1f}ms median={times[len(times)//2]*1000:.1f}ms max={times[-1]*1000:.1f}ms")
