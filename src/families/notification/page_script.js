'use strict';
// Replaces the page's notification interface. A notification goes to the host, which
// shows it through the desktop's notification server; the permission is what the host
// answers. Instances fire no events and have no methods.
const hostIsWindows = __TEMPLATE_is_windows__;
// The page API's invoke once the API is there (it asks the page's test doubles first,
// mocks.mockIPC), the bridge's before.
const invoke = (cmd, args) => {
  const internals = window.__BRIDGE_INTERNALS__;
  return (internals.apiInvoke || internals.invoke)(cmd, args);
};
let permission = hostIsWindows ? 'granted' : 'default';

// Works with and without `new`. The options are copied: the caller's object is
// neither written nor frozen, so it may be used again for the next notification.
function Notification(title, options) {
  const request = Object.assign({}, options || {});
  request.title = title;
  Object.freeze(request);
  // Not awaited, and a rejection is left to the page.
  invoke('plugin:notification|notify', { options: request });
}

Object.defineProperty(Notification, 'requestPermission', {
  value: function requestPermission() {
    return invoke('plugin:notification|request_permission').then((answer) => {
      permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
      return answer;
    });
  },
  writable: true,
  configurable: true,
});

Object.defineProperty(Notification, 'permission', {
  enumerable: true,
  get() {
    return permission;
  },
  set() {
    throw new Error('Readonly property');
  },
});

window.Notification = Notification;

// Settle the permission once per page; until the host answers it reads "default".
if (permission === 'default') {
  invoke('plugin:notification|is_permission_granted').then(
    (granted) => {
      permission = granted === null ? 'default' : granted ? 'granted' : 'denied';
    },
    () => {}  // a page the grant refuses keeps "default"
  );
}
