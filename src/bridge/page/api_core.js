'use strict';
// The page API: one frozen namespace object per area, each function a thin wrapper
// over the bridge's invoke. This file opens the API's closure and holds what every
// namespace shares (core, dpi, mocks); each family's namespace follows from its own
// folder (src/families/<name>/page.js), registered with namespace(name, build); the
// closure ends in api_assembly.js, which builds every namespace and freezes the object.
// The parts are joined at build time in the order of the list in CMakeLists.txt.
var __BRIDGE_IIFE__ = (function () {
  function internals() {
    return window.__BRIDGE_INTERNALS__;
  }

  // Test doubles set through the mocks namespace. The members of __BRIDGE_INTERNALS__
  // cannot be replaced (they are non-writable), so the doubles live here: every
  // wrapper of this API asks them first (core.invoke), and so do the page scripts that
  // run before the API (the page's `Notification`), through __BRIDGE_INTERNALS__.apiInvoke
  // (api_assembly.js).
  const mockState = { ipc: null, windows: null };

  // The families' namespaces in the order their parts are joined: `build(built)` makes
  // the namespace's members from the namespaces built before it (built.core, ...).
  const builders = [];
  function namespace(name, build) {
    builders.push({ name, build });
  }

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
