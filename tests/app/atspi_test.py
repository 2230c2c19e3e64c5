#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""build/bin/tolvane read through the real accessibility bus (AT-SPI).

The test brings its own world: a network namespace (port 21 is ours to
bind), a virtual display (Xvfb), a private session bus, and the AT-SPI bus
launcher on it. It reads the window as a screen reader does: the status
lines' names and their text (the accessible description), and the
announcement of a change (object:property-change:accessible-description)
when "Step 1: Attach Skype" is pressed through the bus.

Usage: atspi_test.py PATH-TO-TOLVANE. Exit status 77 (skipped) names what
is missing when a program it needs is not installed (scripts/deps installs
them all).
"""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


def enter_private_network():
    """A network namespace of our own with loopback up (as a normal user
    inside a user namespace); False when the system allows neither."""
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newnet, clone_newuser = 0x40000000, 0x10000000
    uid, gid = os.getuid(), os.getgid()
    if libc.unshare(clone_newnet) != 0:
        if libc.unshare(clone_newuser | clone_newnet) != 0:
            return False
        for name, text in (("setgroups", "deny"), ("uid_map", f"0 {uid} 1"), ("gid_map", f"0 {gid} 1")):
            with open(f"/proc/self/{name}", "w") as f:
                f.write(text)
    return subprocess.run(["ip", "link", "set", "lo", "up"], capture_output=True).returncode == 0


def wait_for(predicate, seconds=30.0, pump=None):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if pump:
            pump()
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return None


class World:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tolvane-atspi-")
        os.chmod(self.dir, 0o700)
        self.processes = []

    def start(self, args, env=None, **kw):
        p = subprocess.Popen(args, env=env, **kw)
        self.processes.append(p)
        return p

    def close(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)


def prepare():
    """Skips (77) unless every program the world needs is there; then enters
    a network namespace of our own, where port 21 is ours to bind."""
    for needed, package in (("Xvfb", "xvfb"), ("dbus-daemon", "dbus-daemon"), ("ip", "iproute2")):
        if not shutil.which(needed):
            skip(f"{needed} is missing (Debian: {package})")
    if not os.access(LAUNCHER, os.X_OK):
        skip(f"{LAUNCHER} is missing (Debian: at-spi2-core)")
    try:
        import gi
        gi.require_version("Atspi", "2.0")
    except (ImportError, ValueError):
        skip("the AT-SPI client library for Python is missing (Debian: python3-gi, gir1.2-atspi-2.0)")
    if not enter_private_network():
        skip("no network namespace of our own: port 21 is not ours to bind")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    prepare()

    world = World()
    try:
        return run(world, program)
    finally:
        world.close()


def start_desktop(world, env):
    """A virtual display, a session bus and the AT-SPI bus launcher on it, all
    of the world's own; returns the environment that reaches them, or None
    when the display did not come up."""
    # The display: Xvfb picks a free number and writes it on our pipe.
    read_end, write_end = os.pipe()
    world.start(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
                env=env, pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        return None
    env = dict(env, DISPLAY=":" + number)

    # The session bus, then the accessibility bus launcher on it.
    bus = world.start(["dbus-daemon", "--session", "--nofork", "--print-address",
                       "--address=unix:path=" + world.dir + "/session-bus"],
                      env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    world.start([LAUNCHER, "--launch-immediately"], env=env, stderr=subprocess.DEVNULL)
    os.environ.update(env)
    return env


def private_environment(world):
    """The test's environment: nothing of the caller's display, buses or
    language; its own runtime, data and configuration directories."""
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "LANGUAGE", "LANG",
                 "LC_ALL", "LC_MESSAGES"):
        env.pop(name, None)
    env.update(XDG_RUNTIME_DIR=world.dir, XDG_DATA_HOME=world.dir + "/data",
               XDG_CONFIG_HOME=world.dir + "/config", HOME=world.dir)
    return env


def find(node, name, depth=0):
    """The first accessible named `name` at or below `node`."""
    if node is None or depth > 30:
        return None
    if node.get_name() == name:
        return node
    for i in range(node.get_child_count()):
        found = find(node.get_child_at_index(i), name, depth + 1)
        if found is not None:
            return found
    return None


def start_window(world, env, program, pump):
    """Starts the program on the world's display with accessibility on and
    waits for it on the accessibility bus: (process, its application
    object), or (process, None) after saying why it never came."""
    from gi.repository import Atspi
    app_env = dict(env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    tolvane = world.start([program], env=app_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def application():
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            child = desktop.get_child_at_index(i)
            if child is not None and child.get_name() == "tolvane":
                return child
        return None

    app = wait_for(application, 60, pump)
    if app is None:
        tolvane.terminate()
        out, err = tolvane.communicate(timeout=10)
        print("FAIL: tolvane never appeared on the accessibility bus\n" + err.decode(errors="replace"))
    return tolvane, app


def run(world, program):
    env = start_desktop(world, dict(private_environment(world), LC_ALL="C.UTF-8"))
    if env is None:
        print("FAIL: Xvfb gave no display")
        return 1

    from gi.repository import Atspi, GLib
    if Atspi.init() not in (0, 1):
        print("FAIL: no accessibility bus")
        return 1
    context = GLib.MainContext.default()

    def pump():
        while context.iteration(False):
            pass

    # Every object's description change, as a screen reader listens.
    announced = []
    listener = Atspi.EventListener.new(
        lambda event: announced.append((event.source.get_name(), event.source.get_description())))
    listener.register("object:property-change:accessible-description")

    tolvane, app = start_window(world, env, program, pump)
    if app is None:
        return 1

    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    skype = wait_for(lambda: find(app, "Skype status"), 30, pump)
    check(skype is not None, "the Skype page's status line is there by its name")
    referral = find(app, "referral status")
    check(referral is not None, "the referral status line is there by its name")
    if skype is None or referral is None:
        return 1
    check(skype.get_description() == "Not attached to Skype. Press Step 1.",
          "the status line's description is its text: " + repr(skype.get_description()))
    check(referral.get_description() == "not configured",
          "the referral status's description is its text: " + repr(referral.get_description()))
    line = find(app, "telephone line state")
    check(line is not None and line.get_description() == "Line: unknown until Skype is attached.",
          "the line's state is there with its text")
    for name in ("Step 1: Attach Skype", "Skype name to dial", "Answer the incoming call", "Patient name"):
        check(find(app, name) is not None, "a control named " + repr(name))

    # Press "Step 1" as a screen reader user would; no Skype client runs,
    # so the line says it is looking, then that nothing answered.
    attach = find(app, "Step 1: Attach Skype")
    check(attach is not None and attach.get_n_actions() > 0 and attach.do_action(0),
          "Step 1 pressed through the bus")
    heard = wait_for(lambda: any(d == "Looking for Skype…" for n, d in announced), 30, pump)
    check(bool(heard), "the change was announced: " + repr(announced))
    check(len([d for n, d in announced if d == "Looking for Skype…"]) == 1, "once")
    check(any(n == "Skype status" for n, d in announced), "announced by the Skype status line")

    tolvane.terminate()
    tolvane.wait(30)
    check(tolvane.returncode == 0, f"tolvane ended on SIGTERM with status {tolvane.returncode}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
