// The `image` namespace of the page API: a part of the page API's closure, joined in at
// build time between src/bridge/page/api_core.js and api_assembly.js (see there).
  // ---- image -------------------------------------------------------------------

  // Bytes as the host reads them: a plain array of numbers 0..255.
  function byteArray(bytes) {
    if (bytes instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(bytes));
    }
    if (ArrayBuffer.isView(bytes)) {
      return Array.from(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength));
    }
    return Array.from(bytes);
  }

  // An RGBA image held by the host (four bytes a pixel, rows from the top-left).
  function buildImage(core) {
    const invoke = core.invoke;

    class Image extends core.Resource {
      static async new(rgba, width, height) {
        return new Image(await invoke('plugin:image|new', { rgba: byteArray(rgba), width, height }));
      }

      // Any format the host decodes: PNG, JPEG, ICO, SVG, GIF, BMP, ...
      static async fromBytes(bytes) {
        return new Image(await invoke('plugin:image|from_bytes', { bytes: byteArray(bytes) }));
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

