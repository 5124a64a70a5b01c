'use strict';
window.__BRIDGE_INTERNALS__.plugins.path = { sep: '/', delimiter: ':' };
