"""Which lines of a program's standard error fail a test: the sandboxed web process's
known complaints as the program ends are allowed in both of GLib's line forms, and the
same texts from the program itself are not."""
import pytest

from conftest import glib_complaints

CASES = [
    ("** (process:2): WARNING **: 06:18:09.314: Error writing credentials to socket: Error sending message: "
     "Broken pipe", False),
    ("(process:2): GLib-GIO-WARNING **: 10:00:00.000: Socket check failed", False),
    ("** (talvero-desktop:12): WARNING **: 10:00:00.000: Error writing credentials to socket", True),
    ("(talvero-desktop:12): GLib-GIO-WARNING **: 10:00:00.000: Socket check failed", True),
    ("(process:2): Gtk-CRITICAL **: 10:00:00.000: gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' failed", True),
    ("an ordinary line", False),
]


@pytest.mark.parametrize("line, fails", CASES)
def test_a_line_fails_a_test_unless_understood(line, fails):
    assert glib_complaints(line) == ([line] if fails else [])
