'use strict';
// Marks the page as shown inside the desktop host and creates the bridge object
// that the following scripts fill in.
Object.defineProperty(window, 'isDesktopHost', { value: true });
if (!('__BRIDGE_INTERNALS__' in window)) {
  Object.defineProperty(window, '__BRIDGE_INTERNALS__', { value: { plugins: {} } });
}
