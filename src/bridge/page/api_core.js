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

  // ---- event -------------------------------------------------------------------

  function buildEvent(core) {
    const invoke = core.invoke;

    // The events that the host emits about its windows and web views.
    const EventName = Object.freeze({
      WINDOW_RESIZED: 'bridge://resize',
      WINDOW_MOVED: 'bridge://move',
      WINDOW_CLOSE_REQUESTED: 'bridge://close-requested',
      WINDOW_DESTROYED: 'bridge://destroyed',
      WINDOW_FOCUS: 'bridge://focus',
      WINDOW_BLUR: 'bridge://blur',
      WINDOW_SCALE_FACTOR_CHANGED: 'bridge://scale-change',
      WINDOW_THEME_CHANGED: 'bridge://theme-changed',
      WINDOW_CREATED: 'bridge://window-created',
      WEBVIEW_CREATED: 'bridge://webview-created',
      DRAG_ENTER: 'bridge://drag-enter',
      DRAG_OVER: 'bridge://drag-over',
      DRAG_DROP: 'bridge://drag-drop',
      DRAG_LEAVE: 'bridge://drag-leave',
    });

    // A target given as a string names a label of any kind.
    function toTarget(target) {
      if (typeof target === 'string') {
        return { kind: 'AnyLabel', label: target };
      }
      return target == null ? { kind: 'Any' } : target;
    }

    async function unlisten(event, eventId) {
      window.__BRIDGE_EVENT_PLUGIN_INTERNALS__.unregisterListener(event, eventId);
      await invoke('plugin:event|unlisten', { event, eventId });
    }

    // The page's listeners, to be registered again when the page comes back from the
    // back/forward cache: the host forgot them when the page was left.
    const active = new Set();

    function register(entry) {
      return invoke('plugin:event|listen', { event: entry.event, target: entry.target, handler: entry.handler });
    }

    window.addEventListener('pageshow', (event) => {
      if (!event.persisted) {
        return;
      }
      for (const entry of active) {
        register(entry).then(
          (eventId) => {
            entry.eventId = eventId;
          },
          () => active.delete(entry)
        );
      }
    });

    // Resolves to the listener's entry: its event, target, handler id and event id.
    async function add(event, handler, options) {
      const entry = { event, target: toTarget(options && options.target), handler: core.transformCallback(handler) };
      try {
        entry.eventId = await register(entry);
      } catch (e) {
        window.__BRIDGE_INTERNALS__.unregisterCallback(entry.handler);
        throw e;
      }
      active.add(entry);
      return entry;
    }

    function remove(entry) {
      active.delete(entry);
      return unlisten(entry.event, entry.eventId);
    }

    // Resolves to a function that removes the listener again.
    async function listen(event, handler, options) {
      const entry = await add(event, handler, options);
      return () => remove(entry);
    }

    // Like listen, for the first event only. The page stops hearing the event at once;
    // the host's record goes when the handler has finished (awaited when it returns a
    // promise), so that a close request held by it goes ahead only after the handler.
    async function once(event, handler, options) {
      let entry;
      entry = await add(
        event,
        async (eventData) => {
          active.delete(entry);
          window.__BRIDGE_EVENT_PLUGIN_INTERNALS__.unregisterListener(event, eventData.id);
          try {
            await handler(eventData);
          } finally {
            await invoke('plugin:event|unlisten', { event, eventId: eventData.id }).catch(() => {});
          }
        },
        options
      );
      return () => remove(entry);
    }

    async function emit(event, payload) {
      await invoke('plugin:event|emit', { event, payload });
    }

    async function emitTo(target, event, payload) {
      await invoke('plugin:event|emit_to', { target: toTarget(target), event, payload });
    }

    return { EventName, emit, emitTo, listen, once };
  }

  // ---- image -------------------------------------------------------------------

  // Bytes as the host reads them: a plain array of numbers 0..255.
  function byteArray(bytes) {
    if (bytes instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(bytes));
    }
    if (ArrayBuffer.isView(bytes)) {
      return Array.from(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength));
    }
    return Array.from(bytes);
  }

  // An RGBA image held by the host (four bytes a pixel, rows from the top-left).
  function buildImage(core) {
    const invoke = core.invoke;

    class Image extends core.Resource {
      static async new(rgba, width, height) {
        return new Image(await invoke('plugin:image|new', { rgba: byteArray(rgba), width, height }));
      }

      // Any format the host decodes: PNG, JPEG, ICO, SVG, GIF, BMP, ...
      static async fromBytes(bytes) {
        return new Image(await invoke('plugin:image|from_bytes', { bytes: byteArray(bytes) }));
      }

      static async fromPath(path) {
        return new Image(await invoke('plugin:image|from_path', { path }));
      }

      // The pixels as a Uint8Array of width * height * 4 bytes.
      async rgba() {
        const bytes = await invoke('plugin:image|rgba', { rid: this.rid });
        return new Uint8Array(bytes);
      }

      // {width, height}
      size() {
        return invoke('plugin:image|size', { rid: this.rid });
      }
    }

    return { Image };
  }

  // ---- menu --------------------------------------------------------------------

  // Menus, submenus and items held by the host. An item's `action(id)` runs when the
  // user activates it (a check item has toggled by then).
  function buildMenu(core) {
    const invoke = core.invoke;
    const kinds = {};

    class MenuItemBase extends core.Resource {
      #id;
      #kind;

      constructor(rid, id, kind) {
        super(rid);
        this.#id = id;
        this.#kind = kind;
      }

      get id() {
        return this.#id;
      }

      get kind() {
        return this.#kind;
      }

      text() {
        return invoke('plugin:menu|text', { rid: this.rid });
      }

      setText(text) {
        return invoke('plugin:menu|set_text', { rid: this.rid, text });
      }

      isEnabled() {
        return invoke('plugin:menu|is_enabled', { rid: this.rid });
      }

      setEnabled(enabled) {
        return invoke('plugin:menu|set_enabled', { rid: this.rid, enabled });
      }

      setAccelerator(accelerator) {
        return invoke('plugin:menu|set_accelerator', { rid: this.rid, accelerator: accelerator ?? null });
      }
    }

    // An object from the host's {rid, kind, id}.
    function wrap(described) {
      if (described == null) {
        return null;
      }
      return new kinds[described.kind](described.rid, described.id, described.kind);
    }

    // The kind an options object stands for inside `items`.
    function kindOf(options) {
      if ('item' in options) return 'Predefined';
      if ('items' in options) return 'Submenu';
      if ('checked' in options) return 'Check';
      if ('icon' in options || 'iconName' in options) return 'Icon';
      return 'MenuItem';
    }

    async function itemOf(item) {
      return item instanceof core.Resource ? item : make(kindOf(item), item);
    }

    async function make(kind, opts = {}) {
      const options = Object.assign({}, opts);
      let handler;
      if (typeof options.action === 'function') {
        const action = options.action;
        handler = new core.Channel((id) => action(id));
      }
      delete options.action;
      if (options.icon instanceof core.Resource) {
        options.icon = options.icon.rid;
      }
      if (Array.isArray(options.items)) {
        options.items = (await Promise.all(options.items.map(itemOf))).map((item) => item.rid);
      }
      return wrap(await invoke('plugin:menu|new', { kind, options, handler }));
    }

    async function rids(items) {
      const list = Array.isArray(items) ? items : [items];
      return (await Promise.all(list.map(itemOf))).map((item) => item.rid);
    }

    // What menus and submenus share.
    const container = (Base) =>
      class extends Base {
        async append(items) {
          return invoke('plugin:menu|append', { rid: this.rid, items: await rids(items) });
        }

        async prepend(items) {
          return invoke('plugin:menu|prepend', { rid: this.rid, items: await rids(items) });
        }

        async insert(items, position) {
          return invoke('plugin:menu|insert', { rid: this.rid, items: await rids(items), position });
        }

        remove(item) {
          return invoke('plugin:menu|remove', { rid: this.rid, item: item.rid });
        }

        async removeAt(position) {
          return wrap(await invoke('plugin:menu|remove_at', { rid: this.rid, position }));
        }

        async items() {
          return (await invoke('plugin:menu|items', { rid: this.rid })).map(wrap);
        }

        async get(id) {
          return wrap(await invoke('plugin:menu|get', { rid: this.rid, id }));
        }

        // At the pointer, or at `at` ({x, y}, logical pixels from the window's top-left).
        popup(at, window) {
          return invoke('plugin:menu|popup', { rid: this.rid, at: at ?? null, window: window ?? null });
        }
      };

    class MenuItem extends MenuItemBase {
      static new(options) {
        return make('MenuItem', options);
      }
    }

    class CheckMenuItem extends MenuItemBase {
      static new(options) {
        return make('Check', options);
      }

      isChecked() {
        return invoke('plugin:menu|is_checked', { rid: this.rid });
      }

      setChecked(checked) {
        return invoke('plugin:menu|set_checked', { rid: this.rid, checked });
      }
    }

    class IconMenuItem extends MenuItemBase {
      static new(options) {
        return make('Icon', options);
      }

      // An Image (or its resource id), or null; `iconName` a themed icon name instead.
      setIcon(icon, iconName) {
        const rid = icon instanceof core.Resource ? icon.rid : icon ?? null;
        return invoke('plugin:menu|set_icon', { rid: this.rid, icon: rid, iconName: iconName ?? null });
      }
    }

    class PredefinedMenuItem extends MenuItemBase {
      static new(options) {
        return make('Predefined', options);
      }
    }

    class Submenu extends container(MenuItemBase) {
      static new(options) {
        return make('Submenu', options);
      }
    }

    class Menu extends container(MenuItemBase) {
      static new(options) {
        return make('Menu', options);
      }

      // An Edit and a Window submenu of predefined items.
      static async default() {
        return wrap(await invoke('plugin:menu|create_default'));
      }

      setAsWindowMenu(window) {
        return invoke('plugin:menu|set_as_window_menu', { rid: this.rid, window: window ?? null });
      }

      setAsAppMenu() {
        return invoke('plugin:menu|set_as_app_menu', { rid: this.rid });
      }
    }

    Object.assign(kinds, {
      Menu,
      Submenu,
      MenuItem,
      Check: CheckMenuItem,
      Icon: IconMenuItem,
      Predefined: PredefinedMenuItem,
    });
    return { Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem, PredefinedMenuItem };
  }

  // ---- tray --------------------------------------------------------------------

  // Tray icons of this page. Their menus' items call their own `action`s.
  function buildTray(core) {
    const invoke = core.invoke;
    const ridOf = (value) => (value instanceof core.Resource ? value.rid : value ?? null);

    class TrayIcon extends core.Resource {
      #id;

      constructor(rid, id) {
        super(rid);
        this.#id = id;
      }

      get id() {
        return this.#id;
      }

      // options: id, icon (an Image), menu (a Menu), tooltip, title, tempDirPath.
      static async new(options = {}) {
        const o = Object.assign({}, options);
        o.icon = ridOf(o.icon);
        o.menu = ridOf(o.menu);
        const { rid, id } = await invoke('plugin:tray|new', { options: o });
        return new TrayIcon(rid, id);
      }

      static async getById(id) {
        const rid = await invoke('plugin:tray|get_by_id', { id });
        return rid == null ? null : new TrayIcon(rid, id);
      }

      static removeById(id) {
        return invoke('plugin:tray|remove_by_id', { id });
      }

      setIcon(icon) {
        return invoke('plugin:tray|set_icon', { rid: this.rid, icon: ridOf(icon) });
      }

      setMenu(menu) {
        return invoke('plugin:tray|set_menu', { rid: this.rid, menu: ridOf(menu) });
      }

      setTooltip(tooltip) {
        return invoke('plugin:tray|set_tooltip', { rid: this.rid, tooltip: tooltip ?? null });
      }

      setTitle(title) {
        return invoke('plugin:tray|set_title', { rid: this.rid, title: title ?? null });
      }

      setVisible(visible) {
        return invoke('plugin:tray|set_visible', { rid: this.rid, visible });
      }

      setTempDirPath(path) {
        return invoke('plugin:tray|set_temp_dir_path', { rid: this.rid, path: path ?? null });
      }

      // Not honoured by the desktop's tray on Linux; accepted and ignored.
      setIconAsTemplate(asTemplate) {
        return invoke('plugin:tray|set_icon_as_template', { rid: this.rid, asTemplate });
      }

      setShowMenuOnLeftClick(onLeft) {
        return invoke('plugin:tray|set_show_menu_on_left_click', { rid: this.rid, onLeft });
      }
    }

    return { TrayIcon };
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
    add('event', buildEvent(core));
    add('image', buildImage(core));
    add('menu', buildMenu(core));
    add('mocks', buildMocks());
    add('path', buildPath(core));
    add('tray', buildTray(core));
    add('webview', webviewNs);
    add('webviewWindow', buildWebviewWindow(windowNs, webviewNs));
    add('window', windowNs);
    return api;
  }

  return build();
})();
window.__BRIDGE__ = __BRIDGE_IIFE__;
