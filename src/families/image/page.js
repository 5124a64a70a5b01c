// The `image` namespace of the page API: a part of the page API's closure, joined in at
// build time between src/bridge/page/api_core.js and api_assembly.js (see there).
  // ---- image -------------------------------------------------------------------

  // Bytes as the host reads them: base64 text, a third larger than the bytes (a JSON array
  // of numbers would be up to four times as large, and a 512 x 512 image would pass the
  // 4 MiB limit of a call). An array that holds anything but integers 0..255 goes as it
  // is, and the host names the value it refuses.
  function byteText(bytes) {
    let view;
    if (bytes instanceof ArrayBuffer) {
      view = new Uint8Array(bytes);
    } else if (ArrayBuffer.isView(bytes)) {
      view = new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    } else {
      const array = Array.from(bytes);
      if (!array.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)) {
        return array;
      }
      view = Uint8Array.from(array);
    }
    // fromCharCode takes its arguments on the stack: a slice at a time.
    const parts = [];
    for (let i = 0; i < view.length; i += 0x8000) {
      parts.push(String.fromCharCode.apply(null, view.subarray(i, i + 0x8000)));
    }
    return btoa(parts.join(''));
  }

  // An RGBA image held by the host (four bytes a pixel, rows from the top-left).
  function buildImage(core) {
    const invoke = core.invoke;

    class Image extends core.Resource {
      static async new(rgba, width, height) {
        return new Image(await invoke('plugin:image|new', { rgba: byteText(rgba), width, height }));
      }

      // Any format the host decodes: PNG, JPEG, ICO, SVG, GIF, BMP, ...
      static async fromBytes(bytes) {
        return new Image(await invoke('plugin:image|from_bytes', { bytes: byteText(bytes) }));
      }

      static async fromPath(path) {
        return new Image(await invoke('plugin:image|from_path', { path }));
      }

      // The pixels as a Uint8Array of width * height * 4 bytes.
      async rgba() {
        const bytes = await invoke('plugin:image|rgba', { rid: this.rid });
        return new Uint8Array(bytes);
      }
    }
    // The methods that send one command and give its answer as it comes: commands.txt.
    imageMethods(Image, invoke);

    return { Image };
  }
  namespace('image', (built) => buildImage(built.core));

