#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""build/bin/tolvane in the locale's language, read through the accessibility
bus (AT-SPI) on a virtual display.

One program per run, in a world of its own (atspi_test.py's: a network
namespace, Xvfb, a private session bus and AT-SPI bus, its own runtime
directory), so the one-window-per-session rule never meets another test's
window. The dial history cannot be read (a directory stands at its path),
so the window opens with an error box; the test reads the box, presses its
OK button, reads the captions and a status line, and fetches the record on
port 21: the example patient of the stored layout, as the English program
serves it, in the region's timestamp.

Usage: language_atspi_test.py PATH-TO-TOLVANE LOCALE (zh_TW.UTF-8 or
C.UTF-8). Exit status 77 (skipped) names what is missing.
"""
import os
import re
import socket
import sys
import time

from atspi_test import World, find, prepare, private_environment, start_desktop, start_window, wait_for

EXPECTED = {
    "zh_TW.UTF-8": {
        "captions": ["病患資料", "Skype 控制", "病患姓名", "病歷號", "藥物過敏說明", "清除所有病患資料",
                     "步驟一：連接 Skype"],
        "status": ("Skype 狀態", "尚未連接 Skype。請按步驟一。"),
        "error": "無法開啟檔案 {}.",
        "ok": "確定",
        # Taiwan: year/month/day, 上午 or 下午, a 12-hour time (in Big5).
        "stamp": re.compile(rb"^\d{4}/\d{1,2}/\d{1,2}( (\xa4\x57|\xa4\x55)\xa4\xc8\d{1,2}:\d{2}:\d{2})?$"),
    },
    "C.UTF-8": {
        "captions": ["Patient Information", "Skype Control", "Patient Name", "ID", "Drug Allergy Description",
                     "Clear all Patient Information", "Step 1: Attach Skype"],
        "status": ("Skype status", "Not attached to Skype. Press Step 1."),
        "error": "Cannot open file {}.",
        "ok": "OK",
        # Qt's C locale: 14 Dec 2026 11:53:00.
        "stamp": re.compile(rb"^\d{1,2} [A-Z][a-z]{2} \d{4}( \d{1,2}:\d{2}:\d{2})?$"),
    },
}

# The record as composed for the stored example patient, the timestamp left
# out (MSH.7): the same bytes in every language.
RECORD = (b"<?xml version='1.0' encoding='BIG5'?><HL7XML><REF_I12><MSH><MSH.1>|</MSH.1><MSH.2>~</MSH.2>"
          b"<MSH.4>Tolvane</MSH.4><MSH.7>{stamp}</MSH.7><MSH.9>REFI12</MSH.9><MSH.10>0123456789</MSH.10>"
          b"<MSH.11>P</MSH.11><MSH.12>2.4</MSH.12></MSH><PID><PID.5>Wendo Brask</PID.5><PID.8>Male</PID.8>"
          b"<PID.3>M123456789</PID.3><PID.13>886-27183940</PID.13></PID><OBX><OBX.5>headache, gastralgia, etc."
          b"</OBX.5></OBX><AL1><AL1.1>1</AL1.1><AL1.2>DA</AL1.2><AL1.3>Hypersensitivity to penicillin</AL1.3>"
          b"<AL1.4>Severe</AL1.4></AL1></REF_I12></HL7XML>\r\n\r\n")


def fetch(port):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    return data


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in EXPECTED:
        print(__doc__)
        return 2
    prepare()
    world = World()
    try:
        return run(world, sys.argv[1], sys.argv[2], EXPECTED[sys.argv[2]])
    finally:
        world.close()


def run(world, program, locale, expected):
    env = start_desktop(world, dict(private_environment(world), LANG=locale))
    if env is None:
        print("FAIL: Xvfb gave no display")
        return 1
    history = os.path.join(env["XDG_DATA_HOME"], "tolvane", "wendo_temp.txt")
    os.makedirs(history)

    from gi.repository import Atspi, GLib
    if Atspi.init() not in (0, 1):
        print("FAIL: no accessibility bus")
        return 1
    context = GLib.MainContext.default()

    def pump():
        while context.iteration(False):
            pass

    tolvane, app = start_window(world, env, program, pump)
    if app is None:
        return 1

    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    # The error box comes first, in the window's language, with Qt's OK.
    text = expected["error"].format(history)
    box = wait_for(lambda: find(app, text), 30, pump)
    check(box is not None, "the error box says " + repr(text))
    ok = find(app, expected["ok"])
    check(ok is not None and ok.get_n_actions() > 0 and ok.do_action(0), "its button " + repr(expected["ok"]))

    for caption in expected["captions"]:
        check(wait_for(lambda: find(app, caption), 30, pump) is not None, "the caption " + repr(caption))
    name, description = expected["status"]
    status = find(app, name)
    check(status is not None and status.get_description() == description,
          "the status line " + repr(name) + " reads " + repr(status.get_description() if status else None))

    # The record after a tick: the stored example patient, as every
    # language's program serves it.
    time.sleep(1.5)
    record = fetch(21)
    stamp = re.search(rb"<MSH\.7>(.*?)</MSH\.7>", record)
    check(stamp is not None and expected["stamp"].match(stamp.group(1)) is not None,
          "the timestamp follows the region: " + repr(stamp.group(1) if stamp else record[:120]))
    check(stamp is not None and record == RECORD.replace(b"{stamp}", stamp.group(1)),
          "the record is the English program's: " + repr(record[:200]))

    tolvane.terminate()
    tolvane.wait(30)
    check(tolvane.returncode == 0, f"tolvane ended on SIGTERM with status {tolvane.returncode}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
