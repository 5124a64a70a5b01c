"""The notice that slides in when the user clicks something that looks like a download."""
import time

import pytest

NOTICE_TEXT = "📥 Download started - check your Downloads folder"
NOTICE_STYLE = ("position:fixed;bottom:20px;right:20px;background:#1a237e;color:white;padding:16px 24px;"
                "border-radius:8px;z-index:99999;font-family:sans-serif;box-shadow:0 4px 12px rgba(0,0,0,0.3);"
                "animation:slideIn 0.3s ease")

BODY = """
<p><a id="report" href="/files/report.pdf">report</a></p>
<p><a id="export" href="/download/export?id=1"><span id="icon">[icon]</span> export</a></p>
<p><a id="upper" href="/files/REPORT.PDF">upper</a></p>
<p><button id="attr" onclick="window.attrClicks = (window.attrClicks || 0) + 1; /* download */">attr</button></p>
<p><button id="scripted">scripted</button></p>
<p><a id="plain" href="#plain">plain</a></p>
<script>document.getElementById('scripted').addEventListener('click', () => { window.download = 1; });</script>
"""

# Notices are the body's last children with the notice's inline style.
COUNT_NOTICES = """
return [...document.body.children].filter((e) => e.tagName === 'DIV' && e.style.zIndex === '99999').length;
"""


@pytest.fixture
def notice_page(launch, platform, x11):
    platform.page("/login", BODY)
    # "No content" answers: the link is followed (the request arrives) and the page stays.
    for path in ("/files/report.pdf", "/files/REPORT.PDF", "/download/export"):
        platform.routes[path] = (204, {}, b"")
    program = launch()
    platform.wait_for_page(1)
    return program


def click(platform, x11, program, element_id):
    """A real pointer click in the middle of the element."""
    x, y = platform.run_js(f"""
        const r = document.getElementById('{element_id}').getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""")
    x11.click(program.window, x, y)


def wait_notices(platform, count, timeout=3):
    deadline = time.monotonic() + timeout
    while (n := platform.run_js(COUNT_NOTICES)) != count:
        assert time.monotonic() < deadline, f"{n} notices instead of {count}"
        time.sleep(0.05)


def test_download_link_shows_notice_and_still_downloads(notice_page, platform, x11):
    click(platform, x11, notice_page, "report")
    wait_notices(platform, 1)
    notice = platform.run_js("""
        const n = document.body.lastElementChild;
        return {tag: n.tagName, html: n.innerHTML, style: n.getAttribute('style'),
                keyframes: [...document.styleSheets].some((s) => [...s.cssRules].some((r) => r.name === 'slideIn'))};""")
    assert notice["tag"] == "DIV"
    assert notice["html"] == NOTICE_TEXT
    # The browser normalises the style attribute, so compare declaration by declaration.
    assert platform.run_js(f"""
        const probe = document.createElement('div');
        probe.style.cssText = {NOTICE_STYLE!r};
        return probe.style.cssText === document.body.lastElementChild.style.cssText;""")
    # The link's default action still happens: the download is requested.
    platform.wait_request("/files/report.pdf")


def test_three_clicks_three_notices_gone_after_4000_ms(notice_page, platform, x11):
    start = time.monotonic()
    for _ in range(3):
        click(platform, x11, notice_page, "report")
    wait_notices(platform, 3)
    wait_notices(platform, 0, timeout=8)
    assert time.monotonic() - start >= 4.0


@pytest.mark.parametrize("element_id, shows", [
    ("icon", True),        # inside a matching link: the nearest matching ancestor counts
    ("attr", True),        # button whose onclick attribute mentions "download"
    ("scripted", False),   # handler only from script, no onclick attribute
    ("upper", False),      # the match is case-sensitive
    ("plain", False),
])
def test_which_clicks_count(notice_page, platform, x11, element_id, shows):
    click(platform, x11, notice_page, element_id)
    if shows:
        wait_notices(platform, 1)  # a busy machine shows it later than a quiet one
    else:
        time.sleep(0.5)
        assert platform.run_js(COUNT_NOTICES) == 0


def test_button_onclick_still_runs(notice_page, platform, x11):
    click(platform, x11, notice_page, "attr")
    wait_notices(platform, 1)
    assert platform.run_js("return window.attrClicks") == 1


def test_full_page_load_removes_the_listener(notice_page, platform, x11):
    platform.page("/second", BODY)
    platform.start_js("location.href = '/second';")
    platform.wait_for_page(2)
    click(platform, x11, notice_page, "report")
    platform.wait_request("/files/report.pdf")
    time.sleep(0.5)
    assert platform.run_js(COUNT_NOTICES) == 0
