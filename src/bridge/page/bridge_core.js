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
  const mapValues = Map.prototype.values;
  const arrayFrom = Array.from;
  const allSettled = Promise.allSettled;
  const promiseThen = Promise.prototype.then;
  const nativeCrypto = crypto;
  const getRandomValues = Crypto.prototype.getRandomValues;
  const createObject = Object.create;
  const NativeArray = Array;
  const NativeUint8Array = Uint8Array;
  const bufferOf = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype), 'buffer').get;
  const NativeJSON = JSON;
  const parseJson = JSON.parse;
  const nativeAtob = atob;
  const charCodeAt = String.prototype.charCodeAt;
  const nativeConsole = console;
  const consoleError = console.error;
  // The token of this document, drawn by the transport.
  const documentToken = internals.documentToken;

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
      return callback(data);
    } else {
      console.warn(
        `[bridge] no callback with id ${id}: the page may have been reloaded while the host was still working on a call`
      );
    }
  }

  // Calls not settled yet: callback id -> error callback id.
  const pending = new NativeMap();

  function invoke(cmd, args = {}, options) {
    return new NativePromise((resolve, reject) => {
      // Two one-shot callbacks that remove each other; the first to run settles the call.
      const settle = (outcome) => (value) => {
        unregisterCallback(callback);
        unregisterCallback(error);
        apply(mapDelete, pending, [callback]);
        outcome(value);
      };
      const callback = unusedId();
      apply(mapSet, callbacks, [callback, settle(resolve)]);
      const error = unusedId();
      apply(mapSet, callbacks, [error, settle(reject)]);
      apply(mapSet, pending, [callback, error]);
      try {
        internals.ipc({ cmd, callback, error, payload: args, options });
      } catch (e) {
        // The call could not be sent (arguments that cannot be encoded, a bad header).
        unregisterCallback(callback);
        unregisterCallback(error);
        apply(mapDelete, pending, [callback]);
        throw e;
      }
    });
  }

  // A page restored from the back/forward cache is a new document to the host, which
  // has dropped what the page had asked for before it was left: its calls reject here.
  const restoredText = 'the call was dropped: the page was left and then restored from the back/forward cache';
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) {
      const errors = arrayFrom(apply(mapValues, pending, []));
      for (let i = 0; i < errors.length; i++) {
        runCallback(errors[i], restoredText);
      }
    }
  });

  // ---- Host deliveries -------------------------------------------------------------
  // Every script the host sends into a page (a reply of the message handler, a channel
  // message, a listener record, an event) calls one of the functions below with the
  // token of the document it was made for, and literals only: nothing page-visible
  // happens in any other document, which a navigation may have put in its place. The
  // values are then built with the built-ins taken above, so a page that replaced a
  // global or a prototype's member sees none of it.

  // An array of the byte values of a base64 text. Array.from over a length without a
  // prototype defines each element, so no index setter on Array.prototype sees one.
  function base64Array(text) {
    const binary = apply(nativeAtob, window, [text]);
    const length = createObject(null);
    length.length = binary.length;
    return apply(arrayFrom, NativeArray, [length, (unused, i) => apply(charCodeAt, binary, [i])]);
  }

  function arrayBufferOf(values) {
    const bytes = new NativeUint8Array(values.length);
    for (let i = 0; i < values.length; i++) {
      bytes[i] = values[i];
    }
    return apply(bufferOf, bytes, []);
  }

  function deliverValue(id, value, index) {
    if (index === undefined) {
      return runCallback(id, value);
    }
    return runCallback(id, { message: value, index });
  }

  // Forms of the value, as the host writes them (bridge::ValueForm).
  define(internals, 'deliver', function deliver(token, id, form, literal, index) {
    if (token !== documentToken) {
      return null;
    }
    switch (form) {
      case 0:
        return deliverValue(id, literal, index);
      case 1:
        return deliverValue(id, apply(parseJson, NativeJSON, [literal]), index);
      case 2:
        return deliverValue(id, arrayBufferOf(literal), index);
      case 3:
        return deliverValue(id, base64Array(literal), index);
      case 4: {
        const headers = createObject(null);
        headers['Bridge-Channel-Id'] = '' + literal;
        const options = createObject(null);
        options.headers = headers;
        const fetched = invoke('plugin:__BRIDGE_CHANNEL__|fetch', null, options);
        apply(promiseThen, fetched, [
          (response) => deliverValue(id, response, index),
          (error) => apply(consoleError, nativeConsole, [error]),
        ]);
        return null;
      }
      case 5:
        return runCallback(id, { end: true, index });
      default:
        return null;
    }
  });

  // The page's event listeners: event name -> event id -> {target, handlerId}, kept in
  // this closure.
  const listeners = new NativeMap();

  define(internals, 'listen', function listen(token, event, eventId, target, handlerId) {
    if (token !== documentToken) {
      return;
    }
    let forEvent = apply(mapGet, listeners, [event]);
    if (!forEvent) {
      forEvent = new NativeMap();
      apply(mapSet, listeners, [event, forEvent]);
    }
    apply(mapSet, forEvent, [eventId, { target, handlerId }]);
  });

  // Drops the record's callback; the record stays, as the host's does until it hears of it.
  define(internals, 'unregisterListener', function unregisterListener(event, eventId) {
    const forEvent = apply(mapGet, listeners, [event]);
    const record = forEvent && apply(mapGet, forEvent, [eventId]);
    if (record) {
      unregisterCallback(record.handlerId);
    }
  });

  // Host events: the host names the event ids of this page whose listeners should
  // receive it; each one gets its own copy carrying its id. The answer is true once the
  // listeners have run (a listener that throws has run too) and the promises they
  // returned have settled, false when the host meant another document: the host counts
  // a close request as answered only on true.
  define(internals, 'emit', function emit(token, event, payload, ids) {
    if (token !== documentToken) {
      return false;
    }
    const forEvent = apply(mapGet, listeners, [event]);
    const results = [];
    if (forEvent) {
      for (let i = 0; i < ids.length; i++) {
        const record = apply(mapGet, forEvent, [ids[i]]);
        if (record) {
          try {
            results[results.length] = runCallback(record.handlerId, { event, payload, id: ids[i] });
          } catch (error) {
            apply(consoleError, nativeConsole, ['[bridge] a listener of "' + event + '" threw:', error]);
          }
        }
      }
    }
    return apply(promiseThen, apply(allSettled, NativePromise, [results]), [() => true]);
  });

  define(internals, 'convertFileSrc', convertFileSrc);
  define(internals, 'transformCallback', transformCallback);
  define(internals, 'unregisterCallback', unregisterCallback);
  define(internals, 'runCallback', runCallback);
  define(internals, 'callbacks', callbacks);
  define(internals, 'invoke', invoke);
})();
