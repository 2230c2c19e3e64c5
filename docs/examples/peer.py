#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A peer on the Tolvane window bus, written against docs/desktop-bus.md.

It creates its window, broadcasts SkypeControlAPIDiscover with its handle,
takes the SkypeControlAPIAttach answer, sends "PING" by CopyData to the Skype
API window and prints the "PONG" that comes back. Needs Debian's python3-dbus
and python3-gi. Exit status 0 once PONG arrived, 1 otherwise.
"""

import random
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PATH = "/org/tolvane/Window"
IFACE = "org.tolvane.Window1"
ATTACH_STATUS = {0: "success", 1: "pending authorization", 2: "refused",
                 3: "not available", 0x8001: "available"}


def bus_name(handle):
    return "org.tolvane.Window.W%08X" % handle


class Window(dbus.service.Object):
    def __init__(self, bus, loop):
        # A random handle below 0x80000000, never 0 or 0xFFFF; another one if taken.
        while True:
            handle = random.randrange(1, 0x80000000)
            if handle == 0xFFFF:
                continue
            try:
                name = dbus.service.BusName(bus_name(handle), bus, do_not_queue=True)
                break
            except dbus.exceptions.NameExistsException:
                continue
        super().__init__(name, PATH)
        self.bus, self.loop, self.handle, self.name = bus, loop, handle, name
        self.api_window = None
        self.got_pong = False

    # A message without pointers: "SkypeControlAPIAttach" or "#<number>".
    @dbus.service.method(IFACE, in_signature="sui", out_signature="i")
    def Send(self, message, wparam, lparam):
        if message != "SkypeControlAPIAttach":
            return 0
        print("attach: %s (API window %08X)" % (ATTACH_STATUS.get(lparam, lparam), wparam))
        if lparam == 0:
            self.api_window = int(wparam)
            # Not from inside this call: the answer is still on its way back.
            GLib.idle_add(self.send_text, "PING")
        elif lparam in (2, 3):
            self.loop.quit()
        return 1

    # WM_COPYDATA: wParam names the sending window; its owner must be the caller.
    @dbus.service.method(IFACE, in_signature="uuay", out_signature="i",
                         sender_keyword="sender", byte_arrays=True)
    def CopyData(self, wparam, dwdata, data, sender=None):
        try:
            owner = self.bus.get_name_owner(bus_name(wparam))
        except dbus.exceptions.DBusException:
            owner = None
        if owner != sender:
            return 0
        text = bytes(data).rstrip(b"\0").decode("utf-8", "replace")
        print("<- %s" % text)
        if text == "PONG":
            self.got_pong = True
            self.loop.quit()
        return 1

    @dbus.service.signal(IFACE, signature="sui")
    def Broadcast(self, message, wparam, lparam):
        pass

    def send_text(self, text):
        print("-> %s" % text)
        api = self.bus.get_object(bus_name(self.api_window), PATH, introspect=False)
        # Asynchronous, so that this program still answers while the call waits.
        api.CopyData(dbus.UInt32(self.handle), dbus.UInt32(0),
                     dbus.ByteArray(text.encode("utf-8") + b"\0"),
                     dbus_interface=IFACE, timeout=5,
                     reply_handler=lambda result: result or print("text refused"),
                     error_handler=lambda error: print("send failed: %s" % error))
        return False


def main():
    DBusGMainLoop(set_as_default=True)
    loop = GLib.MainLoop()
    window = Window(dbus.SessionBus(), loop)
    print("window %08X on %s" % (window.handle, bus_name(window.handle)))
    window.Broadcast("SkypeControlAPIDiscover", dbus.UInt32(window.handle), 0)
    GLib.timeout_add_seconds(15, loop.quit)
    loop.run()
    return 0 if window.got_pong else 1


if __name__ == "__main__":
    sys.exit(main())
