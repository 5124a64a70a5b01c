"""Files dragged from another program onto the window, by a real XDND drag (drag_source.py
and xdotool): the page's own drop zone gets them as a browser gives them, reads them and
uploads them, and the host reports the drag with the files' paths."""
import base64
import os
import queue
import subprocess
import threading
import time

from test_events import heard, listen, wait_heard

DRAG_EVENTS = ("bridge://drag-enter", "bridge://drag-over", "bridge://drag-drop", "bridge://drag-leave")

# A drop zone over the whole page, as an upload page has one: it reads every dropped
# file (FileReader for the first, Blob.arrayBuffer for the rest) and posts them all with
# FormData to /upload.
DROP_ZONE = """
<div id="zone" style="position: fixed; inset: 0">drop invoices here</div>
<script>
window.pageDrops = [];
window.pageDragOvers = 0;
const zone = document.getElementById('zone');
const bytesOf = (file, i) => i === 0
  ? new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(file);
    })
  : file.arrayBuffer();
const base64 = (buffer) => btoa(String.fromCharCode(...new Uint8Array(buffer)));
zone.addEventListener('dragover', (e) => { e.preventDefault(); window.pageDragOvers += 1; });
zone.addEventListener('drop', async (e) => {
  e.preventDefault();
  const files = [...e.dataTransfer.files];
  const drop = {files: [], text: e.dataTransfer.getData('text/plain')};
  try {
    const form = new FormData();
    for (const [i, file] of files.entries()) {
      drop.files.push({name: file.name, size: file.size, bytes: base64(await bytesOf(file, i))});
      form.append('invoice', file);
    }
    if (files.length) drop.upload = (await fetch('/upload', {method: 'POST', body: form})).status;
  } catch (error) {
    drop.error = String(error);
  }
  window.pageDrops.push(drop);
});
</script>"""

# A page that takes no drop at all.
NO_ZONE = "<p>nothing to drop on</p><script>window.pageDrops = [];</script>"

# A form's file field over the whole page.
FILE_INPUT = '<input id="field" type="file" multiple style="position: fixed; inset: 0; width: 100%; height: 100%">'


def drag_onto_window(x11, window, source_args):
    """Drags from the drag source window into the middle of `window` and drops."""
    source = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "drag_source.py"),
                               *source_args], env=x11.env, stdout=subprocess.PIPE, text=True)

    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line.strip()) for line in source.stdout], daemon=True).start()

    def said(word, seconds=20):
        """Whether the drag source printed `word` as its next line within `seconds`."""
        try:
            return lines.get(timeout=seconds) == word
        except queue.Empty:
            return False

    try:
        assert said("ready"), "the drag source did not come up"
        info = x11.info(window)
        target_x, target_y = info["x"] + info["width"] // 2, info["y"] + info["height"] // 2
        x11.xdotool("mousemove", "--sync", "80", "60", "mousedown", "1")
        for step in range(1, 21):
            x = 80 + (target_x - 80) * step // 20
            y = 60 + (target_y - 60) * step // 20
            x11.xdotool("mousemove", "--sync", str(x), str(y))
            time.sleep(0.05)
        # Each move goes somewhere else: xdotool's --sync waits about 15 s for a pointer
        # that is already where it is sent. The last one ends on the target.
        for wiggle in range(10):
            x11.xdotool("mousemove", "--sync", str(target_x + (wiggle + 1) % 2), str(target_y))
            time.sleep(0.1)
        x11.xdotool("mouseup", "1")
        assert said("drag-end"), "the drag did not end"
    finally:
        source.terminate()
        source.wait(10)


def invoices(folder):
    """Two files to drop: one of binary bytes with a space in its name, one with a
    name outside ASCII."""
    files = {folder / "factuur 1.pdf": b"%PDF-1.7\n\x00\x01\xfe\xff binary\n",
             folder / "ünïcode.xml": "<factuur>één</factuur>\n".encode()}
    for path, data in files.items():
        path.write_bytes(data)
    return files


def wait_page_drops(platform, count=1, timeout=20):
    deadline = time.monotonic() + timeout
    while len(drops := platform.run_js("return window.pageDrops")) < count:
        assert time.monotonic() < deadline, f"the page saw {drops!r}"
        time.sleep(0.1)
    return drops


def test_dropped_files_reach_the_page_which_reads_and_uploads_them(launch, platform, x11, tmp_path):
    platform.page("/login", DROP_ZONE)
    platform.routes["/upload"] = (200, {"Content-Type": "text/plain"}, "stored")
    app = launch()
    platform.wait_for_page(1)
    files = invoices(tmp_path)
    paths = [str(p) for p in files]
    for name in DRAG_EVENTS:
        listen(platform, name, {"kind": "AnyLabel", "label": "main"})
    drag_onto_window(x11, app.window, paths)

    (drop,) = wait_page_drops(platform)
    assert drop == {"files": [{"name": p.name, "size": len(data), "bytes": base64.b64encode(data).decode()}
                              for p, data in files.items()],
                    "text": "", "upload": 200}
    (upload,) = platform.requests_to("/upload")
    assert upload.headers["Content-Type"].startswith("multipart/form-data; boundary=")
    for path, data in files.items():
        assert f'name="invoice"; filename="{path.name}"'.encode() in upload.body
        assert data in upload.body

    # The host reports the same drag, with the paths.
    (host_drop,) = wait_heard(platform, "bridge://drag-drop")
    assert host_drop["payload"]["paths"] == paths
    info = x11.info(app.window)
    assert abs(host_drop["payload"]["position"]["x"] - info["width"] // 2) <= 1
    assert abs(host_drop["payload"]["position"]["y"] - info["height"] // 2) <= 1
    (enter,) = heard(platform, "bridge://drag-enter")
    assert enter["payload"]["paths"] == paths
    assert heard(platform, "bridge://drag-over")
    time.sleep(0.5)
    assert heard(platform, "bridge://drag-leave") == []  # a drop is no leave
    assert platform.run_js("return window.pageDragOvers") > 0


def test_files_dropped_where_the_page_takes_none_do_not_replace_it(launch, platform, x11, tmp_path):
    platform.page("/login", NO_ZONE)
    app = launch()
    platform.wait_for_page(1)
    listen(platform, "bridge://drag-drop", {"kind": "AnyLabel", "label": "main"})
    drag_onto_window(x11, app.window, [str(p) for p in invoices(tmp_path)])
    wait_heard(platform, "bridge://drag-drop")
    time.sleep(1)
    # The same document: not the file, nor a new page.
    assert platform.run_js("return [location.href, window.pageDrops]") == [platform.origin + "/login?desktop=1", []]
    assert platform.page_count() == 1


def test_files_dropped_on_a_file_field_fill_it(launch, platform, x11, tmp_path):
    platform.page("/login", FILE_INPUT)
    app = launch()
    platform.wait_for_page(1)
    files = invoices(tmp_path)
    drag_onto_window(x11, app.window, [str(p) for p in files])
    deadline = time.monotonic() + 20
    while not (names := platform.run_js("return [...document.getElementById('field').files].map((f) => f.name)")):
        assert time.monotonic() < deadline
        time.sleep(0.1)
    assert names == [p.name for p in files]


def test_a_drop_without_files_is_left_to_the_page(launch, platform, x11):
    platform.page("/login", DROP_ZONE)
    app = launch()
    platform.wait_for_page(1)
    listen(platform, "bridge://drag-drop", {"kind": "Any"})
    drag_onto_window(x11, app.window, ["--text", "hello"])
    assert wait_page_drops(platform) == [{"files": [], "text": "hello"}]
    assert heard(platform, "bridge://drag-drop") == []
