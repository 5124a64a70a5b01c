'use strict';
// The core of the bridge object: the pattern record, ipc, the callback registry,
// invoke, and the function through which the host delivers events.
(function () {
  const internals = window.__BRIDGE_INTERNALS__;
  // Built-ins taken at document start, before any page code runs (see the transport).
  const apply = Reflect.apply;
  const NativePromise = Promise;
  const NativeMap = Map;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapHas = Map.prototype.has;
  const mapDelete = Map.prototype.delete;
  const nativeCrypto = crypto;
  const getRandomValues = Crypto.prototype.getRandomValues;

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

  const callbacks = new NativeMap();

  function unregisterCallback(id) {
    apply(mapDelete, callbacks, [id]);
  }

  // Ids come from the cryptographic random source, drawn 256 at a time: one trip to the
  // generator per call was a measurable part of a call's cost.
  const randomIds = new Uint32Array(256);
  let nextRandomId = randomIds.length;

  function unusedId() {
    let id;
    do {
      if (nextRandomId === randomIds.length) {
        apply(getRandomValues, nativeCrypto, [randomIds]);
        nextRandomId = 0;
      }
      id = randomIds[nextRandomId++];
    } while (apply(mapHas, callbacks, [id]));
    return id;
  }

  function transformCallback(callback, once = false) {
    const id = unusedId();
    apply(mapSet, callbacks, [id, (data) => {
      if (once) {
        unregisterCallback(id);
      }
      if (typeof callback === 'function') {
        return callback(data);
      }
    }]);
    return id;
  }

  function runCallback(id, data) {
    const callback = apply(mapGet, callbacks, [id]);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        `[bridge] no callback with id ${id}: the page may have been reloaded while the host was still working on a call`
      );
    }
  }

  function invoke(cmd, args = {}, options) {
    return new NativePromise((resolve, reject) => {
      // Two one-shot callbacks that remove each other; the first to run settles the call.
      const settle = (outcome) => (value) => {
        unregisterCallback(callback);
        unregisterCallback(error);
        outcome(value);
      };
      const callback = unusedId();
      apply(mapSet, callbacks, [callback, settle(resolve)]);
      const error = unusedId();
      apply(mapSet, callbacks, [error, settle(reject)]);
      try {
        internals.ipc({ cmd, callback, error, payload: args, options });
      } catch (e) {
        // The call could not be sent (arguments that cannot be encoded, a bad header).
        unregisterCallback(callback);
        unregisterCallback(error);
        throw e;
      }
    });
  }

  define(internals, 'convertFileSrc', convertFileSrc);
  define(internals, 'transformCallback', transformCallback);
  define(internals, 'unregisterCallback', unregisterCallback);
  define(internals, 'runCallback', runCallback);
  define(internals, 'callbacks', callbacks);
  define(internals, 'invoke', invoke);

  // Host events: the host names the event ids of this page whose listeners should
  // receive it; each one gets its own copy carrying its id.
  define(window, '__internal_unstable_listeners_function_id__', function (eventData, ids) {
    const listeners = window['__internal_unstable_listeners_object_id__'];
    const forEvent = listeners && listeners[eventData.event];
    if (!forEvent) {
      return;
    }
    for (const id of ids) {
      const record = forEvent[id];
      if (record) {
        runCallback(record.handlerId, Object.assign({}, eventData, { id }));
      }
    }
  });
})();
