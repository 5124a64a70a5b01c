// Turns a payload into a request body. Byte-like payloads (an ArrayBuffer, a typed
// array or a plain array) travel unchanged as octet-stream; everything else becomes
// JSON text. While serialising, a Map becomes a plain object of its entries, a
// Uint8Array or an ArrayBuffer an array of byte values, and an object with a
// __BRIDGE_TO_IPC_KEY__ method (channels, for example) whatever that method returns.
// Inlined into the transport, whose closure holds the built-ins it uses, taken before
// any page code ran.
function processIpcMessage(message) {
  if (message instanceof NativeArrayBuffer || isView(message) || isArray(message)) {
    return { contentType: 'application/octet-stream', data: message };
  }
  const data = apply(jsonStringify, NativeJSON, [
    message,
    function (key, value) {
      if (value === null || typeof value !== 'object') {
        return value;
      }
      if (value instanceof NativeMap) {
        return fromEntries(apply(mapEntries, value, []));
      }
      if (value instanceof NativeUint8Array) {
        return arrayFrom(value);
      }
      if (value instanceof NativeArrayBuffer) {
        return arrayFrom(new NativeUint8Array(value));
      }
      if (typeof value.__BRIDGE_TO_IPC_KEY__ === 'function') {
        return value.__BRIDGE_TO_IPC_KEY__();
      }
      return value;
    },
  ]);
  return { contentType: 'application/json', data };
}
