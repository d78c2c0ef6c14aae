#!/usr/bin/python3
"""A small stand-in for UDisks2 on a private D-Bus bus, for the eject tests.

One drive with one file system mounted at --mount. Unmount and PowerOff are logged, one
line each, to --log. With --busy, Unmount fails as UDisks2 does when a file is open on the
stick. Prints "ready" once the name is owned.
"""
import argparse
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

UD = "org.freedesktop.UDisks2"
BLOCK_PATH = "/org/freedesktop/UDisks2/block_devices/sdz1"
OTHER_PATH = "/org/freedesktop/UDisks2/block_devices/sdy1"
DRIVE_PATH = "/org/freedesktop/UDisks2/drives/Test_Stick"
OTHER_DRIVE = "/org/freedesktop/UDisks2/drives/Other"


class Busy(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.UDisks2.Error.DeviceBusy"


def bytestrings(paths):
    return dbus.Array([dbus.ByteArray(p.encode() + b"\0") for p in paths], signature="ay")


class Manager(dbus.service.Object):
    def __init__(self, bus, args):
        super().__init__(bus, "/org/freedesktop/UDisks2")
        self.args = args
        self.mounted = [args.mount]

    def log(self, line):
        with open(self.args.log, "a") as f:
            f.write(line + "\n")

    @dbus.service.method("org.freedesktop.DBus.ObjectManager", out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        def fs(drive, mounts):
            return {
                UD + ".Block": {"Drive": dbus.ObjectPath(drive),
                                "Device": dbus.ByteArray(b"/dev/sdz1\0")},
                UD + ".Filesystem": {"MountPoints": bytestrings(mounts)},
            }
        return {
            dbus.ObjectPath(BLOCK_PATH): fs(DRIVE_PATH, self.mounted),
            dbus.ObjectPath(OTHER_PATH): fs(OTHER_DRIVE, ["/media/other"]),
            dbus.ObjectPath(DRIVE_PATH): {UD + ".Drive": {"CanPowerOff": True,
                                                         "Removable": True}},
            dbus.ObjectPath(OTHER_DRIVE): {UD + ".Drive": {"CanPowerOff": True}},
        }


class Filesystem(dbus.service.Object):
    def __init__(self, bus, manager, path):
        super().__init__(bus, path)
        self.manager = manager
        self.path = path

    @dbus.service.method(UD + ".Filesystem", in_signature="a{sv}")
    def Unmount(self, options):
        if self.path != BLOCK_PATH:
            self.manager.log("unmount wrong " + self.path)
            return
        if self.manager.args.busy:
            self.manager.log("unmount refused")
            raise Busy("Error unmounting /dev/sdz1: target is busy")
        self.manager.mounted = []
        self.manager.log("unmount " + self.path)


class Drive(dbus.service.Object):
    def __init__(self, bus, manager, path):
        super().__init__(bus, path)
        self.manager = manager
        self.path = path

    @dbus.service.method(UD + ".Drive", in_signature="a{sv}")
    def PowerOff(self, options):
        state = "mounted" if self.manager.mounted else "unmounted"
        self.manager.log("poweroff " + self.path + " " + state)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--address", required=True)
    p.add_argument("--mount", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--busy", action="store_true")
    args = p.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(args.address)
    name = dbus.service.BusName(UD, bus)
    manager = Manager(bus, args)
    Filesystem(bus, manager, BLOCK_PATH)
    Filesystem(bus, manager, OTHER_PATH)
    Drive(bus, manager, DRIVE_PATH)
    Drive(bus, manager, OTHER_DRIVE)
    print("ready", flush=True)
    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_HUP | GLib.IO_IN, lambda *a: loop.quit())
    loop.run()
    del name


if __name__ == "__main__":
    main()
