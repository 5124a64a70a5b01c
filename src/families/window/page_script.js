'use strict';
// Drag areas: a left-button press on an element marked data-bridge-drag-region
// (with any value but "false") belongs to the area, not to the page: the press does
// not select text or reach the page's own handlers, and a double press toggles
// maximize. Only the pressed element itself counts, not its ancestors. Moving the
// window by a drag area is not granted to pages, so a single press asks nothing.
document.addEventListener('mousedown', (event) => {
  const target = event.target;
  if (!(target instanceof Element)) {
    return;
  }
  const region = target.getAttribute('data-bridge-drag-region');
  if (region === null || region === 'false' || event.button !== 0) {
    return;
  }
  if (event.detail !== 1 && event.detail !== 2) {
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
  if (event.detail === 2) {
    const internals = window.__BRIDGE_INTERNALS__;
    (internals.apiInvoke || internals.invoke)('plugin:window|internal_toggle_maximize').catch((e) => console.error(e));
  }
});
