"""Another site's page that cannot be loaded: the neutral page, never the platform's,
never retried, in the user's language, and the way back to the page the user came from.
The program runs as installed, so that it finds its catalogues (see test_languages.py)."""
import socket
import ssl
import subprocess
import threading
import time
from http.server import BaseHTTPRequestHandler, HTTPServer

import pytest

from platform_server import PlatformServer
from test_languages import binary, build_binary, locale_env, locales  # noqa: F401 (the installed program)
from view_driver import ViewDriver

OWN_PAGE = "talvero-app://recovery/"
NEUTRAL = "This page cannot be shown"
CERTIFICATE = "The security certificate of this site could not be verified, so Talvero did not open the page."

READ_PAGE = """
const text = (id) => { const e = document.getElementById(id); return e ? e.textContent : null; };
const action = document.getElementById('action');
return {href: location.href, title: document.title, heading: text('heading'), message: text('message'),
        address: text('address'), button: action && action.textContent,
        target: action && action.getAttribute('href'), pictures: document.querySelectorAll('svg, img').length};
"""


@pytest.fixture
def view(build_binary, env):  # noqa: F811 (the driver module lies beside the build)
    return ViewDriver(build_binary, env.root)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def own_page(view, timeout=40):
    view.wait_js("return location.href", OWN_PAGE, timeout)
    return view.run_js(READ_PAGE)


def press(x11, program, *keys):
    x11.xdotool("windowfocus", "--sync", str(program.window))
    x11.xdotool("key", "--clearmodifiers", *keys)


def test_an_unreachable_site_gets_the_neutral_page_no_retry_and_back_returns(launch, view, platform, x11):
    platform.page("/invoices", '<p id="invoices">invoices</p>')
    program = launch(view.env)
    platform.wait_for_page(1)
    invoices = platform.origin + "/invoices?id=7"
    platform.start_js(f"location.href = {invoices!r}")
    view.wait_js("return location.href", invoices)
    view.wait_js("return document.getElementById('invoices') !== null", True)

    port = free_port()
    # Characters that mean something in HTML, as a foreign address may hold them.
    foreign = f"http://127.0.0.1:{port}/kbo?q=%3Cb%3E&name=\"<i>\"&x='y'"
    view.run_js(f"location.href = {foreign!r}; return true")
    page = own_page(view)
    shown = page["address"]
    assert page == {"href": OWN_PAGE, "title": NEUTRAL, "heading": NEUTRAL, "message": None, "address": shown,
                    "button": "Try again", "target": shown, "pictures": 0}
    assert shown.startswith(f"http://127.0.0.1:{port}/kbo?q=%3Cb%3E&name=")
    assert view.run_js("return document.querySelectorAll('i, b').length") == 0

    # The site comes up, but only the user's action loads it again.
    site = PlatformServer(port)
    try:
        time.sleep(5)  # the platform's page would have been tried again after 2 s
        assert site.requests == []
        assert view.run_js("return location.href") == OWN_PAGE

        # Back returns to the page the user came from.
        press(x11, program, "alt+Left")
        view.wait_js("return location.href", invoices)
        view.wait_js("return document.getElementById('invoices') !== null", True)
    finally:
        site.close()
    assert program.proc.poll() is None


def test_the_history_goes_back_from_the_neutral_page_to_the_page_before(launch, view, platform):
    """The entry before may be one the page made itself (history.pushState)."""
    launch(view.env)
    platform.wait_for_page(1)
    before = platform.origin + "/login?desktop=1&step=3"
    platform.run_js(f"history.pushState(null, '', {before!r}); return true")
    foreign = f"http://127.0.0.1:{free_port()}/"
    platform.start_js(f"location.href = {foreign!r}")
    assert own_page(view)["address"] == foreign
    view.run_js("history.back(); return true")
    view.wait_js("return location.href", before)


@pytest.fixture
def tls_site(tmp_path):
    """An https server on loopback with a self-signed certificate."""
    cert, key = str(tmp_path / "cert.pem"), str(tmp_path / "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                    "/CN=127.0.0.1", "-keyout", key, "-out", cert], check=True, capture_output=True)

    class Handler(BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.end_headers()
            self.wfile.write(b"secret page")

        def log_message(self, *args):
            pass

    server = HTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.02}, daemon=True).start()
    yield f"https://127.0.0.1:{server.server_address[1]}/invoice"
    server.shutdown()
    server.server_close()


def test_a_refused_certificate_of_another_site_says_so_on_the_neutral_page(launch, view, platform, tls_site):
    launch(view.env)
    platform.wait_for_page(1)
    platform.start_js(f"location.href = {tls_site!r}")
    assert own_page(view) == {"href": OWN_PAGE, "title": NEUTRAL, "heading": NEUTRAL, "message": CERTIFICATE,
                              "address": tls_site, "button": "Try again", "target": tls_site, "pictures": 0}
    assert "secret page" not in view.run_js("return document.body.innerText")


def test_the_neutral_page_speaks_the_language(launch, view, platform, locales):  # noqa: F811
    launch(dict(view.env, **locale_env(locales, {"LANG": "nl_BE.UTF-8"})))
    platform.wait_for_page(1)
    foreign = f"http://127.0.0.1:{free_port()}/"
    platform.start_js(f"location.href = {foreign!r}")
    page = own_page(view)
    assert (page["title"], page["heading"], page["button"]) == (
        "Deze pagina kan niet worden weergegeven", "Deze pagina kan niet worden weergegeven", "Opnieuw proberen")
    assert view.run_js("return document.documentElement.lang") == "nl"
