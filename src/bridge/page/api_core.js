'use strict';
// The page API: one frozen namespace object per area, each function a thin wrapper
// over the bridge's invoke. Each namespace has its own builder below, registered in
// build(); namespaces that later work adds (event, image, menu, tray) become further
// builders there.
var __BRIDGE_IIFE__ = (function () {
  function internals() {
    return window.__BRIDGE_INTERNALS__;
  }

  // Test doubles set through the mocks namespace. The members of __BRIDGE_INTERNALS__
  // cannot be replaced (they are non-writable), so the doubles live here: every
  // wrapper of this API asks them first.
  const mockState = { ipc: null, windows: null };

  // ---- core --------------------------------------------------------------------

  function buildCore() {
    const SERIALIZE_TO_IPC_FN = '__BRIDGE_TO_IPC_KEY__';

    function invoke(cmd, args = {}, options) {
      const handler = mockState.ipc;
      if (handler) {
        return new Promise((resolve) => resolve(handler(cmd, args, options)));
      }
      return internals().invoke(cmd, args, options);
    }

    function transformCallback(callback, once = false) {
      return internals().transformCallback(callback, once);
    }

    function convertFileSrc(filePath, protocol = 'asset') {
      return internals().convertFileSrc(filePath, protocol);
    }

    function isDesktopHost() {
      return !!globalThis.isDesktopHost;
    }

    // A stream of messages from a host command. The host numbers the messages; they
    // are handed on in that order even when a large one, fetched separately, arrives
    // after a later one. The callback is dropped after the end marker.
    class Channel {
      #onmessage = () => {};
      #nextIndex = 0;
      #pending = new Map();
      #endIndex = undefined;

      constructor(onmessage) {
        this.id = transformCallback((data) => this.#receive(data));
        if (onmessage) {
          this.#onmessage = onmessage;
        }
      }

      set onmessage(handler) {
        this.#onmessage = handler;
      }

      get onmessage() {
        return this.#onmessage;
      }

      #receive(data) {
        if (data.end) {
          if (data.index === this.#nextIndex) {
            this.#close();
          } else {
            this.#endIndex = data.index;
          }
          return;
        }
        this.#pending.set(data.index, data.message);
        // State moves on before each handler call, so a handler that throws loses
        // nothing: the next arrival delivers what is still due.
        while (this.#pending.has(this.#nextIndex)) {
          const message = this.#pending.get(this.#nextIndex);
          this.#pending.delete(this.#nextIndex);
          this.#nextIndex += 1;
          if (this.#nextIndex === this.#endIndex) {
            this.#close();
          }
          this.#onmessage(message);
        }
      }

      #close() {
        internals().unregisterCallback(this.id);
      }

      [SERIALIZE_TO_IPC_FN]() {
        return `__CHANNEL__:${this.id}`;
      }

      toJSON() {
        return this[SERIALIZE_TO_IPC_FN]();
      }
    }

    // A listener registered with a family through register_listener.
    class PluginListener {
      constructor(plugin, event, channelId) {
        this.plugin = plugin;
        this.event = event;
        this.channelId = channelId;
      }

      unregister() {
        return invoke(`plugin:${this.plugin}|remove_listener`, {
          event: this.event,
          channelId: this.channelId,
        });
      }
    }

    async function addPluginListener(plugin, event, callback) {
      const handler = new Channel(callback);
      try {
        await invoke(`plugin:${plugin}|register_listener`, { event, handler });
      } catch (e) {
        internals().unregisterCallback(handler.id);
        throw e;
      }
      return new PluginListener(plugin, event, handler.id);
    }

    function checkPermissions(plugin) {
      return invoke(`plugin:${plugin}|check_permissions`);
    }

    function requestPermissions(plugin) {
      return invoke(`plugin:${plugin}|request_permissions`);
    }

    // A host object known to the page by its resource id.
    class Resource {
      #rid;

      constructor(rid) {
        this.#rid = rid;
      }

      get rid() {
        return this.#rid;
      }

      close() {
        return invoke('plugin:resources|close', { rid: this.#rid });
      }
    }

    return {
      Channel,
      PluginListener,
      Resource,
      SERIALIZE_TO_IPC_FN,
      addPluginListener,
      checkPermissions,
      convertFileSrc,
      invoke,
      isDesktopHost,
      requestPermissions,
      transformCallback,
    };
  }

  // ---- app ---------------------------------------------------------------------

  // The program's identity. Application-level listeners exist in the family's
  // bookkeeping, but no application-level event is sent on Linux.
  function buildApp(core) {
    const invoke = core.invoke;

    return {
      getName: () => invoke('plugin:app|name'),
      getVersion: () => invoke('plugin:app|version'),
      getIdentifier: () => invoke('plugin:app|identifier'),
      getBridgeVersion: () => invoke('plugin:app|bridge_version'),
      getBundleType: () => invoke('plugin:app|bundle_type'),
    };
  }

  // ---- dpi ---------------------------------------------------------------------

  // Sizes and positions in logical pixels (what CSS sees) or physical pixels (what the
  // screen has); the scale factor converts between them.
  function buildDpi() {
    class LogicalSize {
      constructor(width, height) {
        this.type = 'Logical';
        this.width = width;
        this.height = height;
      }

      toPhysical(scaleFactor) {
        return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
      }
    }

    class PhysicalSize {
      constructor(width, height) {
        this.type = 'Physical';
        this.width = width;
        this.height = height;
      }

      toLogical(scaleFactor) {
        return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
      }
    }

    class LogicalPosition {
      constructor(x, y) {
        this.type = 'Logical';
        this.x = x;
        this.y = y;
      }

      toPhysical(scaleFactor) {
        return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
      }
    }

    class PhysicalPosition {
      constructor(x, y) {
        this.type = 'Physical';
        this.x = x;
        this.y = y;
      }

      toLogical(scaleFactor) {
        return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
      }
    }

    return { LogicalPosition, LogicalSize, PhysicalPosition, PhysicalSize };
  }

  // ---- mocks -------------------------------------------------------------------

  function buildMocks() {
    // Every call of this API goes to `handler(cmd, args, options)` instead of the host;
    // its return value (or promise) settles the call, a throw rejects it.
    function mockIPC(handler) {
      if (typeof handler !== 'function') {
        throw new TypeError('mockIPC needs a function');
      }
      mockState.ipc = handler;
    }

    // The page then believes it is shown in the window `current`, among `additional`.
    function mockWindows(current, ...additional) {
      mockState.windows = { current: String(current), all: [String(current), ...additional.map(String)] };
    }

    function clearMocks() {
      mockState.ipc = null;
      mockState.windows = null;
    }

    return { clearMocks, mockIPC, mockWindows };
  }

  function currentWindowLabel() {
    return mockState.windows ? mockState.windows.current : internals().metadata.currentWindow.label;
  }

  function currentWebviewLabel() {
    return mockState.windows ? mockState.windows.current : internals().metadata.currentWebview.label;
  }

  // ---- path --------------------------------------------------------------------

  function buildPath(core) {
    const invoke = core.invoke;
    const BaseDirectory = Object.freeze({
      Audio: 1,
      Cache: 2,
      Config: 3,
      Data: 4,
      LocalData: 5,
      Document: 6,
      Download: 7,
      Picture: 8,
      Public: 9,
      Video: 10,
      Resource: 11,
      Temp: 12,
      AppConfig: 13,
      AppData: 14,
      AppLocalData: 15,
      AppCache: 16,
      AppLog: 17,
      Desktop: 18,
      Executable: 19,
      Font: 20,
      Home: 21,
      Runtime: 22,
      Template: 23,
    });

    const directory = (kind) => () => invoke('plugin:path|resolve_directory', { directory: kind });

    return {
      BaseDirectory,
      appCacheDir: directory(BaseDirectory.AppCache),
      appConfigDir: directory(BaseDirectory.AppConfig),
      appDataDir: directory(BaseDirectory.AppData),
      appLocalDataDir: directory(BaseDirectory.AppLocalData),
      appLogDir: directory(BaseDirectory.AppLog),
      audioDir: directory(BaseDirectory.Audio),
      cacheDir: directory(BaseDirectory.Cache),
      configDir: directory(BaseDirectory.Config),
      dataDir: directory(BaseDirectory.Data),
      desktopDir: directory(BaseDirectory.Desktop),
      documentDir: directory(BaseDirectory.Document),
      downloadDir: directory(BaseDirectory.Download),
      executableDir: directory(BaseDirectory.Executable),
      fontDir: directory(BaseDirectory.Font),
      homeDir: directory(BaseDirectory.Home),
      localDataDir: directory(BaseDirectory.LocalData),
      pictureDir: directory(BaseDirectory.Picture),
      publicDir: directory(BaseDirectory.Public),
      resourceDir: directory(BaseDirectory.Resource),
      runtimeDir: directory(BaseDirectory.Runtime),
      tempDir: directory(BaseDirectory.Temp),
      templateDir: directory(BaseDirectory.Template),
      videoDir: directory(BaseDirectory.Video),
      resolveResource: (path) =>
        invoke('plugin:path|resolve_directory', { directory: BaseDirectory.Resource, path }),
      resolveDirectory: (kind, path) => invoke('plugin:path|resolve_directory', { directory: kind, path }),
      sep: () => internals().plugins.path.sep,
      delimiter: () => internals().plugins.path.delimiter,
      join: (...paths) => invoke('plugin:path|join', { paths }),
      normalize: (path) => invoke('plugin:path|normalize', { path }),
      resolve: (...paths) => invoke('plugin:path|resolve', { paths }),
      dirname: (path) => invoke('plugin:path|dirname', { path }),
      basename: (path, ext) => invoke('plugin:path|basename', { path, ext }),
      extname: (path) => invoke('plugin:path|extname', { path }),
      isAbsolute: (path) => invoke('plugin:path|is_absolute', { path }),
    };
  }

  // ---- window ------------------------------------------------------------------

  function buildWindow(core, dpi) {
    const invoke = core.invoke;
    const position = (p) => new dpi.PhysicalPosition(p.x, p.y);
    const size = (s) => new dpi.PhysicalSize(s.width, s.height);
    const monitor = (m) =>
      m == null
        ? null
        : {
            name: m.name,
            position: position(m.position),
            size: size(m.size),
            workArea: { position: position(m.workArea.position), size: size(m.workArea.size) },
            scaleFactor: m.scaleFactor,
          };

    // A window of the application, by label. Each method asks the host about the
    // window as it is now.
    class Window {
      constructor(label) {
        this.label = label;
      }

      static getCurrent() {
        return new Window(currentWindowLabel());
      }

      static async getAll() {
        return (await allWindowLabels()).map((label) => new Window(label));
      }

      static async getByLabel(label) {
        return (await allWindowLabels()).includes(label) ? new Window(label) : null;
      }

      #call(command, args = {}) {
        return invoke(`plugin:window|${command}`, { label: this.label, ...args });
      }

      scaleFactor() { return this.#call('scale_factor'); }
      async innerPosition() { return position(await this.#call('inner_position')); }
      async outerPosition() { return position(await this.#call('outer_position')); }
      async innerSize() { return size(await this.#call('inner_size')); }
      async outerSize() { return size(await this.#call('outer_size')); }
      isFullscreen() { return this.#call('is_fullscreen'); }
      isMinimized() { return this.#call('is_minimized'); }
      isMaximized() { return this.#call('is_maximized'); }
      isFocused() { return this.#call('is_focused'); }
      isDecorated() { return this.#call('is_decorated'); }
      isResizable() { return this.#call('is_resizable'); }
      isMaximizable() { return this.#call('is_maximizable'); }
      isMinimizable() { return this.#call('is_minimizable'); }
      isClosable() { return this.#call('is_closable'); }
      isVisible() { return this.#call('is_visible'); }
      isEnabled() { return this.#call('is_enabled'); }
      isAlwaysOnTop() { return this.#call('is_always_on_top'); }
      title() { return this.#call('title'); }
      theme() { return this.#call('theme'); }
      async currentMonitor() { return monitor(await this.#call('current_monitor')); }
      async primaryMonitor() { return monitor(await this.#call('primary_monitor')); }
      async monitorFromPoint(x, y) { return monitor(await this.#call('monitor_from_point', { x, y })); }
      async availableMonitors() { return (await this.#call('available_monitors')).map(monitor); }
      async cursorPosition() { return position(await this.#call('cursor_position')); }
      toggleMaximize() { return this.#call('internal_toggle_maximize'); }
      maximize() { return this.#call('maximize'); }
      minimize() { return this.#call('minimize'); }
      close() { return this.#call('close'); }
      setTitle(title) { return this.#call('set_title', { value: title }); }
    }

    async function allWindowLabels() {
      return mockState.windows ? [...mockState.windows.all] : invoke('plugin:window|get_all_windows');
    }

    const current = () => Window.getCurrent();
    return {
      Window,
      getCurrentWindow: () => Window.getCurrent(),
      getAllWindows: () => Window.getAll(),
      currentMonitor: () => current().currentMonitor(),
      primaryMonitor: () => current().primaryMonitor(),
      monitorFromPoint: (x, y) => current().monitorFromPoint(x, y),
      availableMonitors: () => current().availableMonitors(),
      cursorPosition: () => current().cursorPosition(),
    };
  }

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

  // ---- assembly ----------------------------------------------------------------

  function build() {
    const api = {};
    const add = (name, members) =>
      Object.defineProperty(api, name, { value: Object.freeze(members), enumerable: true });

    const core = buildCore();
    const dpi = buildDpi();
    const windowNs = buildWindow(core, dpi);
    const webviewNs = buildWebview(core, dpi, windowNs);
    add('app', buildApp(core));
    add('core', core);
    add('dpi', dpi);
    add('mocks', buildMocks());
    add('path', buildPath(core));
    add('webview', webviewNs);
    add('webviewWindow', buildWebviewWindow(windowNs, webviewNs));
    add('window', windowNs);
    return api;
  }

  return build();
})();
window.__BRIDGE__ = __BRIDGE_IIFE__;
