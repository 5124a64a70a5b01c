"""The window, webview, path and app families in the real program, through the page API,
checked against what the X server and a window manager report."""
import os
import re
import signal
import subprocess
import time

import pytest

from platform_server import PlatformServer

SETTLE = """
const settle = (p) => p.then((v) => ({ok: v}), (e) => ({error: String(e)}));
const W = window.__BRIDGE__.window.getCurrentWindow();
"""


def js(platform, code, timeout=20):
    return platform.run_js(SETTLE + code, timeout=timeout)


def wait_for(read, expected, timeout=15):
    """Polls `read()` until it returns `expected`; returns the last value."""
    deadline = time.monotonic() + timeout
    while (value := read()) != expected and time.monotonic() < deadline:
        time.sleep(0.1)
    return value


def xprop(x11, window, prop):
    return subprocess.run(["xprop", "-id", str(window), prop], env=dict(x11.env, LANG="C.UTF-8"),
                          capture_output=True, text=True).stdout


@pytest.mark.x11_only
def test_geometry_and_facts_match_the_x_server(app, platform, x11):
    xid = app.window

    def facts():
        return js(platform, """
            const [p, s] = [await W.innerPosition(), await W.innerSize()];
            return [p.type, p.x, p.y, s.type, s.width, s.height];""")

    def from_x():
        i = x11.info(xid)
        return ["Physical", i["x"], i["y"], "Physical", i["width"], i["height"]]

    assert facts() == from_x()
    x11.xdotool("windowsize", str(xid), "1100", "760")
    x11.xdotool("windowmove", str(xid), "37", "41")
    assert wait_for(from_x, ["Physical", 37, 41, "Physical", 1100, 760]) == ["Physical", 37, 41, "Physical", 1100, 760]
    assert wait_for(facts, from_x()) == from_x()

    state = js(platform, """
        const names = ['isVisible', 'isDecorated', 'isResizable', 'isClosable', 'isEnabled', 'isMaximizable',
                       'isMinimizable', 'isFullscreen', 'isMaximized', 'isMinimized', 'isAlwaysOnTop'];
        const out = {};
        for (const n of names) out[n] = await W[n]();
        out.title = await W.title();
        out.scale = await W.scaleFactor();
        out.outer = await W.outerSize();
        out.windows = (await window.__BRIDGE__.window.getAllWindows()).map((w) => w.label);
        const view = window.__BRIDGE__.webview.getCurrentWebview();
        out.webviews = (await window.__BRIDGE__.webview.getAllWebviews()).map((w) => [w.label, w.window.label]);
        out.viewSize = await view.size();
        out.viewPosition = await view.position();
        out.devtools = await window.__BRIDGE_INTERNALS__.invoke('plugin:webview|internal_toggle_devtools');
        return out;""")
    assert state == {
        "isVisible": True, "isDecorated": True, "isResizable": True, "isClosable": True, "isEnabled": True,
        "isMaximizable": True, "isMinimizable": True, "isFullscreen": False, "isMaximized": False,
        "isMinimized": False, "isAlwaysOnTop": False,
        "title": "Talvero - Belgian Invoicing", "scale": 1,
        # No window manager: no frame around the window.
        "outer": {"type": "Physical", "width": 1100, "height": 760},
        "windows": ["main"],
        "webviews": [["main", "main"]],
        "viewSize": {"type": "Physical", "width": 1100, "height": 760},
        "viewPosition": {"type": "Physical", "x": 0, "y": 0},
        "devtools": None,
    }


@pytest.mark.x11_only
def test_monitors_cursor_and_title(app, platform, x11):
    xid = app.window
    width, height = x11.screen_size()
    screen = {"position": {"type": "Physical", "x": 0, "y": 0},
              "size": {"type": "Physical", "width": width, "height": height}}
    monitors = js(platform, """
        const ns = window.__BRIDGE__.window;
        return [await ns.availableMonitors(), await ns.primaryMonitor(), await ns.currentMonitor(),
                await ns.monitorFromPoint(10, 10), await ns.monitorFromPoint(-5, 10),
                await settle(W.monitorFromPoint('x', 1))];""")
    available, primary, current, at_point, off_screen, bad = monitors
    assert len(available) == 1
    assert {k: available[0][k] for k in ("position", "size")} == screen
    assert available[0]["scaleFactor"] == 1
    assert available[0]["workArea"] == screen  # no panels on the test display
    assert primary == current == at_point == available[0]
    assert off_screen is None
    assert bad == {"error": "invalid args `x` for command `monitor_from_point`: expected a number, got a string"}

    x11.xdotool("mousemove", "123", "45")
    assert wait_for(lambda: js(platform, "return await W.cursorPosition();"),
                    {"type": "Physical", "x": 123, "y": 45}) == {"type": "Physical", "x": 123, "y": 45}

    title = "Factuur 2026/0042 – Müller & Fils"
    assert js(platform, f"return await W.setTitle({title!r});") is None
    assert wait_for(lambda: xprop(x11, xid, "_NET_WM_NAME"),
                    f'_NET_WM_NAME(UTF8_STRING) = "{title}"\n') == f'_NET_WM_NAME(UTF8_STRING) = "{title}"\n'
    assert js(platform, "return await W.title();") == title
    assert js(platform, "return await settle(new window.__BRIDGE__.window.Window('side').title());") == \
        {"error": "window side not found"}


@pytest.mark.x11_only
def test_states_as_the_window_manager_reports_them(window_manager, app, platform, x11):
    xid = app.window

    def net_state():
        return set(re.findall(r"_NET_WM_STATE_\w+", xprop(x11, xid, "_NET_WM_STATE")))

    maximized = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
    read = "return [await W.isMaximized(), await W.isMinimized()];"
    assert js(platform, read) == [False, False]

    js(platform, "return await W.maximize();")
    assert wait_for(lambda: maximized <= net_state(), True)
    assert wait_for(lambda: js(platform, read), [True, False]) == [True, False]
    # The size the page reads is the one the window manager gave the window.
    size = lambda: [js(platform, "const s = await W.innerSize(); return [s.width, s.height];"),
                    [x11.info(xid)["width"], x11.info(xid)["height"]]]
    assert wait_for(lambda: (lambda a, b: a == b)(*size()), True)
    assert size()[0][0] > 1400

    js(platform, "return await W.toggleMaximize();")
    assert wait_for(lambda: bool(maximized & net_state()), False) is False
    assert wait_for(lambda: js(platform, read), [False, False]) == [False, False]

    js(platform, "return await window.__BRIDGE_INTERNALS__.invoke('plugin:window|internal_toggle_maximize');")
    assert wait_for(lambda: maximized <= net_state(), True)
    assert wait_for(lambda: js(platform, read), [True, False]) == [True, False]

    js(platform, "return await W.minimize();")
    assert wait_for(lambda: "_NET_WM_STATE_HIDDEN" in net_state(), True)
    assert wait_for(lambda: js(platform, "return await W.isMinimized();"), True) is True


def test_close_is_a_close_request(app, platform):
    platform.start_js(SETTLE + "return await W.close();")
    assert app.wait(20) == 0  # nothing holds the window: it closes and the program ends


XSETTINGS = 'Net/ThemeName "{theme}"\n'


@pytest.mark.x11_only  # xsettingsd serves X11 clients
def test_theme_follows_the_gtk_theme_setting(launch, platform, display, tmp_path):
    config = tmp_path / "xsettingsd.conf"
    config.write_text(XSETTINGS.format(theme="Adwaita"))
    daemon = subprocess.Popen(["xsettingsd", "-c", str(config)], env={"DISPLAY": display},
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        launch()
        platform.wait_for_page(1)
        assert js(platform, "return await W.theme();") == "light"
        config.write_text(XSETTINGS.format(theme="Adwaita-dark"))
        daemon.send_signal(signal.SIGHUP)  # xsettingsd reloads its file and tells the programs
        assert wait_for(lambda: js(platform, "return await W.theme();"), "dark") == "dark"
    finally:
        daemon.terminate()
        daemon.wait(10)


def test_theme_follows_the_dark_theme_preference(launch, platform, env):
    gtk = os.path.join(env.home, ".config", "gtk-3.0")
    os.makedirs(gtk)
    with open(os.path.join(gtk, "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-application-prefer-dark-theme=1\n")
    launch()
    platform.wait_for_page(1)
    assert js(platform, "return await W.theme();") == "dark"


def test_path_functions_and_folders(launch, platform, env):
    config = os.path.join(env.home, ".config")
    os.makedirs(config)
    with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\nXDG_MUSIC_DIR="/srv/muziek"\n')
    launch()
    platform.wait_for_page(1)
    result = js(platform, """
        const p = window.__BRIDGE__.path;
        return {
          home: await p.homeDir(), appData: await p.appDataDir(), appLog: await p.appLogDir(),
          download: await p.downloadDir(), audio: await p.audioDir(),
          video: await settle(p.videoDir()), runtime: await p.runtimeDir(),
          dir: await p.resolveDirectory(p.BaseDirectory.AppConfig, 'a/../b.json'),
          join: await p.join('a', '', '/b/', '../c'), normalize: await p.normalize('/x/./y/..'),
          resolve: await p.resolve('/x', 'y', '..', 'z'), dirname: await p.dirname('/a/b/'),
          basename: await p.basename('/a/facture.pdf', '.pdf'), extname: await p.extname('f.tar.gz'),
          isAbsolute: await p.isAbsolute('a'), sep: p.sep(), delimiter: p.delimiter(),
          badJoin: await settle(window.__BRIDGE_INTERNALS__.invoke('plugin:path|join', {paths: 'a'})),
        };""")
    home = env.home
    assert result == {
        "home": home,
        "appData": home + "/.local/share/com.talvero.desktop",
        "appLog": home + "/.local/share/com.talvero.desktop/logs",
        "download": home + "/Téléchargements",
        "audio": "/srv/muziek",
        "video": {"error": "this desktop defines no video folder"},
        "runtime": env.runtime_dir,
        "dir": home + "/.config/com.talvero.desktop/b.json",
        "join": "a/c", "normalize": "/x", "resolve": "/x/z", "dirname": "/a",
        "basename": "facture", "extname": ".gz", "isAbsolute": False, "sep": "/", "delimiter": ":",
        "badJoin": {"error": "invalid args `paths` for command `join`: expected an array, got a string"},
    }


def test_app_listeners_and_core_permission_calls(app, platform):
    result = js(platform, """
        const core = window.__BRIDGE__.core;
        const listener = await core.addPluginListener('app', 'resumed', () => {});
        const removed = await listener.unregister();
        const refused = await settle(core.checkPermissions('window'));
        const refused2 = await settle(core.requestPermissions('window'));
        const closed = await settle(new core.Resource(123456).close());
        return [listener.plugin, listener.event, typeof listener.channelId, removed, refused, refused2, closed];""")
    assert result == ["app", "resumed", "number", None,
                      {"error": "Command plugin:window|check_permissions not allowed by ACL"},
                      {"error": "Command plugin:window|request_permissions not allowed by ACL"},
                      {"error": "resource 123456 not found"}]


def test_mocks_work_inside_a_page(app, platform):
    result = js(platform, """
        const B = window.__BRIDGE__;
        const calls = [];
        B.mocks.mockIPC((cmd, args) => {
          calls.push([cmd, args]);
          if (cmd === 'plugin:window|inner_size') return {width: 300, height: 200};
          throw 'mocked failure';
        });
        B.mocks.mockWindows('first', 'second');
        const win = B.window.getCurrentWindow();
        const size = await win.innerSize();
        const failure = await settle(win.title());
        const all = (await B.window.getAllWindows()).map((w) => w.label);
        const views = (await B.webviewWindow.getAllWebviewWindows()).map((w) => w.label);
        const logical = size.toLogical(2);
        B.mocks.clearMocks();
        const real = await B.window.getCurrentWindow().title();
        return {label: win.label, size, logical, failure, all, views, calls, real,
                writable: Object.getOwnPropertyDescriptor(window.__BRIDGE_INTERNALS__, 'invoke').writable};""")
    assert result == {
        "label": "first",
        "size": {"type": "Physical", "width": 300, "height": 200},
        "logical": {"type": "Logical", "width": 150, "height": 100},
        "failure": {"error": "mocked failure"},
        "all": ["first", "second"],
        "views": ["first", "second"],
        "calls": [["plugin:window|inner_size", {"label": "first"}], ["plugin:window|title", {"label": "first"}]],
        "real": "Talvero - Belgian Invoicing",
        "writable": False,
    }


@pytest.fixture
def far_origin(origin):
    """Another loopback origin, well away from the ports of parallel test runs."""
    server = PlatformServer(int(origin.rsplit(":", 1)[1]) + 100)
    yield server
    server.close()


def test_another_origin_is_refused_every_family_command(app, platform, far_origin):
    far_origin.page("/elsewhere")
    platform.start_js(f"location.href = '{far_origin.origin}/elsewhere';")
    far_origin.wait_for_page(1)
    commands = [
        "window|get_all_windows", "window|scale_factor", "window|inner_position", "window|outer_position",
        "window|inner_size", "window|outer_size", "window|is_fullscreen", "window|is_minimized",
        "window|is_maximized", "window|is_focused", "window|is_decorated", "window|is_resizable",
        "window|is_maximizable", "window|is_minimizable", "window|is_closable", "window|is_visible",
        "window|is_enabled", "window|title", "window|current_monitor", "window|primary_monitor",
        "window|monitor_from_point", "window|available_monitors", "window|cursor_position", "window|theme",
        "window|is_always_on_top", "window|internal_toggle_maximize", "window|close", "window|maximize",
        "window|minimize", "window|set_title", "webview|get_all_webviews", "webview|webview_position",
        "webview|webview_size", "webview|internal_toggle_devtools", "app|name", "app|version",
        "app|identifier", "app|bridge_version", "app|bundle_type", "app|register_listener",
        "app|remove_listener", "path|resolve_directory", "path|join", "path|normalize", "path|resolve",
        "path|dirname", "path|basename", "path|extname", "path|is_absolute", "resources|close",
    ]
    answers = far_origin.run_js(f"""
        const out = {{}};
        for (const c of {commands!r}) {{
          out[c] = await window.__BRIDGE_INTERNALS__.invoke('plugin:' + c, {{}}).then(() => 'ok', (e) => e);
        }}
        return out;""")
    assert answers == {c: f"Command plugin:{c} not allowed by ACL" for c in commands}


@pytest.mark.x11_only  # a real pointer press through xdotool
def test_a_press_on_a_drag_area_is_the_areas_and_asks_the_host_nothing(app, platform, x11):
    """A single left press on a drag area stops there (the page's later mousedown
    listeners do not see it) and sends no command: moving the window is not granted to
    pages, so no refused call logs an error. A press elsewhere reaches the page."""
    platform.run_js("""
        const area = document.createElement('div');
        area.setAttribute('data-bridge-drag-region', '');
        area.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:100px';
        document.body.appendChild(area);
        window.errors = [];
        console.error = (e) => window.errors.push(String(e));
        window.presses = [];
        window.addEventListener('mousedown', (e) => window.presses.push(e.clientY));
        return true;""")
    x11.click(app.window, 50, 50)
    x11.click(app.window, 50, 300)
    assert wait_for(lambda: platform.run_js("return window.presses;"), [300]) == [300]
    time.sleep(0.5)
    assert platform.run_js("return [window.presses, window.errors];") == [[300], []]
