'use strict';
// Listener bookkeeping on the page: the bridge keeps the listener records (the host adds
// them); unregisterListener drops the record's callback and keeps the record.
Object.defineProperty(window, '__BRIDGE_EVENT_PLUGIN_INTERNALS__', {
  value: Object.freeze({
    unregisterListener(event, eventId) {
      window.__BRIDGE_INTERNALS__.unregisterListener(event, eventId);
    },
  }),
});
