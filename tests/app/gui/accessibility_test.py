#!/usr/bin/python3
"""What a screen reader meets in the window: every control of the real window,
read through AT-SPI (the accessibility bus) under an X server of its own,
has a name it can speak, and the names say what each control is.

Run as: accessibility_test.py ENCDEC_GUI  (it starts Xvfb, a D-Bus session
and the window itself). Fails when Xvfb, D-Bus or pyatspi is missing."""

import os
import shutil
import subprocess
import sys
import tempfile
import time


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def free_display():
    for number in range(140, 400):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists(
                "/tmp/.X%d-lock" % number):
            return ":%d" % number
    fail("no free X display number")


# The controls a screen reader must be able to name, by the name it speaks.
EXPECTED = {
    "push button": ["Encrypt", "Decrypt", "Swap Values", "Encrypt File", "Decrypt File",
                    "Convert to age\u2026", "age keys"],
    "text": ["Input text", "Output text"],
    # Hidden until its eye shows it.
    "password text": ["Password"],
    # Named for what it chooses, not for its chosen item.
    "combo box": ["Algorithm"],
    # What age encrypts to, beside the password box.
    "label": ["age uses: Passphrase (the password box)"],
}
# Roles a name is required for: everything a user can act on.
NAMED_ROLES = {"push button", "toggle button", "combo box", "text", "password text",
               "check box", "menu item"}
# Controls also labelled by the caption a screen reader speaks before them.
LABELLED = {"combo box": "Algorithm:"}


def walk(node, depth=0):
    yield node, depth
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def find_window(pyatspi, seconds):
    """The window's application on the accessibility bus, once it shows its
    controls, or None after the given time."""
    for _ in range(seconds * 10):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            candidate = desktop.getChildAtIndex(i)
            if candidate is not None and candidate.name in ("encdec", "encdec-gui") \
                    and candidate.childCount > 0:
                return candidate
        time.sleep(0.1)
    return None


def inside_session(program):
    try:
        import pyatspi
    except ImportError:
        fail("pyatspi is missing (Debian package python3-pyatspi)")
    # libxkbcommon reads a string past its end in a way AddressSanitizer's
    # strict string checks report; the X11 window cannot start under them.
    asan = os.environ.get("ASAN_OPTIONS", "")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_ACCESSIBILITY="1",
               ASAN_OPTIONS=(asan + ":" if asan else "") + "strict_string_checks=0")
    # The registry is started before the window, so that the window's bridge
    # finds it; a window that a loaded machine still leaves off the bus after
    # twenty seconds is started again, three times at most.
    pyatspi.Registry.getDesktop(0)
    window = None
    try:
        application = None
        for attempt in range(3):
            if window is not None:
                window.terminate()
                window.wait(10)
            window = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            application = find_window(pyatspi, seconds=20)
            if application is not None:
                break
        if application is None:
            fail("the window never appeared on the accessibility bus")
        time.sleep(0.5)
        seen = {}
        unnamed = []
        for node, depth in walk(application):
            role = node.getRoleName()
            if (role in NAMED_ROLES or role in EXPECTED) and \
                    node.getState().contains(pyatspi.STATE_SHOWING):
                name = node.name
                print("%s%s: %r (%s)" % ("  " * depth, role, name, node.description))
                if role in NAMED_ROLES and not name.strip():
                    unnamed.append(role)
                seen.setdefault(role, []).append(name)
        if unnamed:
            fail("controls without a name a screen reader can speak: " + ", ".join(unnamed))
        for role, label in LABELLED.items():
            labels = []
            for node, _ in walk(application):
                if node.getRoleName() != role:
                    continue
                for relation in node.getRelationSet():
                    if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                        labels += [relation.getTarget(i).name
                                   for i in range(relation.getNTargets())]
            if label not in labels:
                fail("the %s is not labelled %r but %r" % (role, label, labels))
        for role, names in EXPECTED.items():
            for name in names:
                if name not in seen.get(role, []):
                    fail("no %s named %r; the %ss are named %r" % (role, name, role,
                                                                    seen.get(role, [])))
        print("PASS: every control is named")
    finally:
        window.terminate()
        window.wait(10)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        inside_session(sys.argv[2])
        return
    if len(sys.argv) != 2:
        fail("usage: accessibility_test.py ENCDEC_GUI")
    for tool in ("Xvfb", "dbus-run-session"):
        if shutil.which(tool) is None:
            fail(tool + " is missing")
    home = tempfile.mkdtemp(prefix="encdec-a11y-")
    display = free_display()
    server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X" + display[1:]):
                break
            time.sleep(0.05)
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(home, "config"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        status = subprocess.run(["dbus-run-session", "--", sys.executable, __file__, "--inside",
                                 sys.argv[1]], env=env, timeout=120).returncode
    finally:
        server.terminate()
        server.wait(10)
        shutil.rmtree(home, ignore_errors=True)
    sys.exit(status)


if __name__ == "__main__":
    main()
