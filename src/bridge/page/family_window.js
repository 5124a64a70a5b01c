'use strict';
// Drag areas: a left-button press on an element marked data-bridge-drag-region
// (with any value but "false") moves the window; a double press toggles maximize.
// Only the pressed element itself counts, not its ancestors.
document.addEventListener('mousedown', (event) => {
  const target = event.target;
  if (!(target instanceof Element)) {
    return;
  }
  const region = target.getAttribute('data-bridge-drag-region');
  if (region === null || region === 'false' || event.button !== 0) {
    return;
  }
  let command;
  if (event.detail === 1) {
    command = 'plugin:window|start_dragging';
  } else if (event.detail === 2) {
    command = 'plugin:window|internal_toggle_maximize';
  } else {
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
  window.__BRIDGE_INTERNALS__.invoke(command).catch((e) => console.error(e));
});
