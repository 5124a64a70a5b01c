"""Page calls through the bridge, by the scheme and by the message handler."""
import os
import re

import pytest


IDENTITY = """
const app = window.__BRIDGE__.app;
return [await app.getName(), await app.getVersion(), await app.getIdentifier(), await app.getBundleType(),
        await app.getBridgeVersion()];
"""

# Records console warnings and CSP violations from here on.
WATCH = """
window.warnings = [];
const warn = console.warn;
console.warn = (...args) => { window.warnings.push(args.join(' ')); warn.apply(console, args); };
window.violations = [];
document.addEventListener('securitypolicyviolation', (e) => window.violations.push(e.blockedURI));
return true;
"""

SETTLE = """
const call = (cmd, args) => window.__BRIDGE_INTERNALS__.invoke(cmd, args)
  .then((v) => ({ok: v}), (e) => ({error: e}));
"""


def settle(platform, cmd, args="{}"):
    return platform.run_js(SETTLE + f"return await call({cmd!r}, {args});")


def test_identity_commands_over_the_scheme(app, platform):
    platform.run_js(WATCH)
    name, version, identifier, bundle_type, bridge_version = platform.run_js(IDENTITY)
    assert (name, version, identifier, bundle_type) == ("Talvero", "1.0.0", "com.talvero.desktop", None)
    assert re.fullmatch(r"\d+\.\d+\.\d+", bridge_version)
    assert platform.run_js("return window.warnings") == []  # no fallback to the message handler


def test_grant_and_routing_errors_from_the_platform(app, platform, env):
    cases = {
        "plugin:app|name": {"ok": "Talvero"},
        "plugin:app|app_show": {"error": "Command plugin:app|app_show not allowed by ACL"},
        "plugin:window|show": {"error": "Command plugin:window|show not allowed by ACL"},
        "plugin:shell|execute": {"error": "Command plugin:shell|execute not allowed by ACL"},
        "plugin:nosuch|thing": {"error": "Command plugin:nosuch|thing not allowed by ACL"},
        "plugin:App|name": {"error": "Command plugin:App|name not allowed by ACL"},
        "Open_downloads_folder": {"error": "Command Open_downloads_folder not found"},
        "open_downloads_folder ": {"error": "Command open_downloads_folder  not found"},
        "plugin:__BRIDGE_CHANNEL__|fetch": {"error": "missing channel id header"},
    }
    for cmd, expected in cases.items():
        assert settle(platform, cmd) == expected, cmd
    assert env.opener_calls("xdg-open") == []


def test_caller_headers_by_the_scheme(app, platform):
    platform.run_js(WATCH)
    result = platform.run_js("""
        const invoke = window.__BRIDGE_INTERNALS__.invoke;
        const call = (headers) => invoke('plugin:__BRIDGE_CHANNEL__|fetch', {}, { headers })
          .then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
        return [
          await call({ 'Bridge-Channel-Id': '7' }),
          await call(new Headers({ 'Bridge-Channel-Id': 'x' })),
          await call([['Bridge-Channel-Id', '8']]),
          await call({ 'Bad Name': '1' }),
          await invoke('plugin:app|name'),
        ];""")
    assert result[:3] == [{"error": "data not found"}, {"error": "missing channel id header"},
                          {"error": "data not found"}]
    assert result[3]["error"].startswith("TypeError")  # the caller's mistake rejects that call only
    assert result[4] == "Talvero"
    assert platform.run_js("return window.warnings") == []  # the scheme stays in use


def test_open_downloads_folder_starts_xdg_open(app, platform, env):
    assert settle(platform, "open_downloads_folder", "{ignored: [1, 2]}") == {"ok": None}
    env.wait_opener_calls("xdg-open", [[env.home + "/Downloads"]])
    assert os.path.isdir(env.home + "/Downloads")  # made for the file manager to find


def test_open_downloads_folder_opens_the_desktops_download_folder(launch, platform, env):
    """Where the desktop names its own download folder (a French one here), that is the
    folder downloads land in and the one that opens, made when missing."""
    os.makedirs(os.path.join(env.home, ".config"))
    with open(os.path.join(env.home, ".config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n')
    launch()
    platform.wait_for_page(1)
    folder = os.path.join(env.home, "Téléchargements")
    assert settle(platform, "open_downloads_folder") == {"ok": None}
    env.wait_opener_calls("xdg-open", [[folder]])
    assert os.path.isdir(folder)
    assert not os.path.exists(os.path.join(env.home, "Downloads"))


def test_blocked_scheme_falls_back_to_the_message_handler(launch, platform):
    # Watched from the page's own first script: the first call of the page (the
    # notification script's permission query at document start) happens before it.
    watch = WATCH.replace("return true;", "")
    platform.page("/login", headers={"Content-Security-Policy": "connect-src 'self'"},
                  head=f"<script>{watch}</script>")
    launch()
    platform.wait_for_page(1)
    assert platform.run_js(IDENTITY)[:4] == ["Talvero", "1.0.0", "com.talvero.desktop", None]
    assert settle(platform, "plugin:window|show") == {"error": "Command plugin:window|show not allowed by ACL"}
    # Only the first call tried the scheme; every later one went straight to the handler.
    violations = platform.run_js("return window.violations")
    assert len([v for v in violations if v.startswith("ipc")]) == 1
    assert len(platform.run_js("return window.warnings")) == 1


def test_another_origin_is_refused_but_may_open_downloads(app, platform, other_origin, env):
    other_origin.page("/elsewhere")
    platform.start_js(f"location.href = '{other_origin.origin}/elsewhere';")
    other_origin.wait_for_page(1)
    for cmd in ("plugin:app|name", "plugin:app|version", "plugin:window|close", "plugin:notification|notify"):
        assert settle(other_origin, cmd) == {"error": f"Command {cmd} not allowed by ACL"}
    assert settle(other_origin, "open_downloads_folder") == {"ok": None}
    env.wait_opener_calls("xdg-open", [[env.home + "/Downloads"]])


def test_wrong_invoke_key_never_settles(app, platform):
    wrong_key = "0123456789abcdefghij"
    result = platform.run_js(f"""
        const internals = window.__BRIDGE_INTERNALS__;
        let settled = 'pending';
        const ok = internals.transformCallback(() => {{ settled = 'ok'; }}, true);
        const err = internals.transformCallback(() => {{ settled = 'error'; }}, true);
        window.ipc.postMessage(JSON.stringify({{cmd: 'plugin:app|name', callback: ok, error: err, payload: {{}},
                                               options: {{}}, __BRIDGE_INVOKE_KEY__: '{wrong_key}'}}));
        const fetched = fetch('ipc://localhost/plugin%3Aapp%7Cname', {{method: 'POST', body: '{{}}',
            headers: {{'Content-Type': 'application/json', 'Bridge-Callback': String(ok),
                      'Bridge-Error': String(err), 'Bridge-Invoke-Key': '{wrong_key}'}}}})
          .then(() => 'answered', () => 'failed');
        const late = await Promise.race([fetched, new Promise((r) => setTimeout(() => r('pending'), 1500))]);
        return [settled, late];""")
    assert result == ["pending", "pending"]
    lines = [l for l in app.stderr().splitlines() if "invoke key" in l]
    assert len(lines) == 2  # one line for each dropped call
    for line in lines:
        assert wrong_key not in line
        assert not re.search(r"[0-9A-Za-z.\-:+=^!/*?&<>()\[\]{}@%$#]{20}", line.replace("plugin:app|name", ""))
