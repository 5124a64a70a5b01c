'use strict';
// The core of the bridge object: the pattern record, ipc, the callback registry,
// invoke, and the function through which the host delivers events.
(function () {
  const internals = window.__BRIDGE_INTERNALS__;

  function define(target, name, value) {
    Object.defineProperty(target, name, { value });
  }

  function deepFreeze(object) {
    for (const value of Object.values(object)) {
      if (value !== null && typeof value === 'object') {
        deepFreeze(value);
      }
    }
    return Object.freeze(object);
  }

  define(internals, '__BRIDGE_PATTERN__', deepFreeze({ pattern: 'brownfield' }));

  // Messages go straight to the host.
  define(
    internals,
    'ipc',
    Object.freeze(function ipc(message) {
      if (internals.__BRIDGE_PATTERN__.pattern === 'brownfield') {
        internals.postMessage(message);
        return;
      }
      console.error(`[bridge] unknown ipc pattern "${internals.__BRIDGE_PATTERN__.pattern}"; message dropped`);
    })
  );

  function convertFileSrc(filePath, protocol = 'asset') {
    return `${protocol}://localhost/${encodeURIComponent(filePath)}`;
  }

  const callbacks = new Map();

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // Ids come from the cryptographic random source, drawn 256 at a time: one trip to the
  // generator per call was a measurable part of a call's cost.
  const randomIds = new Uint32Array(256);
  let nextRandomId = randomIds.length;

  function unusedId() {
    let id;
    do {
      if (nextRandomId === randomIds.length) {
        crypto.getRandomValues(randomIds);
        nextRandomId = 0;
      }
      id = randomIds[nextRandomId++];
    } while (callbacks.has(id));
    return id;
  }

  function transformCallback(callback, once = false) {
    const id = unusedId();
    callbacks.set(id, (data) => {
      if (once) {
        unregisterCallback(id);
      }
      if (typeof callback === 'function') {
        return callback(data);
      }
    });
    return id;
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      return callback(data);
    } else {
      console.warn(
        `[bridge] no callback with id ${id}: the page may have been reloaded while the host was still working on a call`
      );
    }
  }

  // Calls not settled yet: callback id -> error callback id.
  const pending = new Map();

  function invoke(cmd, args = {}, options) {
    return new Promise((resolve, reject) => {
      // Two one-shot callbacks that remove each other; the first to run settles the call.
      const settle = (outcome) => (value) => {
        unregisterCallback(callback);
        unregisterCallback(error);
        pending.delete(callback);
        outcome(value);
      };
      const callback = unusedId();
      callbacks.set(callback, settle(resolve));
      const error = unusedId();
      callbacks.set(error, settle(reject));
      pending.set(callback, error);
      try {
        internals.ipc({ cmd, callback, error, payload: args, options });
      } catch (e) {
        // The call could not be sent (arguments that cannot be encoded, a bad header).
        unregisterCallback(callback);
        unregisterCallback(error);
        pending.delete(callback);
        throw e;
      }
    });
  }

  // A page restored from the back/forward cache is a new document to the host, which
  // has dropped what the page had asked for before it was left: its calls reject here.
  const restoredText = 'the call was dropped: the page was left and then restored from the back/forward cache';
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) {
      for (const error of Array.from(pending.values())) {
        runCallback(error, restoredText);
      }
    }
  });

  define(internals, 'convertFileSrc', convertFileSrc);
  define(internals, 'transformCallback', transformCallback);
  define(internals, 'unregisterCallback', unregisterCallback);
  define(internals, 'runCallback', runCallback);
  define(internals, 'callbacks', callbacks);
  define(internals, 'invoke', invoke);

  // Host events: the host names the event ids of this page whose listeners should
  // receive it; each one gets its own copy carrying its id. The answer settles once the
  // listeners have run and the promises they returned have settled (the host waits for
  // it before it counts a close request as answered).
  const allSettled = Promise.allSettled.bind(Promise);
  define(window, '__internal_unstable_listeners_function_id__', function (eventData, ids) {
    const listeners = window['__internal_unstable_listeners_object_id__'];
    const forEvent = listeners && listeners[eventData.event];
    const results = [];
    if (forEvent) {
      for (const id of ids) {
        const record = forEvent[id];
        if (record) {
          results.push(runCallback(record.handlerId, Object.assign({}, eventData, { id })));
        }
      }
    }
    return allSettled(results).then(() => null);
  });
})();
