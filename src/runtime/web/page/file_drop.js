// In its own script world, in the top frame: hands the page the files dropped on the
// window from the desktop, as a browser does (the engine gives a page no files from
// such a drop). The host calls deliverFileDrop once the drop is done, with the drop's
// place in the page's CSS pixels and each file's name, type, time and bytes (base64).
// The element there gets a dragover; when the page takes it (preventDefault), the drop
// with the files follows. A file field that no handler took is filled, as a browser
// fills it. Returns what became of the files: "drop", "field" or "none".
'use strict';
globalThis.deliverFileDrop = ({ x, y, files }) => {
  const target = document.elementFromPoint(x, y) || document.documentElement;
  if (!target) return 'none';
  const transfer = new DataTransfer();
  for (const file of files) {
    const binary = atob(file.data);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    transfer.items.add(new File([bytes], file.name, { type: file.type, lastModified: file.lastModified }));
  }
  const init = { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, dataTransfer: transfer };
  transfer.effectAllowed = 'copy';
  if (!target.dispatchEvent(new DragEvent('dragover', init))) {
    target.dispatchEvent(new DragEvent('drop', init));
    return 'drop';
  }
  if (target instanceof HTMLInputElement && target.type === 'file' && !target.disabled) {
    target.files = target.multiple ? transfer.files : (() => {
      const one = new DataTransfer();
      one.items.add(transfer.files[0]);
      return one.files;
    })();
    target.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    target.dispatchEvent(new Event('change', { bubbles: true }));
    return 'field';
  }
  return 'none';
};
