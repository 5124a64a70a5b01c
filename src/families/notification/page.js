'use strict';
// The `notification` member of the page API object, added only when that object exists.
// Only sendNotification, requestPermission and isPermissionGranted succeed on Linux;
// the other members reach commands that the host does not offer here.
if (window.__BRIDGE__) {
  var __BRIDGE_PLUGIN_NOTIFICATION__ = (function () {
    // The API's own invoke, which asks the page's test doubles first (mocks.mockIPC);
    // sendNotification and requestPermission go through the page's `Notification`,
    // which does the same.
    const core = window.__BRIDGE__.core;
    const invoke = core.invoke;

    function sendNotification(options) {
      if (typeof options === 'string') {
        new window.Notification(options);
      } else {
        new window.Notification(options.title, options);
      }
    }

    function requestPermission() {
      return window.Notification.requestPermission();
    }

    async function isPermissionGranted() {
      if (window.Notification.permission !== 'default') {
        return window.Notification.permission === 'granted';
      }
      return invoke('plugin:notification|is_permission_granted');
    }

    function listen(event, callback) {
      return core.addPluginListener('notification', event, callback);
    }

    class Schedule {
      static at(date, repeating = false, allowWhileIdle = false) {
        return { at: { date, repeating, allowWhileIdle } };
      }

      static interval(interval, allowWhileIdle = false) {
        return { interval: { interval, allowWhileIdle } };
      }

      static every(kind, count, allowWhileIdle = false) {
        return { every: { interval: kind, count, allowWhileIdle } };
      }
    }

    // Name -> value, and value -> name.
    function twoWay(entries) {
      const table = {};
      for (const [name, value] of Object.entries(entries)) {
        table[name] = value;
        table[value] = name;
      }
      return Object.freeze(table);
    }

    return Object.freeze({
      sendNotification,
      requestPermission,
      isPermissionGranted,
      registerActionTypes: (types) => invoke('plugin:notification|register_action_types', { types }),
      pending: () => invoke('plugin:notification|get_pending'),
      cancel: (notifications) => invoke('plugin:notification|cancel', { notifications }),
      cancelAll: () => invoke('plugin:notification|cancel'),
      active: () => invoke('plugin:notification|get_active'),
      removeActive: (notifications) => invoke('plugin:notification|remove_active', { notifications }),
      removeAllActive: () => invoke('plugin:notification|remove_active'),
      createChannel: (channel) => invoke('plugin:notification|create_channel', { ...channel }),
      removeChannel: (id) => invoke('plugin:notification|delete_channel', { id }),
      channels: () => invoke('plugin:notification|list_channels'),
      onNotificationReceived: (callback) => listen('notification', callback),
      onAction: (callback) => listen('actionPerformed', callback),
      Schedule,
      ScheduleEvery: Object.freeze({
        Year: 'year',
        Month: 'month',
        TwoWeeks: 'twoWeeks',
        Week: 'week',
        Day: 'day',
        Hour: 'hour',
        Minute: 'minute',
        Second: 'second',
      }),
      Importance: twoWay({ None: 0, Min: 1, Low: 2, Default: 3, High: 4 }),
      Visibility: twoWay({ Secret: -1, Private: 0, Public: 1 }),
    });
  })();
  Object.defineProperty(window.__BRIDGE__, 'notification', { value: __BRIDGE_PLUGIN_NOTIFICATION__ });
}
