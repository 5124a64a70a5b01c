'use strict';
// Sends one call to the host. Calls go as a POST on the ipc scheme until that fails
// once in this page; from then on they go through the "ipc" message handler. The
// invoke key lives only in this closure.
(function () {
  const invokeKey = __TEMPLATE_invoke_key__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const processIpcMessage = __TEMPLATE_process_ipc_message_fn__;

  // Taken at document start, before page code can wrap it, so that bridge calls do
  // not pass through a page's fetch instrumentation.
  const nativeFetch = window.fetch.bind(window);

  // Systems whose web view carries request bodies on a custom scheme. Elsewhere
  // calls use the message handler, except the channel-data fetch, whose answers
  // may be bytes.
  const schemeCarriesBodies = ['linux', 'macos', 'windows'].includes(osName);

  // Set once the ipc scheme has failed in this page.
  let customProtocolIpcFailed = false;

  // The caller's headers as a plain object of texts, names as the caller wrote them.
  function callerHeaders(options) {
    const headers = options ? options.headers : undefined;
    if (headers == null) {
      return {};
    }
    const entries =
      headers instanceof Headers || Array.isArray(headers) ? Array.from(headers) : Object.entries(headers);
    return Object.fromEntries(entries.map(([name, value]) => [name, String(value)]));
  }

  function sendByMessageHandler(message) {
    const options = Object.assign({}, message.options, {
      headers: callerHeaders(message.options),
      customProtocolIpcBlocked: customProtocolIpcFailed,
    });
    const { data } = processIpcMessage({
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options,
      payload: message.payload,
      __BRIDGE_INVOKE_KEY__: invokeKey,
    });
    window.ipc.postMessage(data);
  }

  function readAnswer(response) {
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0].trim();
    if (contentType === 'application/json') {
      return response.json();
    }
    if (contentType === 'text/plain') {
      return response.text();
    }
    return response.arrayBuffer();
  }

  function sendByScheme(message) {
    const { cmd, callback, error, payload, options } = message;
    const { contentType, data } = processIpcMessage(payload);
    // The bridge's own headers are always valid; alone, they go as a plain object, which
    // is cheaper than a Headers object.
    let headers = {
      'Content-Type': contentType,
      'Bridge-Callback': String(callback),
      'Bridge-Error': String(error),
      'Bridge-Invoke-Key': invokeKey,
    };
    if (options != null && options.headers != null) {
      // Throws at once on a header name or value that HTTP does not allow, so that a
      // caller's mistake rejects that call instead of switching the page's transport.
      const merged = new Headers(callerHeaders(options));
      for (const [name, value] of Object.entries(headers)) merged.set(name, value);
      headers = merged;
    }
    // A plain array is a list of byte values.
    const body = Array.isArray(data) ? new Uint8Array(data) : data;

    const internals = window.__BRIDGE_INTERNALS__;
    const fallBack = (reason) => {
      // A call that has settled meanwhile (rejected when the page came back from the
      // back/forward cache) is not sent again.
      if (!internals.callbacks.has(callback)) {
        return;
      }
      console.warn(
        `[bridge] the ipc scheme failed (${reason}); this page now sends its calls through the message handler`
      );
      customProtocolIpcFailed = true;
      sendByMessageHandler(message);
    };
    nativeFetch(internals.convertFileSrc(cmd, 'ipc'), { method: 'POST', body, headers }).then((response) => {
      const id = response.headers.get('Bridge-Response') === 'ok' ? callback : error;
      // The page callback runs outside the failure branch: one that throws must not make
      // the call run a second time.
      readAnswer(response).then((value) => internals.runCallback(id, value), fallBack);
    }, fallBack);
  }

  function postMessage(message) {
    if (!customProtocolIpcFailed && (schemeCarriesBodies || message.cmd === fetchChannelDataCommand)) {
      sendByScheme(message);
    } else {
      sendByMessageHandler(message);
    }
  }

  Object.defineProperty(window.__BRIDGE_INTERNALS__, 'postMessage', { value: postMessage });
})();
