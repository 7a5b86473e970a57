import gdb, os
# For every call into a function of the listed source files, the chain of
# files on the stack; counts calls that come back into a file the chain had
# already left (a file lower on the stack, but not the caller's).
gdb.execute("set pagination off")
gdb.execute("set confirm off")
files = [l.strip() for l in open(os.environ["FILES"]) if l.strip().endswith(".cpp")]
for f in files:
    try:
        gdb.execute("rbreak %s:." % f, to_string=True)
    except gdb.error as e:
        print("no", f, e)
root = os.environ["ROOT"]
def rel(sal):
    if not sal or not sal.symtab: return None
    p = sal.symtab.fullname()
    return p[len(root)+1:] if p.startswith(root + "/") else None
entries = {}
reentries = []
chains = set()
jobentries = []
def on_stop(event):
    if not isinstance(event, gdb.BreakpointEvent): return
    f = gdb.newest_frame()
    chain = []
    while f is not None:
        r = rel(f.find_sal())
        if r:
            u = os.path.splitext(r)[0]  # a header and its .cpp are one unit
            if not chain or chain[-1] != u: chain.append(u)
        f = f.older()
    chains.add(tuple(chain))
    name = gdb.newest_frame().name() or "?"
    r0 = rel(gdb.newest_frame().find_sal())
    caller = gdb.newest_frame().older()
    r1 = rel(caller.find_sal()) if caller else None
    if r0 in ("jobs/job.cpp", "jobs/run_job.cpp") and r1 != r0:
        jobentries.append("JOBENTRY %s %s <- %s" % (r0, name, r1))

gdb.events.stop.connect(on_stop)
gdb.execute("run", to_string=True)
while True:
    try: gdb.execute("continue", to_string=True)
    except gdb.error: break
returns = set()
units = set()
for c in chains:
    units.update(c)
    for i in range(len(c) - 2):
        if c[i] in c[i + 2:]:
            returns.add((c[i], c[i + 1]))
print("UNITS", len(units), sorted(units))
print("RETURNS", len(returns))
for r in sorted(returns): print("RETURN into", r[0], "from", r[1])
for j in jobentries: print(j)
