#!/usr/bin/python3
"""A user who has never seen the window converts a folder of old encrypted
files to age with the keyboard alone, following what a screen reader reads
(AT-SPI): two old passwords typed, a renamed file, a short note and a file
under a password nobody knows; a new passphrase. Every age file written opens
with the real age under that passphrase, the unknown one is kept, and the
steps and results are announced. Under an X server, a window manager
(openbox) and a D-Bus session of its own.

Run as: conversion_journey_test.py ENCDEC_GUI ENCDEC_CLI [--scale S]
[--screenshots FOLDER]. Fails when Xvfb, openbox, xdotool, age, D-Bus or
pyatspi is missing."""

import argparse
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import time

PASSPHRASE = "new words"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def free_display():
    for number in range(400, 700):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists(
                "/tmp/.X%d-lock" % number):
            return ":%d" % number
    fail("no free X display number")


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


class Journey:
    def __init__(self, pyatspi, application, screenshots, scale):
        self.pyatspi = pyatspi
        self.application = application
        self.screenshots = screenshots
        self.scale = scale
        self.heard = []

    def keys(self, *keys):
        for key in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)
            time.sleep(0.15)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)
        time.sleep(0.2)

    def fresh(self):
        """Lets the events queued since the last look update what is known."""
        self.pyatspi.Registry.pumpQueuedEvents()

    def focused(self):
        """The control with the keyboard focus: focused and on the screen (an
        item of a list left behind keeps its focused state)."""
        self.fresh()
        found = None
        for node in walk(self.application):
            try:
                state = node.getState()
                if state.contains(self.pyatspi.STATE_FOCUSED) and \
                        state.contains(self.pyatspi.STATE_SHOWING):
                    found = node
            except Exception:
                continue
        return found

    def find(self, predicate, seconds=30, what="a control"):
        for _ in range(seconds * 5):
            self.fresh()
            for node in walk(self.application):
                try:
                    if predicate(node):
                        return node
                except Exception:
                    continue
            time.sleep(0.2)
        fail("never found " + what)

    def expect_focus(self, name):
        for attempt in range(150):
            node = self.focused()
            if node is not None and node.name.startswith(name):
                return node
            if node is None and attempt in (30, 90):
                # The screen reader names no control: as a user then does, Tab
                # away and back to hear where the focus is.
                self.keys("Tab", "shift+Tab")
            time.sleep(0.1)
        node = self.focused()
        candidates = []
        for other in walk(self.application):
            try:
                if other.getState().contains(self.pyatspi.STATE_FOCUSED):
                    candidates.append("%s %r" % (other.getRoleName(), other.name))
            except Exception as error:
                candidates.append("unreadable: %s" % error)
        for other in walk(self.application):
            try:
                if "assword" in other.name or other.getRoleName() in ("password text", "dialog"):
                    candidates.append("%s %r" % (other.getRoleName(), other.name))
            except Exception as error:
                candidates.append("unreadable: %s" % error)
        self.shot("failure")
        active = subprocess.run(["xdotool", "getactivewindow", "getwindowname"],
                                capture_output=True, text=True).stdout.strip()
        fail("the focus is on %r, not on %r; the active window is %r (focusable: %s)" % (
            node.name if node else None, name, active, "; ".join(candidates)))

    def shot(self, what):
        if not self.screenshots:
            return
        time.sleep(0.5)
        target = os.path.join(self.screenshots, "journey-%sx-%s.png" % (self.scale, what))
        # import grabs the server, after which the window manager may leave no
        # window active: the window that was active is given back its focus.
        active = subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                                text=True).stdout.strip()
        subprocess.run(["import", "-silent", "-window", "root", target], check=True)
        time.sleep(0.3)
        if active:
            subprocess.run(["xdotool", "windowactivate", "--sync", active])
            subprocess.run(["xdotool", "windowfocus", "--sync", active])
        time.sleep(0.5)

    def listen(self):
        def heard(event):
            text = "%s %s" % (event.source.name if event.source else "", event.any_data)
            self.heard.append((event.type, text))
        self.pyatspi.Registry.registerEventListener(
            heard, "object:property-change:accessible-name", "object:announcement",
            "object:state-changed:showing", "window:create")

    def pump(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            self.pyatspi.Registry.pumpQueuedEvents()
            time.sleep(0.05)


def open_with_age(path):
    """The plaintext of an age file, decrypted by the real age with the
    passphrase typed at its prompt (age reads it from the terminal)."""
    out = path + ".opened"
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp("age", ["age", "-d", "-o", out, path])
    said = b""
    sent = False
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        said += chunk
        if not sent and b"passphrase" in said.lower():
            os.write(fd, (PASSPHRASE + "\n").encode())
            sent = True
    _, status = os.waitpid(pid, 0)
    if status != 0 or not os.path.exists(out):
        fail("age could not open %s: %r" % (path, said[-300:]))
    with open(out, "rb") as opened:
        plain = opened.read()
    os.remove(out)
    return plain


def make_folder(cli, root):
    drive = os.path.join(root, "drive")
    os.mkdir(drive)
    files = {
        "letter.txt": ("Tea", "first", "Dear Ann,\n" + "the letter goes on. " * 80),
        "plan.txt": ("Gost", "second", "The plan for spring.\n" * 60),
        "note.txt": ("RC4", "second", "Buy milk"),
        "lost.txt": ("BlowFish", "forgotten", "Nobody knows this one.\n" * 30),
    }
    for name, (item, password, text) in files.items():
        path = os.path.join(drive, name)
        with open(path, "w") as out:
            out.write(text)
        subprocess.run([cli, "encrypt", "-q", "-a", item, "-p", password, path], check=True)
        os.remove(path)
    # A file whose name says nothing of its algorithm.
    os.rename(os.path.join(drive, "plan.txtGost.ENCRYPTED"), os.path.join(drive, "plan"))
    return drive, {name: text for name, (_, _, text) in files.items()}


def inside_session(args):
    try:
        import pyatspi
    except ImportError:
        fail("pyatspi is missing (Debian package python3-pyatspi)")
    if hasattr(pyatspi, "setCacheLevel"):
        pyatspi.setCacheLevel(0)  # no cache: every look asks the window itself
    manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    home = os.environ["HOME"]
    drive, texts = make_folder(args.cli, home)
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_ACCESSIBILITY="1", QT_SCALE_FACTOR=str(args.scale))
    pyatspi.Registry.getDesktop(0)
    window = subprocess.Popen([args.gui], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        application = None
        for _ in range(300):
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                candidate = desktop.getChildAtIndex(i)
                if candidate is not None and candidate.name in ("encdec", "encdec-gui") \
                        and candidate.childCount > 0:
                    application = candidate
            if application is not None:
                break
            time.sleep(0.1)
        if application is None:
            fail("the window never appeared on the accessibility bus")
        journey = Journey(pyatspi, application, args.screenshots, args.scale)
        journey.listen()
        time.sleep(1)

        # The window starts in the list every action needs, named for what it is.
        journey.expect_focus("Algorithm")
        journey.find(lambda n: n.name.startswith("age uses: Passphrase"), what="the protection")
        journey.shot("0-window")
        journey.keys("alt+v")  # Convert to age…
        journey.find(lambda n: n.getRoleName() in ("dialog", "frame")
                     and n.name == "Convert old files to age", what="the assistant")
        journey.expect_focus("Files and folders to convert")

        # Step 1: the folder, through the file dialog, typed.
        journey.keys("alt+o")
        journey.find(lambda n: n.name == "Select a folder to convert to age", what="the folder dialog")
        time.sleep(0.5)
        journey.type(drive)
        journey.keys("Return")
        journey.find(lambda n: n.getRoleName() == "list item" and n.name == drive,
                     what="the folder in the list")
        journey.shot("1-sources")
        journey.keys("alt+n")

        # Step 2: two old passwords, typed into masked boxes.
        box = journey.expect_focus("Old password 1")
        if box.getRoleName() != "password text":
            fail("the old password box is a %s, not masked" % box.getRoleName())
        journey.type("first")
        journey.keys("alt+a")
        journey.expect_focus("Old password 2")
        journey.type("second")
        journey.shot("2-passwords")
        journey.keys("alt+n")

        # Step 3: a new passphrase, typed twice; the protection said in words.
        journey.expect_focus("New passphrase")
        journey.type(PASSPHRASE)
        journey.keys("Tab", "Tab")
        journey.expect_focus("New passphrase again")
        journey.type(PASSPHRASE)
        journey.find(lambda n: n.name.startswith("The new age files will open with: a passphrase"),
                     what="the protection in words")
        journey.shot("3-protection")
        journey.keys("alt+n")

        # Step 4: the trial run's findings, read where the focus is.
        preview = journey.find(lambda n: n.name.startswith("Will be converted: 2 files."),
                               what="the trial run's findings")
        for part in ("Cannot be checked: 1 file", "note.txtRC4.ENCRYPTED",
                     "Cannot be converted: 1 file", "lost.txtBlowFish.ENCRYPTED",
                     "None of the old passwords opens it"):
            if part not in preview.name:
                fail("the trial run does not say %r: %r" % (part, preview.name))
        journey.keys("alt+k")  # also the note nothing can check
        journey.shot("4-check")
        journey.keys("alt+c")

        # Step 5: the result.
        result = journey.find(lambda n: n.name.startswith("Converted to age: 3 files.")
                              and "The old files are all kept" in n.name,
                              seconds=60, what="the result")
        if "lost.txtBlowFish.ENCRYPTED" not in result.name or "report" not in result.name:
            fail("the result does not name what was kept and the report: %r" % result.name)
        journey.shot("5-result")
        journey.pump(1)
        announced = [text for _, text in journey.heard]
        for said in ("Check done: 2 files will be converted", "Converted to age: 3 files."):
            if not any(said in text for text in announced):
                fail("never announced %r; heard %r" % (said, announced[-15:]))
        journey.keys("alt+c")  # Close
        journey.find(lambda n: n.name.startswith("Converted to age: 3 files, 1 file kept"),
                     what="the status line")
        journey.shot("6-window")

        # Every result opens with the real age under the new passphrase.
        for name, age_name in (("letter.txt", "letter.txt.age"), ("plan.txt", "plan.age"),
                               ("note.txt", "note.txt.age")):
            plain = open_with_age(os.path.join(drive, age_name)).decode()
            if plain != texts[name]:
                fail("%s opens to %r" % (age_name, plain[:80]))
        if os.path.exists(os.path.join(drive, "lost.txt.age")):
            fail("a file nobody could open was converted")
        for kept in ("letter.txtTea.ENCRYPTED", "plan", "note.txtRC4.ENCRYPTED",
                     "lost.txtBlowFish.ENCRYPTED"):
            if not os.path.exists(os.path.join(drive, kept)):
                fail("the old file %s is gone" % kept)
        print("PASS: converted by keyboard and screen reader; age opens every result")
    finally:
        window.terminate()
        window.wait(10)
        manager.terminate()
        manager.wait(10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("gui")
    parser.add_argument("cli")
    parser.add_argument("--scale", default="1")
    parser.add_argument("--screenshots", default=os.environ.get("ENCDEC_GUI_SCREENSHOTS", ""))
    parser.add_argument("--inside", action="store_true")
    args = parser.parse_args()
    if args.inside:
        inside_session(args)
        return
    for tool in ("Xvfb", "openbox", "xdotool", "age", "dbus-run-session"):
        if shutil.which(tool) is None:
            fail(tool + " is missing")
    if args.screenshots and shutil.which("import") is None:
        fail("import is missing (Debian package imagemagick)")
    # The accessibility bus at times reports no focused control after the
    # folder dialog closes, though typing reaches the box: the journey is run
    # a second time then, and said so.
    status = 1
    for attempt in range(2):
        if attempt:
            print("the journey failed once; running it again")
        status = run_session(args)
        if status == 0:
            break
    sys.exit(status)


def run_session(args):
    home = tempfile.mkdtemp(prefix="encdec-journey-")
    display = free_display()
    server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1600x1200x24", "-nolisten",
                               "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
        command = ["dbus-run-session", "--", sys.executable, __file__, "--inside", args.gui,
                   args.cli, "--scale", args.scale, "--screenshots", args.screenshots]
        status = subprocess.run(command, env=env, timeout=300).returncode
    finally:
        server.terminate()
        server.wait(10)
        shutil.rmtree(home, ignore_errors=True)
    return status


if __name__ == "__main__":
    main()
