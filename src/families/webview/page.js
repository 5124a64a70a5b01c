// The `webview` and `webviewWindow` namespaces of the page API: a part of the page API's
// closure, joined in at build time after the window family's part (see
// src/bridge/page/api_core.js).
  // ---- webview -----------------------------------------------------------------

  function buildWebview(core, dpi, windowNs) {
    const invoke = core.invoke;

    // A web view of the application, by label, inside `window`.
    class Webview {
      constructor(window, label) {
        this.window = window;
        this.label = label;
      }

      static getCurrent() {
        return new Webview(windowNs.Window.getCurrent(), currentWebviewLabel());
      }

      static async getAll() {
        if (mockState.windows) {
          return mockState.windows.all.map((label) => new Webview(new windowNs.Window(label), label));
        }
        const all = await invoke('plugin:webview|get_all_webviews');
        return all.map((w) => new Webview(new windowNs.Window(w.windowLabel), w.label));
      }

      static async getByLabel(label) {
        return (await Webview.getAll()).find((w) => w.label === label) ?? null;
      }

      async position() {
        const p = await invoke('plugin:webview|webview_position', { label: this.label });
        return new dpi.PhysicalPosition(p.x, p.y);
      }

      async size() {
        const s = await invoke('plugin:webview|webview_size', { label: this.label });
        return new dpi.PhysicalSize(s.width, s.height);
      }
    }

    return {
      Webview,
      getCurrentWebview: () => Webview.getCurrent(),
      getAllWebviews: () => Webview.getAll(),
    };
  }
  namespace('webview', (built) => buildWebview(built.core, built.dpi, built.window));

  // ---- webviewWindow -------------------------------------------------------------

  // A window together with the web view of the same label: this program's windows
  // each hold one web view labelled like the window.
  function buildWebviewWindow(windowNs, webviewNs) {
    const Webview = webviewNs.Webview;

    class WebviewWindow extends windowNs.Window {
      constructor(label) {
        super(label);
      }

      static getCurrent() {
        return new WebviewWindow(currentWindowLabel());
      }

      static async getAll() {
        return (await windowNs.Window.getAll()).map((w) => new WebviewWindow(w.label));
      }

      static async getByLabel(label) {
        return (await windowNs.Window.getByLabel(label)) ? new WebviewWindow(label) : null;
      }

      position() {
        return new Webview(this, this.label).position();
      }

      size() {
        return new Webview(this, this.label).size();
      }
    }

    return {
      WebviewWindow,
      getCurrentWebviewWindow: () => WebviewWindow.getCurrent(),
      getAllWebviewWindows: () => WebviewWindow.getAll(),
    };
  }
  namespace('webviewWindow', (built) => buildWebviewWindow(built.window, built.webview));
