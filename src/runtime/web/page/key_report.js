// In its own script world, in every frame: tells the program which shortcut keys the page
// let pass (see page_keys.cpp).
'use strict';
addEventListener('keydown', (event) => {
  const key = event.key;
  if (!(event.altKey || event.ctrlKey || key === 'Escape' || /^F[0-9]+$/.test(key))) return;
  if (['Alt', 'Control', 'Shift', 'Meta', 'AltGraph'].includes(key)) return;
  setTimeout(() => { if (!event.defaultPrevented) webkit.messageHandlers.keys.postMessage(key); }, 0);
}, true);
