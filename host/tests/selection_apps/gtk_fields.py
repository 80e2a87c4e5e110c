#!/usr/bin/python3
# Small GTK 3 windows for the selection tests:
#   gtk_fields.py <mode> <title>
# mode: "password" (a password entry with its text selected), "readonly" and "disabled"
# (text views holding "alpha beta gamma" with "beta" selected), "copyonly" (a canvas without
# accessible text that puts "drawn words" on the clipboard on Ctrl+C), "blank" (the same canvas
# with nothing to copy: Ctrl+C does nothing), "guarded" (an editable text view holding
# "alpha beta gamma" with "beta" selected that refuses every insertion and shows its text in
# the window title as "<title> text: <text>"), "twowindows" (first a window "other window text:
# <text>" with an editable text view holding "alpha beta gamma" with "beta" selected, then the
# window <title> with nothing that can take the focus).
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

mode, title = sys.argv[1], sys.argv[2]
window = Gtk.Window(title=title)
window.set_default_size(400, 200)
window.connect("destroy", Gtk.main_quit)

if mode == "password":
    entry = Gtk.Entry()
    entry.set_visibility(False)
    entry.set_text("hunter22")
    window.add(entry)
    focus = entry

    def select(*_):
        entry.grab_focus()
        entry.select_region(0, -1)

elif mode in ("readonly", "disabled"):
    view = Gtk.TextView()
    buffer = view.get_buffer()
    buffer.set_text("alpha beta gamma")
    view.set_editable(False)
    window.add(view)
    focus = view

    def select(*_):
        view.grab_focus()
        buffer.select_range(buffer.get_iter_at_offset(6), buffer.get_iter_at_offset(10))
        if mode == "disabled":
            view.set_sensitive(False)

elif mode == "guarded":
    view = Gtk.TextView()
    buffer = view.get_buffer()
    buffer.set_text("alpha beta gamma")
    window.set_title(title + " text: alpha beta gamma")
    buffer.connect("insert-text", lambda buf, *_: buf.stop_emission_by_name("insert-text"))
    buffer.connect("changed", lambda buf: window.set_title(
        title + " text: " + buf.get_text(buf.get_start_iter(), buf.get_end_iter(), True)))
    window.add(view)
    focus = view

    def select(*_):
        view.grab_focus()
        buffer.select_range(buffer.get_iter_at_offset(6), buffer.get_iter_at_offset(10))

elif mode == "twowindows":
    other = Gtk.Window(title="other window text: alpha beta gamma")
    other.set_default_size(300, 150)
    view = Gtk.TextView()
    buffer = view.get_buffer()
    buffer.set_text("alpha beta gamma")
    # No PRIMARY selection: the text is only reachable through the accessibility tree.
    view.connect_after("realize", lambda v: buffer.remove_selection_clipboard(
        Gtk.Clipboard.get(Gdk.SELECTION_PRIMARY)))
    buffer.connect("changed", lambda buf: other.set_title(
        "other window text: " + buf.get_text(buf.get_start_iter(), buf.get_end_iter(), True)))
    other.add(view)
    other.show_all()
    view.grab_focus()
    buffer.select_range(buffer.get_iter_at_offset(6), buffer.get_iter_at_offset(10))
    window.add(Gtk.Label(label="nothing to focus here"))
    focus = window

    def select(*_):
        pass

elif mode == "blank":
    area = Gtk.DrawingArea()
    area.set_can_focus(True)
    window.add(area)
    focus = area

    def select(*_):
        area.grab_focus()

elif mode == "copyonly":
    area = Gtk.DrawingArea()
    area.set_can_focus(True)

    def on_key(_widget, event):
        # Like real applications, Ctrl+Alt+C is not a copy.
        if event.state & Gdk.ModifierType.MOD1_MASK:
            return False
        if event.state & Gdk.ModifierType.CONTROL_MASK and event.keyval in (Gdk.KEY_c, Gdk.KEY_C):
            Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text("drawn words", -1)
            return True
        if event.state & Gdk.ModifierType.CONTROL_MASK and event.keyval in (Gdk.KEY_v, Gdk.KEY_V):
            Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).request_text(
                lambda _c, text: window.set_title(title + " pasted: " + (text or "")))
            return True
        return False

    area.connect("key-press-event", on_key)
    window.add(area)
    focus = area

    def select(*_):
        area.grab_focus()

else:
    sys.exit("unknown mode " + mode)

window.connect("map-event", lambda *_: select())
window.show_all()
Gtk.main()
