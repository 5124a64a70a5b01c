"""Closing asks the page first, as browsers do: a page whose beforeunload handler asks
gets the program's confirmation dialog, even when it takes longer to ask than the engine
waits; "Stay on Page" (also Enter) ends the request it answered, whichever road it came
by; the close-request listeners decide before it, a page that hangs or loops on dialogs
holds nothing, and the end of the session asks nobody."""
import time

import pytest

from conftest import still_open
from test_menu import click_first_item, wait_popup
from test_tray import wait_js

FIELD_VALUE = "return document.getElementById('field').value"
TYPED = "Facture 2024-17"
# Asks whenever the form holds something.
ASKING = """<p><input id="field" type="text" autocomplete="off"></p>
<p><a id="away" href="/elsewhere">elsewhere</a></p>
<script>
addEventListener('beforeunload', (event) => {
  if (document.getElementById('field').value) { event.preventDefault(); event.returnValue = ''; }
});
</script>"""
# Asks too, but only after half a second of work: longer than the engine waits for a
# page's answer to its close request.
ASKING_SLOWLY = ASKING.replace("(event) => {", "(event) => {\n  for (const end = Date.now() + 500; Date.now() < end;) {}")
ANSWER_TIME = 3  # seconds a page has to answer


def type_into_form(platform, x11, xid):
    assert platform.run_js("const f = document.getElementById('field'); f.focus(); "
                           "return document.activeElement === f")
    x11.type_text(xid, TYPED)
    wait_js(platform, FIELD_VALUE, TYPED)


def leave_dialog(x11, program):
    """The program's question to the user: a window of its own over the page's window."""
    owner = f"window id # {program.window:#x}"
    deadline = time.monotonic() + 10
    while True:
        for wid in x11.xdotool("search", "--onlyvisible", "--pid", str(program.proc.pid), check=False).split():
            if owner in x11.property(int(wid), "WM_TRANSIENT_FOR"):
                return int(wid)
        assert time.monotonic() < deadline, "no dialog asks the user"
        time.sleep(0.1)


def dialog_key(x11, program, key):
    """Presses `key` in the dialog, as the user does once it has the focus."""
    x11.xdotool("windowfocus", "--sync", str(leave_dialog(x11, program)))
    x11.xdotool("key", key)


STAY = "Return"  # the dialog's default
LEAVE = "alt+l"  # "_Leave Page"


def press(x11, program, key):
    x11.xdotool("windowfocus", "--sync", str(program.window))
    x11.xdotool("key", "--clearmodifiers", key)


def click_away(platform, x11, program):
    x, y = platform.run_js("const r = document.getElementById('away').getBoundingClientRect();"
                           "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];")
    x11.click(program.window, x, y)


# Every road to the program's end or the window's close, and the page's own ways away.
REQUESTS = {
    "close button": lambda program, platform, x11: x11.close(program.window),
    "ctrl+q": lambda program, platform, x11: press(x11, program, "ctrl+q"),
    "tray quit": lambda program, platform, x11: program.tray_item.click("Quit Talvero"),
    "reload": lambda program, platform, x11: press(x11, program, "F5"),
    "link": lambda program, platform, x11: click_away(platform, x11, program),
}


@pytest.fixture(params=[ASKING], ids=["asking"])
def form(request, tray_host, launch, platform, x11):
    """The program on a page that asks, with something typed into its form."""
    platform.page("/login", request.param)
    program = launch()
    platform.wait_for_page(1)
    program.tray_item = tray_host.wait_item()
    type_into_form(platform, x11, program.window)
    return program


@pytest.mark.x11_only
@pytest.mark.parametrize("form", [ASKING, ASKING_SLOWLY], ids=["asking", "asking slowly"], indirect=True)
@pytest.mark.parametrize("how", ["close button", "tray quit while hidden"])
def test_a_page_that_asks_keeps_the_window_until_the_user_leaves(form, platform, x11, how):
    xid = form.window

    def ask():
        if how == "close button":
            x11.close(xid)
        else:
            form.tray_item.click("Hide to Tray")
            x11.wait_map_state(xid, "IsUnMapped")
            form.tray_item.click("Quit Talvero")
            x11.wait_map_state(xid, "IsViewable")  # shown for the dialog

    ask()
    # The dialog holds the window well past the time a page has to answer.
    assert still_open(form, ANSWER_TIME + 2)
    dialog_key(x11, form, "Escape")  # stay
    wait_js(platform, FIELD_VALUE, TYPED)
    assert platform.page_count() == 1

    ask()
    assert still_open(form, ANSWER_TIME + 1)
    dialog_key(x11, form, LEAVE)
    assert form.wait() == 0


@pytest.mark.x11_only
@pytest.mark.parametrize("form", [ASKING_SLOWLY], ids=["asking slowly"], indirect=True)
def test_a_page_busy_when_asked_is_not_taken_for_hanging(form, platform, x11):
    """Busy for most of the answer time when the close comes (a loaded machine): its time
    counts from when it runs again, and its question still reaches the user."""
    assert platform.run_js("setTimeout(() => { for (const end = Date.now() + 2900; Date.now() < end;) {} }, 200); "
                           "return true")
    time.sleep(0.3)
    x11.close(form.window)
    assert still_open(form, ANSWER_TIME + 2)
    dialog_key(x11, form, "Escape")  # stay
    wait_js(platform, FIELD_VALUE, TYPED)


@pytest.mark.x11_only
def test_a_pages_own_quit_item_asks_the_page_too(form, platform, x11):
    """A menu the page built, with the predefined Quit item: the page's beforeunload has
    its say, as for the tray's quit."""
    platform.run_js("""
const {Menu, PredefinedMenuItem} = window.__BRIDGE__.menu;
window.context = await Menu.new({items: [await PredefinedMenuItem.new({item: 'quit'})]});
await window.context.popup({x: 200, y: 150});
return true;""")
    click_first_item(x11, wait_popup(x11, form.window, 200, 150))
    assert still_open(form, ANSWER_TIME + 1)
    dialog_key(x11, form, "Escape")  # stay
    wait_js(platform, FIELD_VALUE, TYPED)
    assert form.proc.poll() is None


@pytest.mark.x11_only
def test_a_link_away_asks_in_the_same_dialog(form, platform, x11):
    platform.start_js("location.href = '/elsewhere';")
    dialog_key(x11, form, "Escape")  # stay
    wait_js(platform, FIELD_VALUE, TYPED)
    assert platform.page_count() == 1


@pytest.mark.x11_only
@pytest.mark.parametrize("page", ["does not ask", "hangs"])
def test_a_page_that_does_not_answer_in_time_holds_nothing(launch, platform, x11, page):
    platform.page("/login", ASKING)
    program = launch()
    platform.wait_for_page(1)
    if page == "hangs":
        type_into_form(platform, x11, program.window)
        platform.start_js("setTimeout(() => { for (;;) {} }, 200);")
        time.sleep(1)
    started = time.monotonic()
    x11.close(program.window)
    assert program.wait() == 0
    if page == "hangs":
        assert time.monotonic() - started >= ANSWER_TIME - 0.5  # it was asked first


@pytest.mark.x11_only
def test_listeners_decide_first_and_the_session_end_asks_nobody(form, platform, x11):
    xid = form.window
    platform.run_js("""
        window.heard = 0;
        window.stop = await window.__BRIDGE__.event.listen('bridge://close-requested', () => { window.heard += 1; },
                                                           {target: {kind: 'Window', label: 'main'}});
        return true;""")
    x11.close(xid)
    wait_js(platform, "return window.heard", 1)  # the page could run: no dialog yet
    assert still_open(form, 1)
    platform.run_js("window.stop(); return true;")
    x11.close(xid)  # no listener left: now the page's beforeunload asks
    assert still_open(form, ANSWER_TIME + 2)
    with pytest.raises(TimeoutError):
        platform.run_js("return 1", timeout=1)  # the page waits for the user's answer
    form.proc.terminate()
    assert form.wait() == 0


STAY_THEN = [  # first request (answered "stay"), second request, its answer, what follows
    ("close button", "reload", LEAVE, "left"),
    ("close button", "link", LEAVE, "left"),
    ("close button", "close button", LEAVE, "ended"),
    ("ctrl+q", "reload", LEAVE, "left"),
    ("ctrl+q", "link", LEAVE, "left"),
    ("ctrl+q", "close button", LEAVE, "ended"),
    ("tray quit", "reload", LEAVE, "left"),
    ("tray quit", "link", LEAVE, "left"),
    ("tray quit", "ctrl+q", LEAVE, "ended"),
    ("close button", "reload", STAY, "stayed"),
    ("ctrl+q", "link", "Escape", "stayed"),
    ("tray quit", "close button", STAY, "stayed"),
]


@pytest.mark.x11_only
@pytest.mark.parametrize("first, second, answer, result", STAY_THEN,
                         ids=[f"{a}, stay, {b}, {'leave' if c == LEAVE else 'stay'}" for a, b, c, _ in STAY_THEN])
def test_stay_ends_the_request_it_answered(form, platform, x11, first, second, answer, result):
    """Enter stays; and nothing of the request the user stayed on outlives the answer: a
    later "leave" does what its own request asked, no more."""
    platform.page("/elsewhere", "<p>elsewhere</p>")
    REQUESTS[first](form, platform, x11)
    dialog_key(x11, form, STAY)
    wait_js(platform, FIELD_VALUE, TYPED)
    assert still_open(form, 0.5)

    REQUESTS[second](form, platform, x11)
    dialog_key(x11, form, answer)
    if result == "ended":
        assert form.wait() == 0
        return
    if result == "left":
        platform.wait_for_page(2)
        if second == "link":
            wait_js(platform, "return location.pathname", "/elsewhere")
        else:
            assert platform.run_js(FIELD_VALUE) == ""  # a new document
    else:
        wait_js(platform, FIELD_VALUE, TYPED)
        assert platform.page_count() == 1
    assert still_open(form, ANSWER_TIME + 1)


@pytest.mark.x11_only
@pytest.mark.parametrize("answer, result", [(LEAVE, "ended"), (STAY, "stayed")], ids=["leave", "stay"])
def test_a_quit_while_the_page_asks_is_one_quit(form, platform, x11, answer, result):
    """The page already asks the user (a reload); the tray's quit and the close button
    join that question: no second dialog, and the one answer settles them all."""
    REQUESTS["reload"](form, platform, x11)
    dialog = leave_dialog(x11, form)
    REQUESTS["tray quit"](form, platform, x11)
    REQUESTS["close button"](form, platform, x11)
    time.sleep(1)
    owner = f"window id # {form.window:#x}"
    dialogs = [wid for wid in x11.xdotool("search", "--onlyvisible", "--pid", str(form.proc.pid), check=False).split()
               if owner in x11.property(int(wid), "WM_TRANSIENT_FOR")]
    assert dialogs == [str(dialog)]
    dialog_key(x11, form, answer)
    if result == "ended":
        assert form.wait() == 0
        return
    wait_js(platform, FIELD_VALUE, TYPED)
    # Nothing of the quits is left for the page's next question.
    REQUESTS["reload"](form, platform, x11)
    dialog_key(x11, form, LEAVE)
    platform.wait_for_page(2)
    assert still_open(form, ANSWER_TIME + 1)


LOOPS = {
    # A print dialog the user's click allowed stays open, and the page asks for more.
    "print": "addEventListener('click', () => print()); setInterval(() => print(), 1000);",
    # The engine's alert in the page, one after the other: the page never runs between.
    "alert": "setTimeout(() => { for (;;) alert('Factuur'); }, 500);",
}


@pytest.mark.x11_only
@pytest.mark.parametrize("how", ["ctrl+q", "tray quit"])
@pytest.mark.parametrize("loop", LOOPS)
def test_quit_ends_a_page_that_loops_on_dialogs(tray_host, launch, platform, x11, loop, how):
    # Without the test platform's driver, whose requests in flight make the engine put a
    # page's print() off until they end.
    platform.routes["/login"] = (200, {"Content-Type": "text/html"},
                                 f"<!doctype html><p style='height: 600px'>Factuur</p><script>{LOOPS[loop]}</script>")
    program = launch()
    platform.wait_request("/login")
    program.tray_item = tray_host.wait_item()
    x11.wait_map_state(program.window, "IsViewable")
    if loop == "print":
        x11.click(program.window, 100, 100)  # the user's gesture lets one dialog open
        wait_print_dialog(x11, program)
    else:
        time.sleep(2)
    if how == "ctrl+q" and loop == "print":
        # The print dialog has the keyboard.
        x11.xdotool("key", "--clearmodifiers", "ctrl+q")
    else:
        REQUESTS[how](program, platform, x11)
    assert program.wait(ANSWER_TIME + 5) == 0


def wait_print_dialog(x11, program, timeout=30):
    deadline = time.monotonic() + timeout
    while not (found := x11.xdotool("search", "--onlyvisible", "--pid", str(program.proc.pid), "--name",
                                    "^Print$", check=False).split()):
        assert time.monotonic() < deadline, "no print dialog"
        time.sleep(0.1)
    x11.xdotool("windowfocus", "--sync", found[0])
