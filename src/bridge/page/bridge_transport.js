'use strict';
// Sends one call to the host. Calls go as a POST on the ipc scheme until that fails
// once in this page; from then on they go through the "ipc" message handler. The
// invoke key lives only in this closure.
//
// Every built-in that a call uses is taken here, at document start, before any page
// code runs: a page that replaces a global or a prototype's method later sees none of
// the bridge's calls through it (only the console warning goes to the page's console
// as it is then). Objects that hold the key have no prototype, so that
// no getter a page puts on Object.prototype is ever asked for one of their members.
(function () {
  // The key of the platform's pages, meant only for a document whose security origin is
  // `ownOrigin`; every other document gets the remote key, whose calls the host judges
  // as remote. A document of another origin never holds `ownKey` (null in its copy of
  // this script).
  const ownOrigin = __TEMPLATE_own_origin__;
  const ownKey = __TEMPLATE_own_key__;
  const remoteKey = __TEMPLATE_remote_key__;
  // The second key of the platform's pages, for the ipc scheme only: it goes nowhere
  // but the headers of the scheme requests this closure sends, never on the relay's
  // event, so that no page code can send a scheme call that holds it. The host reads a
  // request's body only in a call that holds it (null, like ownKey, in the copy for
  // other documents).
  const ownSchemeKey = __TEMPLATE_own_scheme_key__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  // The longest message text the host reads, in UTF-16 code units.
  const maxMessageLength = __TEMPLATE_max_message_length__;
  const messageTooLarge = __TEMPLATE_message_too_large_text__;

  const apply = Reflect.apply;
  const createObject = Object.create;
  const assign = Object.assign;
  const entries = Object.entries;
  const fromEntries = Object.fromEntries;
  const arrayFrom = Array.from;
  const mapHas = Map.prototype.has;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const NativeJSON = JSON;
  const jsonStringify = JSON.stringify;
  const NativeMap = Map;
  const mapEntries = Map.prototype.entries;
  const NativeUint8Array = Uint8Array;
  const NativeArrayBuffer = ArrayBuffer;
  const NativeHeaders = Headers;
  const headersGet = Headers.prototype.get;
  const responseHeaders = Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get;
  const responseJson = Response.prototype.json;
  const responseText = Response.prototype.text;
  const responseArrayBuffer = Response.prototype.arrayBuffer;
  const promiseThen = Promise.prototype.then;
  const substring = String.prototype.substring;
  const split = String.prototype.split;
  const trim = String.prototype.trim;
  const toLowerCase = String.prototype.toLowerCase;
  const NativeString = String;
  const encodeURIComponentNative = encodeURIComponent;
  const nativeFetch = window.fetch;
  const ipc = window.ipc;
  const ipcPost = ipc.postMessage;
  const internals = window.__BRIDGE_INTERNALS__;

  // The document's security origin, not its address: a document that the engine
  // sandboxes (a CSP sandbox, data:) has the opaque origin "null" wherever it was loaded
  // from, and never holds the platform's key. Read here, before any page code runs.
  const documentOrigin = self.origin;
  const invokeKey = ownKey !== null && documentOrigin === ownOrigin ? ownKey : remoteKey;

  // This document's token: every call carries it, and the host names it in every script
  // it sends for the calls, listeners and channels of this document; the bridge runs
  // such a script only in the document whose token it names (see deliver in the core).
  const tokenWords = new Uint32Array(2);
  do {
    crypto.getRandomValues(tokenWords);
  } while (tokenWords[0] === 0 && tokenWords[1] === 0);
  const documentToken = tokenWords[0].toString(16).padStart(8, '0') + tokenWords[1].toString(16).padStart(8, '0');
  Object.defineProperty(window.__BRIDGE_INTERNALS__, 'documentToken', { value: documentToken });

  const keyMember = '{"__BRIDGE_DOCUMENT__":"' + documentToken + '","__BRIDGE_INVOKE_KEY__":"' + invokeKey + '",';

  const processIpcMessage = __TEMPLATE_process_ipc_message_fn__;

  // Systems whose web view carries request bodies on a custom scheme. Elsewhere
  // calls use the message handler, except the channel-data fetch, whose answers
  // may be bytes.
  const schemeCarriesBodies = osName === 'linux' || osName === 'macos' || osName === 'windows';

  // Set once the ipc scheme has failed in this page.
  let customProtocolIpcFailed = false;

  // The caller's headers as a plain object of texts, names as the caller wrote them.
  function callerHeaders(options) {
    const headers = options ? options.headers : undefined;
    if (headers == null) {
      return {};
    }
    const pairs = headers instanceof NativeHeaders || isArray(headers) ? arrayFrom(headers) : entries(headers);
    const texts = [];
    for (let i = 0; i < pairs.length; i++) {
      texts[i] = [pairs[i][0], NativeString(pairs[i][1])];
    }
    return fromEntries(texts);
  }

  function sendByMessageHandler(message) {
    const options = assign({}, message.options, {
      headers: callerHeaders(message.options),
      customProtocolIpcBlocked: customProtocolIpcFailed,
    });
    const envelope = createObject(null);
    envelope.cmd = message.cmd;
    envelope.callback = message.callback;
    envelope.error = message.error;
    envelope.options = options;
    envelope.payload = message.payload;
    // The key never passes through the encoder: it is put in front of the encoded text.
    const { data } = processIpcMessage(envelope);
    const text = keyMember + apply(substring, data, [1]);
    if (text.length > maxMessageLength) {
      internals.runCallback(message.error, messageTooLarge);
      return;
    }
    apply(ipcPost, ipc, [text]);
  }

  function header(response, name) {
    return apply(headersGet, apply(responseHeaders, response, []), [name]);
  }

  function readAnswer(response) {
    const contentType = apply(trim, apply(split, header(response, 'Content-Type') || '', [','])[0], []);
    if (contentType === 'application/json') {
      return apply(responseJson, response, []);
    }
    if (contentType === 'text/plain') {
      return apply(responseText, response, []);
    }
    return apply(responseArrayBuffer, response, []);
  }

  const bridgeHeaderNames = [
    'content-type', 'bridge-callback', 'bridge-error', 'bridge-invoke-key', 'bridge-document', 'bridge-scheme-key',
  ];

  function sendByScheme(message) {
    const { cmd, callback, error, payload, options } = message;
    const { contentType, data } = processIpcMessage(payload);
    const headers = createObject(null);
    if (options != null && options.headers != null) {
      const caller = callerHeaders(options);
      // Throws at once on a header name or value that HTTP does not allow, so that a
      // caller's mistake rejects that call instead of switching the page's transport.
      new NativeHeaders(caller);
      const names = entries(caller);
      for (let i = 0; i < names.length; i++) {
        const lower = apply(toLowerCase, names[i][0], []);
        if (lower !== bridgeHeaderNames[0] && lower !== bridgeHeaderNames[1] &&
            lower !== bridgeHeaderNames[2] && lower !== bridgeHeaderNames[3] && lower !== bridgeHeaderNames[4] &&
            lower !== bridgeHeaderNames[5]) {
          headers[names[i][0]] = names[i][1];
        }
      }
    }
    headers['Content-Type'] = contentType;
    headers['Bridge-Callback'] = NativeString(callback);
    headers['Bridge-Error'] = NativeString(error);
    headers['Bridge-Invoke-Key'] = invokeKey;
    headers['Bridge-Document'] = documentToken;
    if (invokeKey === ownKey) {
      headers['Bridge-Scheme-Key'] = ownSchemeKey;
    }
    const init = createObject(null);
    init.method = 'POST';
    // The body is a text or a typed array, nothing else: the scheme key lets the host
    // read it, and the engine crashes reading a Blob. A plain array is a list of byte
    // values; what passed for an ArrayBuffer (by its prototype, which page code can set
    // on a Blob) is viewed as bytes.
    init.body = typeof data === 'string' || data === undefined || isView(data) ? data : new NativeUint8Array(data);
    init.headers = headers;

    const fallBack = (reason) => {
      // A call that has settled meanwhile (rejected when the page came back from the
      // back/forward cache) is not sent again.
      if (!apply(mapHas, internals.callbacks, [callback])) {
        return;
      }
      // The page's own console, whatever it is now: the warning is for the page's logs.
      console.warn(
        `[bridge] the ipc scheme failed (${reason}); this page now sends its calls through the message handler`
      );
      customProtocolIpcFailed = true;
      sendByMessageHandler(message);
    };
    // The address that convertFileSrc(cmd, 'ipc') gives.
    const address = 'ipc://localhost/' + encodeURIComponentNative(cmd);
    const sent = apply(nativeFetch, window, [address, init]);
    apply(promiseThen, sent, [
      (response) => {
        const id = header(response, 'Bridge-Response') === 'ok' ? callback : error;
        // The page callback runs outside the failure branch: one that throws must not make
        // the call run a second time.
        apply(promiseThen, readAnswer(response), [(value) => internals.runCallback(id, value), fallBack]);
      },
      fallBack,
    ]);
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
