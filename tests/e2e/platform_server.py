"""A loopback stand-in for the invoicing platform.

Serves test pages, records every request, and lets a test run JavaScript inside the
real page of the real program: each page loads /__driver.js, which long-polls the
server for code, runs it and posts the result back.
"""
import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

DRIVER_JS = r"""
(function () {
  'use strict';
  const page = Math.random().toString(36).slice(2);
  async function loop() {
    for (;;) {
      let response, job;
      try {
        // The server answers within 5 s; a request that hangs longer was lost.
        response = await fetch('/__poll?page=' + page, { cache: 'no-store', signal: AbortSignal.timeout(7000) });
        if (response.status !== 200) continue;
        job = await response.json();
      } catch (e) {
        await new Promise((r) => setTimeout(r, 200));
        continue;
      }
      let result = null, error = null;
      try {
        result = await (0, eval)('(async () => {\n' + job.code + '\n})()');
      } catch (e) {
        error = String((e && e.stack) || e);
      }
      if (result === undefined) result = null;
      const message = JSON.stringify({ id: job.id, result, error });
      // A navigation that ends in "no content" may cancel requests in flight: retry.
      for (let tries = 0; tries < 20; tries++) {
        try {
          await fetch('/__result', { method: 'POST', body: message, signal: AbortSignal.timeout(3000) });
          break;
        } catch (e) {
          await new Promise((r) => setTimeout(r, 100));
        }
      }
    }
  }
  loop();
})();
"""

DEFAULT_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Talvero test page</title>
<script src="/__driver.js"></script></head>
<body><h1>Talvero test platform</h1>{body}</body></html>"""


# The driver's own routes answer documents of any origin: a document that the engine
# sandboxes has an opaque origin, and its driver's requests are cross-origin.
DRIVER_CORS = {"Access-Control-Allow-Origin": "*"}


class PageError(Exception):
    pass


class Request:
    def __init__(self, method, path, headers, body):
        self.method, self.path, self.headers, self.body = method, path, headers, body

    def __repr__(self):
        return f"Request({self.method} {self.path})"


class PlatformServer:
    """One HTTP server on 127.0.0.1:<port>. Routes map a path (without query) to a
    response: (status, headers dict, body bytes or str), or a callable of Request."""

    def __init__(self, port):
        self.routes = {}
        self.requests = []
        self._lock = threading.Lock()
        self._pages = {}          # page id -> list of jobs not yet handed out
        self._poll_generation = {}  # page id -> number of the latest poll
        self._inflight = {}       # page id -> job sent and not yet answered
        self._page_order = []     # page ids in order of first contact
        self._results = {}
        self._answered = set()    # ids of jobs whose result arrived
        self._result_ready = threading.Condition(self._lock)
        self._jobs_changed = threading.Condition(self._lock)
        self._next_job = 0
        platform = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                platform._handle(self, "GET")

            def do_POST(self):
                platform._handle(self, "POST")

        self.server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        self.origin = f"http://127.0.0.1:{port}"
        # A short poll: shutdown() waits for the serving loop to look, which by default
        # is half a second at the end of every test.
        self._thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.02},
                                        daemon=True)
        self._thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    # ---- routes ----------------------------------------------------------------
    def page(self, path, body="", headers=None, head=""):
        """Serves an HTML page with the driver at `path`."""
        html = DEFAULT_PAGE.replace("<title>", head + "<title>", 1).replace("{body}", body)
        self.routes[path] = (200, {"Content-Type": "text/html; charset=utf-8", **(headers or {})}, html)

    def _handle(self, handler, method):
        url = urlsplit(handler.path)
        length = int(handler.headers.get("Content-Length") or 0)
        body = handler.rfile.read(length) if length else b""
        if url.path == "/__driver.js":
            return self._send(handler, 200, {"Content-Type": "text/javascript"}, DRIVER_JS)
        if url.path == "/__poll":
            return self._poll(handler, parse_qs(url.query)["page"][0])
        if url.path == "/__result":
            message = json.loads(body)
            with self._lock:
                self._results[message["id"]] = message
                self._answered.add(message["id"])
                self._result_ready.notify_all()
            return self._send(handler, 204, DRIVER_CORS, b"")
        request = Request(method, handler.path, dict(handler.headers.items()), body)
        with self._lock:
            self.requests.append(request)
        route = self.routes.get(url.path)
        if route is None and url.path == "/login":
            self.page("/login")
            route = self.routes["/login"]
        if callable(route):
            route = route(request)
        if route is None:
            return self._send(handler, 404, {"Content-Type": "text/plain"}, "not found")
        self._send(handler, *route)

    def _send(self, handler, status, headers, body):
        if isinstance(body, str):
            body = body.encode()
        handler.send_response(status)
        for name, value in headers.items():
            for v in value if isinstance(value, list) else [value]:
                handler.send_header(name, v)
        handler.send_header("Content-Length", str(len(body)))
        handler.send_header("Cache-Control", "no-store")
        handler.end_headers()
        try:
            handler.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the page went away (navigation, exit)

    def _poll(self, handler, page):
        """Long poll of one page's driver. A newer poll of the same page supersedes an
        older one (whose request the page has given up, for example when a navigation
        cancelled it), so no job is ever handed to a connection nobody reads."""
        deadline = time.monotonic() + 5
        with self._lock:
            if page not in self._pages:
                self._pages[page] = []
                self._page_order.append(page)
            generation = self._poll_generation.get(page, 0) + 1
            self._poll_generation[page] = generation
            self._jobs_changed.notify_all()
            # The driver polls only after posting the result of the job it got, so a
            # poll while a job is unanswered means the job's delivery was lost.
            job = self._inflight.get(page)
            if job is not None and job["id"] in self._answered:
                job = None
            while job is None:
                jobs = self._pages[page]
                left = deadline - time.monotonic()
                if self._poll_generation[page] != generation or left <= 0:
                    break
                if jobs:
                    job = jobs.pop(0)
                else:
                    self._jobs_changed.wait(left)
            if job is not None:
                self._inflight[page] = job
        if job is None:
            return self._send(handler, 204, DRIVER_CORS, b"")
        self._send(handler, 200, {"Content-Type": "application/json", **DRIVER_CORS}, json.dumps(job))

    # ---- driving pages -----------------------------------------------------------
    def page_count(self):
        with self._lock:
            return len(self._page_order)

    def wait_for_page(self, count=1, timeout=30):
        """Waits until `count` pages have connected since the server started."""
        deadline = time.monotonic() + timeout
        while self.page_count() < count:
            if time.monotonic() > deadline:
                raise TimeoutError(f"no page number {count} connected within {timeout}s")
            time.sleep(0.05)

    def run_js(self, code, timeout=20, page=-1):
        """Runs `code` (the body of an async function) in a connected page (default:
        the latest) and returns its JSON result."""
        self.wait_for_page(1, timeout)
        return self.wait_result(self.start_js(code, page), timeout)

    def start_js(self, code, page=-1):
        with self._lock:
            job_id = self._next_job
            self._next_job += 1
            self._pages[self._page_order[page]].append({"id": job_id, "code": code})
            self._jobs_changed.notify_all()
        return job_id

    def wait_result(self, job_id, timeout=20):
        deadline = time.monotonic() + timeout
        with self._lock:
            while job_id not in self._results:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no result for script {job_id} within {timeout}s")
                self._result_ready.wait(left)
            message = self._results.pop(job_id)
        if message["error"] is not None:
            raise PageError(message["error"])
        return message["result"]

    def requests_to(self, path_prefix):
        with self._lock:
            return [r for r in self.requests if r.path.startswith(path_prefix)]

    def wait_request(self, path_prefix, count=1, timeout=20):
        deadline = time.monotonic() + timeout
        while len(self.requests_to(path_prefix)) < count:
            if time.monotonic() > deadline:
                raise TimeoutError(f"no request to {path_prefix} within {timeout}s")
            time.sleep(0.05)
        return self.requests_to(path_prefix)
