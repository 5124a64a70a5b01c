"""A browser user's hands in the real program: back, forward and reload by keys and mouse
buttons, keys that a page keeps for itself, links that the engine does not show going to
the desktop's opener, find in page, printing what is shown (a page's print() only on the
user's gesture, one dialog at a time), and Ctrl+Q, which no page can take."""
import os
import subprocess
import time

import pytest

from view_driver import ViewDriver

pytestmark = pytest.mark.x11_only  # xdotool: the headless compositor offers no input seat

NOT_OPENED = "The link {} was not opened: "

LINKS = """
<p><a id="mail" href="mailto:boekhouding@example.be">mail</a></p>
<p><a id="tel" href="tel:0032470123456">call</a></p>
<p><a id="sms" href="sms:0032470123456">text</a></p>
<p><a id="refused" href="mailto:?subject=x">mail without an address</a></p>
<p><a id="next" href="/second">next page</a></p>
<script>window.marker = 'kept';</script>
"""

# Alt+Left is the page's own while its editor has the focus.
SECOND = """
<p><textarea id="editor">text</textarea></p>
<script>
  window.arrivals = (window.arrivals || 0) + 1;
  document.getElementById('editor').addEventListener('keydown', (e) => {
    if (e.altKey && e.key === 'ArrowLeft') { e.preventDefault(); window.kept = (window.kept || 0) + 1; }
  });
</script>
"""

FILLER = "<p>" + "Regel zonder inhoud. " * 40 + "</p>"
LONG = FILLER * 60 + '<p id="target">Factuur ZOEKWOORD-7731</p>' + FILLER * 5 + \
    '<p><input id="field"></p>'


def pdf_with_text(text):
    """A one-page PDF that shows `text` in Helvetica."""
    stream = f"BT /F1 24 Tf 72 720 Td ({text}) Tj ET".encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >>"
        b" /Contents 5 0 R >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
    ]
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


@pytest.fixture
def view(binary, env):
    return ViewDriver(binary, env.root)


@pytest.fixture
def program(launch, platform, view, x11):
    platform.page("/login", LINKS)
    platform.page("/second", SECOND)
    platform.page("/long", LONG)
    program = launch(view.env)
    view.wait_js("return location.pathname", "/login")
    return program


def press(x11, program, *keys):
    x11.xdotool("windowfocus", "--sync", str(program.window))
    x11.xdotool("key", "--clearmodifiers", *keys)


def click_element(x11, program, view, element_id, button=1):
    # A new document is committed (its address shown) before its body is parsed.
    view.wait_js(f"return document.getElementById({element_id!r}) !== null", True)
    x, y = view.run_js(f"""
        const r = document.getElementById({element_id!r}).getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""")
    x11.click(program.window, x, y, button)


def wait_until(check, what, timeout=20):
    deadline = time.monotonic() + timeout
    while not (result := check()):
        assert time.monotonic() < deadline, what
        time.sleep(0.1)
    return result


def click_link(x11, program, view, platform, element):
    click_element(x11, program, view, element)
    return view.run_js(f"return document.getElementById({element!r}).href")


def frame_address(x11, program, view, platform, _):
    """The page's own script gives a frame an address: no user asked for it."""
    platform.run_js("const f = document.createElement('iframe'); f.src = 'mailto:frame@example.be';"
                    "document.body.appendChild(f);")
    return "mailto:frame@example.be"


LINK_CASES = [  # how, element, what the opener receives (None: not opened, one line on stderr)
    (click_link, "mail", "mailto:boekhouding@example.be"),
    (click_link, "tel", "tel:0032470123456"),
    (click_link, "sms", None),  # the opener's rule takes mailto:, tel: and web addresses only
    (click_link, "refused", None),  # no word character after "mailto:"
    (frame_address, "frame", None),
]


@pytest.mark.parametrize("how, element, opened", LINK_CASES, ids=[c[1] for c in LINK_CASES])
def test_link_the_engine_does_not_show_goes_to_the_desktop(program, view, x11, env, platform, how, element,
                                                            opened):
    href = how(x11, program, view, platform, element)
    if opened:
        env.wait_opener_calls("xdg-open", [[opened]])
    else:
        wait_until(lambda: NOT_OPENED.format(href) in program.stderr(), "no line on standard error")
        time.sleep(0.5)
        assert env.opener_calls("xdg-open") == []
        lines = [line for line in program.stderr().splitlines() if line.startswith("The link ")]
        assert len(lines) == 1 and lines[0].startswith(NOT_OPENED.format(href)), lines
    # The page stays, with its state.
    assert view.run_js("return [location.pathname, window.marker, history.length]") == ["/login", "kept", 1]
    assert platform.page_count() == 1


def at(view, path):
    view.wait_js("return location.pathname", path)


def go_to_second(program, view, x11, platform):
    click_element(x11, program, view, "next")
    at(view, "/second")
    assert view.run_js("return history.length") == 2


NAVIGATION_CASES = [  # how the user goes back and forward
    ("keys", ("alt+Left",), ("alt+Right",)),
    ("buttons", 8, 9),
]


@pytest.mark.parametrize("way, back, forward", NAVIGATION_CASES, ids=[c[0] for c in NAVIGATION_CASES])
def test_back_and_forward(program, view, x11, platform, way, back, forward):
    go_to_second(program, view, x11, platform)
    for step, path in ((back, "/login"), (forward, "/second")):
        if way == "keys":
            press(x11, program, *step)
        else:
            x11.click(program.window, 600, 500, step)
        at(view, path)
        assert view.run_js("return history.length") == 2


RELOAD_CASES = [  # keys, whether the cache is bypassed
    ("F5", False),
    ("ctrl+r", False),
    ("shift+F5", True),
    ("ctrl+shift+r", True),
]


@pytest.mark.parametrize("key, bypass", RELOAD_CASES, ids=[c[0] for c in RELOAD_CASES])
def test_reload(program, view, x11, platform, key, bypass):
    before = len(platform.requests_to("/login"))
    view.run_js("window.marker = 'old document'")
    press(x11, program, key)
    wait_until(lambda: len(platform.requests_to("/login")) > before, "no reload request")
    view.wait_js("return window.marker", "kept")
    headers = {k.lower(): v for k, v in platform.requests_to("/login")[-1].headers.items()}
    assert ("no-cache" in headers.get("cache-control", "") + headers.get("pragma", "")) == bypass, headers
    assert view.run_js("return [location.pathname, history.length]") == ["/login", 1]


def test_a_page_keeps_the_keys_it_handles(program, view, x11, platform):
    go_to_second(program, view, x11, platform)
    click_element(x11, program, view, "editor")
    view.wait_js("return document.activeElement.id", "editor")
    press(x11, program, "alt+Left")
    view.wait_js("return window.kept", 1)
    time.sleep(1)
    assert view.run_js("return [location.pathname, window.arrivals]") == ["/second", 1]


def test_escape_stops_a_load(program, view, x11, platform):
    released = []

    def slow(request):
        deadline = time.monotonic() + 30
        while not released and time.monotonic() < deadline:
            time.sleep(0.05)
        return (200, {"Content-Type": "text/html"}, "<p>slow</p>")

    platform.routes["/slow"] = slow
    view.run_js("location.href = '/slow'")
    platform.wait_request("/slow")
    press(x11, program, "Escape")
    time.sleep(1)
    released.append(True)
    time.sleep(1)
    assert view.run_js("return [location.pathname, window.marker]") == ["/login", "kept"]


def test_find_in_page(program, view, x11, platform):
    view.run_js("location.href = '/long'")
    at(view, "/long")
    assert view.run_js("return window.scrollY") == 0
    press(x11, program, "ctrl+f")
    wait_until(lambda: view.run_js("@find")["focus"], "the search entry has no focus")
    x11.xdotool("type", "--delay", "30", "zoekwoord")
    # Found as typed, in any letter case: the page scrolls to the word below the fold.
    view.wait_js("const r = document.getElementById('target').getBoundingClientRect();"
                 "return window.scrollY > 0 && r.top >= 0 && r.bottom <= innerHeight", True)
    wait_until(lambda: view.run_js("@find")["count"] == "1 of 1", "no count")
    assert view.run_js("@find")["not_found"] is False
    x11.xdotool("type", "--delay", "30", "x")
    wait_until(lambda: view.run_js("@find")["not_found"], "not marked as not found")
    # Escape closes the bar, and the page has the keyboard again.
    press(x11, program, "Escape")
    wait_until(lambda: not view.run_js("@find")["open"], "the bar stayed open")
    assert view.run_js("@find")["focus"] is False
    view.wait_js("return document.hasFocus()", True)
    view.run_js("document.getElementById('field').focus()")
    x11.xdotool("type", "--delay", "30", "ok")
    view.wait_js("return document.getElementById('field').value", "ok")


def print_dialogs(x11, pid):
    return x11.xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), "--name", "^Print$",
                       check=False).split()


PRINT_CASES = [  # what is shown, when it is shown, the text the printed file must hold
    ("/long", "document.readyState === 'complete'", "ZOEKWOORD-7731"),
    # The engine's PDF viewer: a frame over the whole document.
    ("/invoice.pdf", "!!document.querySelector('iframe')", "Factuur 2026-0042"),
]


@pytest.fixture
def documents(env):
    """The desktop's documents folder, where GTK's "Print to File" printer writes."""
    folder = os.path.join(env.home, "Documents")
    os.makedirs(folder)
    os.makedirs(os.path.join(env.home, ".config"), exist_ok=True)
    with open(os.path.join(env.home, ".config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOCUMENTS_DIR="$HOME/Documents"\n')
    return folder


@pytest.mark.parametrize("path, shown, text", PRINT_CASES, ids=["page", "pdf"])
def test_ctrl_p_prints_what_is_shown(documents, program, view, x11, platform, path, shown, text):
    invoice = pdf_with_text("Factuur 2026-0042")
    platform.routes["/invoice.pdf"] = (200, {"Content-Type": "application/pdf"}, invoice)
    view.run_js(f"location.href = {path!r}")
    at(view, path)
    view.wait_js("return " + shown, True)
    press(x11, program, "ctrl+p")
    dialog = wait_until(lambda: print_dialogs(x11, program.proc.pid), "no print dialog", timeout=30)[0]
    # "Print to File", the only printer here, is chosen from the list (its first row) and
    # prints to the documents folder.
    x11.xdotool("windowfocus", "--sync", dialog)
    x11.xdotool("key", "--clearmodifiers", "Down", "Return")
    output = os.path.join(documents, "output.pdf")
    wait_until(lambda: os.path.exists(output) and os.path.getsize(output) > 0, "nothing printed", timeout=30)
    wait_until(lambda: text in subprocess.run(["pdftotext", output, "-"], capture_output=True, text=True).stdout,
               "the printed file lacks the text")


def test_ctrl_q_quits(program, x11):
    press(x11, program, "ctrl+q")
    assert program.wait(30) == 0


def test_a_page_that_takes_every_key_keeps_all_but_quit(program, view, x11, platform):
    go_to_second(program, view, x11, platform)  # by a click: the page has the keyboard
    view.run_js("addEventListener('keydown', (e) => e.preventDefault(), true); return true")
    view.wait_js("return document.hasFocus()", True)
    before = len(platform.requests_to("/second"))
    for key in ("F5", "ctrl+r", "alt+Left"):  # the page's, as in a browser
        press(x11, program, key)
    time.sleep(1)
    assert view.run_js("return [location.pathname, window.arrivals]") == ["/second", 1]
    assert len(platform.requests_to("/second")) == before
    press(x11, program, "ctrl+q")
    assert program.wait(10) == 0


# Without the test platform's driver, whose requests in flight make the engine put a
# page's print() off until they end.
PRINTING_LOOP = """<!doctype html><p style="height: 600px">Factuur</p>
<script>setInterval(() => print(), 500); addEventListener('click', () => print());</script>"""


def test_a_pages_print_needs_the_users_gesture_and_opens_one_dialog(program, view, x11, platform):
    platform.routes["/printing"] = (200, {"Content-Type": "text/html"}, PRINTING_LOOP)
    view.run_js("location.href = '/printing'")
    at(view, "/printing")
    time.sleep(2.5)
    assert print_dialogs(x11, program.proc.pid) == []
    x11.click(program.window, 400, 300)  # a click anywhere in the page
    dialog = wait_until(lambda: print_dialogs(x11, program.proc.pid), "no print dialog", timeout=30)
    time.sleep(2)
    assert print_dialogs(x11, program.proc.pid) == dialog
    x11.xdotool("windowfocus", "--sync", dialog[0])
    x11.xdotool("key", "--clearmodifiers", "Escape")
    wait_until(lambda: print_dialogs(x11, program.proc.pid) == [], "the print dialog stayed open")
    time.sleep(2)  # the click was spent on the first dialog
    assert print_dialogs(x11, program.proc.pid) == []
