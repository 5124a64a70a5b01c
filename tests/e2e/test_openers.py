"""What pages can start on the desktop, with real clicks (xdotool) in the real program
and the recording stand-in openers: one click opens at most one program whatever the
road, the same target once in a window, telephone numbers in the international form,
mail links without the user's files, refusals that stay short on standard error, and
links of the platform that ask for a new window kept in the program with the session."""
import os
import subprocess
import time

import pytest

from conftest import Program

pytestmark = pytest.mark.x11_only  # xdotool: the headless compositor offers no input seat

NOT_OPENED = "The link {} was not opened: "


def centre(page, element_id):
    page_js = f"""
        const r = document.getElementById({element_id!r}).getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];"""
    return page.run_js(page_js)


def click(x11, program, page, element_id, button=1):
    """A real click in the middle of an element of the page that `page` drives."""
    x, y = centre(page, element_id)
    x11.click(program.window, x, y, button)


def all_opener_calls(env):
    return [call for name in ("xdg-open", "gio", "gnome-open", "kde-open") for call in env.opener_calls(name)]


def settled(env, at_least=1, quiet=3.0):
    """The recorded opener calls once at least `at_least` have come and none came for
    `quiet` seconds."""
    deadline = time.monotonic() + 20
    while len(calls := all_opener_calls(env)) < at_least:
        assert time.monotonic() < deadline, calls
        time.sleep(0.05)
    while True:
        time.sleep(quiet)
        if (more := all_opener_calls(env)) == calls:
            return calls
        calls = more


def wait_opener_calls(env, expected, timeout=10):
    """Waits until the recorded xdg-open calls, in any order, are `expected`."""
    wait_until(lambda: sorted(env.opener_calls("xdg-open")) == sorted(expected),
               f"xdg-open calls: {env.opener_calls('xdg-open')!r} instead of {expected!r}", timeout)


def wait_until(check, what, timeout=20):
    deadline = time.monotonic() + timeout
    while not (result := check()):
        assert time.monotonic() < deadline, what
        time.sleep(0.1)
    return result


# ---- One click, one program --------------------------------------------------------

FRAMES = """
<p><button id="go" style="width: 200px; height: 60px">go</button></p>
<script>
  document.getElementById('go').addEventListener('click', () => {
    for (let i = 0; i < 40; i++) {
      const f = document.createElement('iframe');
      f.style.display = 'none';
      f.src = %s;
      document.body.appendChild(f);
    }
  });
</script>
"""

SHELL_BURST = """
<p><button id="go" style="width: 200px; height: 60px">go</button></p>
<script>
  document.getElementById('go').addEventListener('click', () => {
    for (let i = 0; i < 10; i++) window.__BRIDGE__.shell.open('mailto:burst' + i + '@example.be');
    window.__BRIDGE_INTERNALS__.invoke('open_downloads_folder');
  });
</script>
"""

ONE_CLICK = {  # id -> (page on the platform or another site, its body)
    "foreign frames, one target": (False, FRAMES % "'mailto:same@example.be'"),
    "foreign frames, forty targets": (False, FRAMES % "'mailto:frame' + i + '@example.be'"),
    "shell.open and the downloads folder": (True, SHELL_BURST),
}


@pytest.mark.parametrize("case", ONE_CLICK)
def test_one_click_opens_one_program(case, app, platform, other_origin, x11, env):
    own, body = ONE_CLICK[case]
    page = platform
    if own:
        platform.page("/burst", body)
        platform.start_js("location.href = '/burst';")
        platform.wait_for_page(2)
    else:
        other_origin.page("/frames", body)
        platform.start_js(f"location.href = '{other_origin.origin}/frames';")
        other_origin.wait_for_page(1)
        page = other_origin
    click(x11, app, page, "go")
    calls = settled(env)
    assert len(calls) == 1, calls
    # The next click opens the next one.
    click(x11, app, page, "go")
    assert len(settled(env, 2)) == 2


LINKS = """
<p><a id="mail" href="mailto:same@example.be" style="font-size: 40px">mail</a></p>
<p><a id="intl" href="tel:+32 2 555 12 34" style="font-size: 40px">call Brussels</a></p>
<p><a id="files" href="mailto:x@example.be?attach=/etc/passwd&amp;subject=Factuur&amp;attach=~/.ssh/id_rsa&amp;ATTACHMENT=%2Fetc%2Fshadow"
      style="font-size: 40px">mail with files</a></p>
<p><a id="sms" href="sms:+32470123456" style="font-size: 40px">text</a></p>
"""


def test_the_same_target_opens_once_whatever_the_road(app, platform, x11, env):
    platform.page("/links", LINKS)
    platform.start_js("location.href = '/links';")
    platform.wait_for_page(2)
    click(x11, app, platform, "mail")
    wait_opener_calls(env, [["mailto:same@example.be"]])
    # The page's own call for the same target, and a second click, inside the window.
    assert platform.run_js("await window.__BRIDGE__.shell.open('mailto:same@example.be'); return 1") == 1
    click(x11, app, platform, "mail")
    assert settled(env) == [["mailto:same@example.be"]]


def test_international_numbers_and_mail_without_files(app, platform, other_origin, x11, env):
    # Both on another site's page, as a link in a mail or an invoice would be.
    other_origin.page("/links", LINKS)
    platform.start_js(f"location.href = '{other_origin.origin}/links';")
    other_origin.wait_for_page(1)
    click(x11, app, other_origin, "intl")
    wait_opener_calls(env, [["tel:+32 2 555 12 34"]])
    click(x11, app, other_origin, "files")
    wait_opener_calls(env, [["mailto:x@example.be?subject=Factuur"], ["tel:+32 2 555 12 34"]])
    # The platform's own call in the international form without spaces.
    other_origin.start_js(f"location.href = '{platform.origin}/login';")
    platform.wait_for_page(2)
    time.sleep(2.1)  # past the window of the last start: no click asked for this one
    assert platform.run_js("return await window.__BRIDGE__.shell.open('tel:+3225551234').then(() => 'ok')") == "ok"
    wait_opener_calls(env, [["mailto:x@example.be?subject=Factuur"], ["tel:+32 2 555 12 34"], ["tel:+3225551234"]])


# ---- Refusals on standard error ----------------------------------------------------

@pytest.fixture(scope="module")
def installed(request, tmp_path_factory):
    """The tested build installed into a temporary prefix, with its catalogues."""
    built = request.config.getoption("--binary")
    prefix = tmp_path_factory.mktemp("prefix") / "usr"
    subprocess.run(["cmake", "--install", os.path.dirname(os.path.abspath(built)), "--prefix", str(prefix)],
                   check=True, capture_output=True)
    locales = os.path.join(os.path.dirname(os.path.abspath(built)), "test-locales")
    return str(prefix / "bin" / "talvero-desktop"), locales


def test_a_refused_link_says_why_in_the_users_language(installed, platform, env, x11):
    binary, locales = installed
    if not os.path.isdir(os.path.join(locales, "nl_BE.UTF-8")):
        pytest.skip("the locale nl_BE.UTF-8 could not be made here (localedef and the locales package)")
    platform.page("/login", LINKS)
    program = Program(binary, env, x11, {"LOCPATH": locales, "LANG": "nl_BE.UTF-8", "LANGUAGE": None},
                      title="Talvero – Belgische facturatie")
    try:
        platform.wait_for_page(1)
        click(x11, program, platform, "sms")
        line = wait_until(lambda: [l for l in program.stderr().splitlines() if "sms:" in l], "no line")
        assert line == ["De link sms:+32470123456 is niet geopend: "
                        "het programma opent alleen mail-, telefoon- en webadressen"], line
    finally:
        program.stop()
    assert env.opener_calls("xdg-open") == []


FLOOD = """
<script>
  // Frames sent again and again to a mail address of 256 KiB, without any click.
  const address = 'mailto:' + 'a'.repeat(256 * 1024) + '@example.be';
  const frames = Array.from({length: 8}, () => document.body.appendChild(document.createElement('iframe')));
  let n = 0;
  const timer = setInterval(() => { frames[n++ %% frames.length].src = address + '?n=' + n; }, 20);
  setTimeout(() => { clearInterval(timer); window.done = true; }, %d);
</script>
"""


def test_refusals_are_cut_and_bounded(app, platform, other_origin, env):
    other_origin.page("/flood", FLOOD % 11000)
    before = len(app.stderr().encode())
    platform.start_js(f"location.href = '{other_origin.origin}/flood';")
    other_origin.wait_for_page(1)
    other_origin.run_js("while (!window.done) await new Promise((r) => setTimeout(r, 200)); return 1", timeout=60)
    time.sleep(1)
    grown = app.stderr().encode()[before:].decode()
    assert len(grown) < 16 * 1024, (len(grown), grown[:2000])
    lines = [line for line in grown.splitlines() if line]
    refusals = [line for line in lines if line.startswith("The link mailto:aaaa")]
    assert 2 <= len(refusals) <= 20, lines
    assert all(len(line.encode()) < 400 and "(cut: 2621" in line for line in refusals), refusals
    # Those left out are counted, once the next window lets a line through.
    assert any(line.endswith("more such lines left out)") for line in lines), lines
    assert env.opener_calls("xdg-open") == []


# ---- New windows -------------------------------------------------------------------

NEW_WINDOWS = """
<p><a id="link" href="/invoices/7" target="_blank" style="font-size: 40px">invoice 7</a></p>
<p><button id="popup" style="font-size: 40px">popup</button></p>
<p><a id="plain" href="/invoices/7" style="font-size: 40px">invoice 7 here</a></p>
<p><a id="foreign" href="%s/elsewhere" target="_blank" style="font-size: 40px">elsewhere</a></p>
<p><button id="foreign-popup" style="font-size: 40px">foreign popup</button></p>
<script>
  window.marker = 'login';
  document.getElementById('popup').addEventListener('click', () => { window.opened = window.open('/invoices/7'); });
  document.getElementById('foreign-popup').addEventListener('click', () => {
    window.opened = window.open('%s/popup', 'other', 'width=300');
  });
</script>
"""


def open_in_new_window_from_menu(x11, program, page, element_id):
    """Opens the link's context menu with a right click and picks its second item,
    "Open Link in New Window" (the first is "Open Link")."""
    click(x11, program, page, element_id, button=3)
    time.sleep(1)
    x11.xdotool("key", "--clearmodifiers", "Down", "Down", "Return")


NEW_WINDOW_ROADS = {
    "link": lambda x11, program, page: click(x11, program, page, "link"),
    "window.open": lambda x11, program, page: click(x11, program, page, "popup"),
    "context menu": lambda x11, program, page: open_in_new_window_from_menu(x11, program, page, "plain"),
}


@pytest.mark.parametrize("road", NEW_WINDOW_ROADS)
def test_platform_pages_asked_in_a_new_window_stay_with_the_session(road, launch, platform, other_origin, x11,
                                                                    env):
    platform.page("/login", NEW_WINDOWS % (other_origin.origin, other_origin.origin),
                  headers={"Set-Cookie": "session=s3cr3t; Path=/; HttpOnly"})
    platform.page("/invoices/7", "<p>invoice 7</p>")
    program = launch()
    platform.wait_for_page(1)
    NEW_WINDOW_ROADS[road](x11, program, platform)
    platform.wait_for_page(2)
    assert platform.run_js("return location.pathname") == "/invoices/7"
    (request,) = platform.requests_to("/invoices/7")
    assert "session=s3cr3t" in request.headers.get("Cookie", "")
    # Still one window, whose history leads back to the page the user came from; no browser.
    visible = x11.xdotool("search", "--all", "--onlyvisible", "--pid", str(program.proc.pid), "--name", ".",
                          check=False).split()
    assert visible == [str(program.window)]
    assert platform.run_js("return history.length") == 2
    time.sleep(1)
    assert all_opener_calls(env) == []


@pytest.mark.parametrize("element, target", [("foreign", "/elsewhere"), ("foreign-popup", "/popup")])
def test_other_sites_asked_in_a_new_window_go_to_the_browser(element, target, app, platform, other_origin, x11,
                                                             env):
    platform.page("/new", NEW_WINDOWS % (other_origin.origin, other_origin.origin))
    platform.start_js("location.href = '/new';")
    platform.wait_for_page(2)
    click(x11, app, platform, element)
    wait_opener_calls(env, [[other_origin.origin + target]])
    assert platform.run_js("return [location.pathname, window.marker]") == ["/new", "login"]
    assert other_origin.requests_to(target) == []
