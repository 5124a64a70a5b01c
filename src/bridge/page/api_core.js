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

    // Resolves to a function that removes the listener again.
    async function listen(event, handler, options) {
      const callback = core.transformCallback(handler);
      let eventId;
      try {
        eventId = await invoke('plugin:event|listen', {
          event,
          target: toTarget(options && options.target),
          handler: callback,
        });
      } catch (e) {
        window.__BRIDGE_INTERNALS__.unregisterCallback(callback);
        throw e;
      }
      return () => unlisten(event, eventId);
    }

    // Like listen, for the first event only. The page stops hearing the event at once;
    // the host's record goes when the handler has finished (awaited when it returns a
    // promise), so that a close request held by it goes ahead only after the handler.
    function once(event, handler, options) {
      return listen(
        event,
        async (eventData) => {
          window.__BRIDGE_EVENT_PLUGIN_INTERNALS__.unregisterListener(event, eventData.id);
          try {
            await handler(eventData);
          } finally {
            await invoke('plugin:event|unlisten', { event, eventId: eventData.id }).catch(() => {});
          }
        },
        options
      );
    }

    async function emit(event, payload) {
      await invoke('plugin:event|emit', { event, payload });
    }

    async function emitTo(target, event, payload) {
      await invoke('plugin:event|emit_to', { target: toTarget(target), event, payload });
    }

    return { EventName, emit, emitTo, listen, once };
  }

  // ---- assembly ----------------------------------------------------------------

  function build() {
    const api = {};
    const add = (name, members) =>
      Object.defineProperty(api, name, { value: Object.freeze(members), enumerable: true });

    const core = buildCore();
    add('app', buildApp(core));
    add('core', core);
    add('event', buildEvent(core));
    return api;
  }

  return build();
})();
window.__BRIDGE__ = __BRIDGE_IIFE__;
