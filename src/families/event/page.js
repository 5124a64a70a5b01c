// The `event` namespace of the page API: a part of the page API's closure, joined in at
// build time between src/bridge/page/api_core.js and api_assembly.js (see there).
  // ---- event -------------------------------------------------------------------

  function buildEvent(core) {
    const invoke = core.invoke;

    // The events that the host emits about its windows and web views
    // (host_events.txt, joined in before the families' parts).
    const EventName = HOST_EVENT_NAMES;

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
  namespace('event', (built) => buildEvent(built.core));

