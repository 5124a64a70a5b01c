'use strict';
// Listener bookkeeping on the page: the host defines each listener record under the
// listeners object; unregisterListener drops the record's callback and keeps the record.
Object.defineProperty(window, '__BRIDGE_EVENT_PLUGIN_INTERNALS__', {
  value: Object.freeze({
    unregisterListener(event, eventId) {
      const listeners = window['__internal_unstable_listeners_object_id__'];
      const forEvent = listeners && listeners[event];
      if (!forEvent) {
        return;
      }
      const record = forEvent[eventId];
      if (record) {
        window.__BRIDGE_INTERNALS__.unregisterCallback(record.handlerId);
      }
    },
  }),
});
