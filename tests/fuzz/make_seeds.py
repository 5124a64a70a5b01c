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

for target, seeds in SEEDS.items():
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for i, seed in enumerate(seeds):
        data = seed.encode("utf-8") if all(ord(c) < 128 or c in "\u2028\u2029" for c in seed) else seed.encode("latin-1", "ignore")
        with open(os.path.join(folder, f"seed-{i:02d}"), "wb") as f:
            f.write(data)
