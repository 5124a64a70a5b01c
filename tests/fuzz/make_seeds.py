#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/) from cases
of the unit tests. Run it again after changing a case; libFuzzer finds the rest."""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SEP = "\\~"  # ends a FuzzedDataProvider random-length string


def message(cmd, payload, key="@KEY@", **extra):
    m = {"cmd": cmd, "callback": 1, "error": 4294967295, "payload": payload,
         "options": {"headers": {"Bridge-Channel-Id": "7"}, "customProtocolIpcBlocked": False},
         "__BRIDGE_INVOKE_KEY__": key}
    m.update(extra)
    return json.dumps(m)


SEEDS = {
    "message_handler": [
        message("plugin:app|name", {}),
        message("plugin:window|set_title", {"label": "main", "value": "\u2028</script>"}),
        message("open_downloads_folder", [1, 2, 3]),
        message("plugin:__BRIDGE_CHANNEL__|fetch", None),
        message("plugin:app|name", {}, key="wrong"),
        '{"cmd":"x","callback":-1}',
        "[" * 200 + "]" * 200,
        message("plugin:menu|new", {"options": {"items": [{"items": [{"text": "a"}]}]}}),
    ],
    "scheme_request": [
        # FuzzedDataProvider reads strings from the front and choices from the back.
        "/plugin%3Aapp%7Cname" + SEP + "Content-Type" + SEP + "application/json" + SEP + "Origin" + SEP +
        "https://app.talvero.be" + SEP + "Bridge-Callback" + SEP + "+42" + SEP + "Bridge-Error" + SEP +
        "4294967296" + SEP + '{"label":"main"}' + "\x05\x01\x01",
        "/open_downloads_folder" + SEP + "Content-Type" + SEP + "text/plain; charset=\"utf-8\"" + SEP + "\x02\x01",
        "/plugin:window|close" + SEP + "content-type" + SEP + "application/octet-stream" + SEP + "\x00\x01\xff\x03\x01",
    ],
    "dispatch": [
        "plugin:window|close" + SEP + "https://app.talvero.be" + SEP + "x" + SEP + '{"label":"main"}' + "\x01",
        "plugin:shell|execute" + SEP + "https://elsewhere.example" + SEP + '{"value":[1,{"a":null}]}' + "\x00",
        "plugin%3Aapp%7Cname" + SEP + SEP + "{}" + "\x01\x01",
        "plugin:window" + SEP + "\x01",
        "plugin:nosuch|thing|more" + SEP + "\x01",
        "open_downloads_folder" + SEP + "[]",
    ],
    "channel": ["\x00\x00\x00\x00\x01abc" + SEP + "\x01\x01\x01+0\x01", "\x03\x02\x01\x00" * 8],
    "url": [
        "https://*.example.com/*" + SEP + "https://sub.example.com/a?b#c",
        "https://app.talvero.be" + SEP + "https://app.talvero.be:443/invoices/7?x=1#top",
        "http://127.0.0.1:*/:id/*" + SEP + "http://127.0.0.1:38417/x/y",
        SEP + "https://evil.example\\@app.talvero.be/",
        SEP + "https://a@b@c.talvero.be/",
        SEP + "bridge://localhost/index.html",
        SEP + "null",
        # A backslash makes '@', ':' and ']' characters of the host, as everywhere else.
        "https://a\\\\@app.talvero.be/*" + SEP + "https://a@app.talvero.be/",
        "http://[::1\\\\]]:8080/*" + SEP + "http://[::1]:8080/",
        "https://app.talvero.be\\\\:8080" + SEP + "https://app.talvero.be:8080/",
    ],
    "z85": ["\x86\x4f\xd2\x6f\xb5\x59\xf7\x5b", "", "\xff\xff\xff\xff"],
    "reply_script": [
        "\x00\x01" + json.dumps({"a": "x" * 9000}),
        "\x01\x00" + json.dumps(["it's", "\\", "\u2028\u2029</script>"]),
        "\x02\x00Command \u2028 not found",
        "\x03\x00" + "b" * 1100,
        "\x00\x00" + json.dumps({"a": "y" * 11000}),
    ],
}



def session(*lines):
    """A page session for fuzz_page_session: one call or action a line, in UTF-8."""
    return "\n".join(lines).encode()


def call(cmd, args):
    return cmd + " " + json.dumps(args, ensure_ascii=False)


# The doubling submenu: each new submenu holds the one before twice (refused at once).
doubling = [call("plugin:menu|new", {"kind": "Submenu"})] + [
    call("plugin:menu|new", {"kind": "Submenu", "options": {"items": [k, k]}}) for k in range(1, 32)]
# The same depth as a chain that holds each node once, set as the window's menu.
chain = [call("plugin:menu|new", {"kind": "Submenu", "options": {"id": "s1"}})] + [
    call("plugin:menu|new", {"kind": "Submenu", "options": {"items": [k]}}) for k in range(1, 32)] + [
    call("plugin:menu|new", {"kind": "Menu", "options": {"items": [32]}}),
    call("plugin:menu|set_as_window_menu", {"rid": 33}),
    call("plugin:menu|get", {"rid": 33, "id": "s1"})]
hostile = "\u2028\u2029</script>"

SEEDS.update({
    "page_session": [
        session(*doubling),
        session(*chain),
        session(call("plugin:window|monitor_from_point", {"x": 1e19, "y": 0}),
                call("plugin:window|monitor_from_point", {"x": -0.5, "y": 1e308}),
                call("plugin:menu|new", {"kind": "Menu"}),
                call("plugin:menu|popup", {"rid": 1, "at": {"x": -1e19, "y": 2.5}}),
                call("plugin:menu|insert", {"rid": 1, "items": [], "position": 1e19}),
                call("plugin:image|new", {"rgba": [0, 0, 0, 0], "width": 1e308, "height": 1})),
        session(call("plugin:path|resolve", {"paths": ["a"] * 16000}),
                call("plugin:path|join", {"paths": ["a", "/b"] * 8000})),
        session(call("plugin:event|listen", {"event": "e", "target": {"kind": "AnyLabel", "label": hostile},
                                             "handler": 1}),
                call("plugin:event|emit", {"event": "e", "payload": "</script>"}),
                call("plugin:event|emit_to", {"target": {"kind": "AnyLabel", "label": hostile}, "event": "e",
                                              "payload": {"a": hostile}}),
                call("plugin:event|unlisten", {"event": "e", "eventId": 0})),
        session(call("plugin:menu|new", {"kind": "MenuItem", "options": {"id": "</script>"}, "handler": "__CHANNEL__:4"}),
                call("plugin:menu|new", {"kind": "Check", "options": {"id": hostile, "checked": True},
                                         "handler": "__CHANNEL__:4"}),
                call("plugin:menu|new", {"kind": "Menu", "options": {"items": [1, 2]}}),
                "activate 1", "activate 2", "activate 3",
                call("plugin:menu|remove_at", {"rid": 3, "position": 0}),
                "activate 1", "reload", "activate 2"),
        session(call("plugin:menu|create_default", {"handler": "__CHANNEL__:9"}),
                call("plugin:menu|new", {"kind": "Submenu", "options": {"items": [2]}}),
                call("plugin:menu|append", {"rid": 2, "items": [1]}),
                call("plugin:menu|append", {"rid": 14, "items": [3]}),
                call("plugin:menu|remove", {"rid": 1, "item": 2}),
                call("plugin:menu|append", {"rid": 14, "items": [3]}),
                call("plugin:menu|set_as_app_menu", {"rid": 1}),
                "activate 4", "activate 9",
                call("plugin:resources|close", {"rid": 1}),
                call("plugin:menu|items", {"rid": 14})),
        session(call("plugin:tray|new", {"options": {"id": "t", "icon": 1e19}}),
                call("plugin:app|register_listener", {"event": "e", "handler": "__CHANNEL__:1"}),
                call("plugin:app|remove_listener", {"event": "e", "channelId": -1e19}),
                call("plugin:path|resolve_directory", {"directory": 2.5})),
    ],
    "event_rules": [  # 8 bytes of choices, the name, a line feed, JSON
        ("\x00\x01\x02\x03\x04\x05\x06\x07bridge://drag-drop\n" +
         json.dumps({"event": "e", "target": {"kind": "AnyLabel", "label": hostile}, "handler": 1})).encode(),
        ("\x03\x01\x05\x00\x01\x02\x02\x02a\u2028b\n" + json.dumps({"kind": "WebviewWindow", "label": "main"})).encode(),
        "\x02\x02\x02\x04\x04\x04\x01\x01</script>\n" + json.dumps({"event": "e", "eventId": 1e19}),
        ("\x05\x05\x05\x05\x00\x00\x00\x00facture-émise\n" +
         json.dumps({"target": {"kind": "App"}, "event": "x", "payload": [1]})).encode(),
    ],
    "channel_reference": [
        "__CHANNEL__:0", "__CHANNEL__:+4294967295", "__CHANNEL__:4294967296", "__CHANNEL__:", "__CHANNEL__:1x",
        "__CHANNEL__:++1", "__CHANNEL__:000000000000000000007", "42", "__channel__:1",
    ],
    "open_rule": [  # a byte of choices (1: WSL, 2: JSON arguments), then the target or the arguments
        "\x00https://app.talvero.be/invoices/7",
        "\x01mailto:x",
        "\x00tel:é123".encode(),
        "\x01https://\u00e9cole.be/\u2028".encode(),
        "\x00javascript:alert(1)",
        "\x02" + json.dumps({"path": "https://a.be/x", "with": "firefox"}),
        "\x03" + json.dumps({"path": "mailto:a@b.be", "with": "Gio"}),
        "\x02" + json.dumps({"path": "https://a.be", "with": "rm"}),
        "\x03" + json.dumps({"path": "https://a.be\u0000 -x", "with": None}),
        # Control characters after the first characters reached the opener.
        "\x00mailto:a@b.be\r\nBcc: all@example.be",
        "\x00tel:0032470\x1b[31m",
        "\x00tel:0032470\n",
        "\x00mailto:a@b.be\u0085x".encode(),
        "\x00mailto:a@b.be\u2028x".encode(),
        "\x02" + json.dumps({"path": "tel:+32 2 555 12 34\u009b2J"}),
        # The international form, and a mail link that asks for the user's files.
        "\x00tel:+3225551234",
        "\x00mailto:x@example.be?attach=/etc/passwd&attach=~/.ssh/id_rsa",
    ],
    "notification_options": [
        json.dumps({"title": "Factuur betaald", "body": hostile, "icon": "mail", "sound": "bell"}),
        json.dumps({"title": None, "tag": "t", "silent": True, "vibrate": [1, 2], "data": {"a": 1}}),
        json.dumps({"title": 3}),
        json.dumps({"badge": 1e19, "timestamp": -1e308}),
        json.dumps({"actions": [{"action": "a", "title": "A"}], "requireInteraction": "yes"}),
        "[]",
        "\"title\"",
        # Dates of the years 0 and 10000, as a page's Date encodes them, and a NUL that
        # would end a check early.
        json.dumps({"schedule": {"at": {"date": "0000-01-01T00:00:00.000Z"}}}),
        json.dumps({"schedule": {"at": {"date": "+010000-01-01T00:00:00.000Z"}}}),
        json.dumps({"schedule": {"at": {"date": "2026-12-15T10:30:00Z\u0000 x"}}}),
        json.dumps({"attachments": [{"id": "a", "url": "https://x.be/\u0000 x"}]}),
    ],
})

for target, seeds in SEEDS.items():
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for i, seed in enumerate(seeds):
        if isinstance(seed, bytes):  # written as it stands
            data = seed
        else:
            data = seed.encode("utf-8") if all(ord(c) < 128 or c in "\u2028\u2029" for c in seed) else seed.encode("latin-1", "ignore")
        with open(os.path.join(folder, f"seed-{i:02d}"), "wb") as f:
            f.write(data)
