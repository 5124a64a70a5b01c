// Turns a payload into a request body. Byte-like payloads (an ArrayBuffer, a typed
// array or a plain array) travel unchanged as octet-stream; everything else becomes
// JSON text. While serialising, a Map becomes a plain object of its entries, a
// Uint8Array or an ArrayBuffer an array of byte values, and an object with a
// __BRIDGE_TO_IPC_KEY__ method (channels, for example) whatever that method returns.
function processIpcMessage(message) {
  if (message instanceof ArrayBuffer || ArrayBuffer.isView(message) || Array.isArray(message)) {
    return { contentType: 'application/octet-stream', data: message };
  }
  const data = JSON.stringify(message, function (key, value) {
    if (value === null || typeof value !== 'object') {
      return value;
    }
    if (value instanceof Map) {
      return Object.fromEntries(value.entries());
    }
    if (value instanceof Uint8Array) {
      return Array.from(value);
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (typeof value.__BRIDGE_TO_IPC_KEY__ === 'function') {
      return value.__BRIDGE_TO_IPC_KEY__();
    }
    return value;
  });
  return { contentType: 'application/json', data };
}
