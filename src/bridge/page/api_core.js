'use strict';
// The page API: one frozen namespace object per area, each function a thin wrapper
// over the bridge's invoke. Each namespace has its own builder below; namespaces
// that later work adds (dpi, event, image, menu, mocks, path, tray, webview,
// webviewWindow, window) become further builders registered in build().
var __BRIDGE_IIFE__ = (function () {
  function internals() {
    return window.__BRIDGE_INTERNALS__;
  }

  // ---- core --------------------------------------------------------------------

  function buildCore() {
    const SERIALIZE_TO_IPC_FN = '__BRIDGE_TO_IPC_KEY__';

    function invoke(cmd, args = {}, options) {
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
    add('app', buildApp(core));
    add('core', core);
    add('image', buildImage(core));
    add('menu', buildMenu(core));
    add('tray', buildTray(core));
    return api;
  }

  return build();
})();
window.__BRIDGE__ = __BRIDGE_IIFE__;
