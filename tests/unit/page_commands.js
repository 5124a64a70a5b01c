'use strict';
// Runs the shipped page scripts in a bare JavaScript context and records every command
// name they can send: each member of every namespace of window.__BRIDGE__ (enumerable or
// not) is called, every method of every class it holds is called on an instance, every
// callback handed to the bridge is called back, every global a script defines is called,
// and every event listener a script adds gets an event that its conditions accept.
// Template calls (`plugin:${plugin}|...`, a private `#call(name)`) are recorded as sent;
// a family name given by the caller comes out as "<plugin>".
//
// Input (argv[2]): a JSON file {"scripts": [{"name", "text"}...]} in page order.
// Output (stdout): JSON [{"member", "command"}...], in the order of the calls.
// As a module (page_mocks.js), the same runs over scripts that its caller gives.
const fs = require('fs');
const vm = require('vm');

const sent = [];
let member = 'load';

// A value that stands for any argument or answer: callable, constructible, every
// property is itself, it iterates as empty, and as text it is the placeholder of a
// family name. It is no promise (no `then`) and holds no key (`in` is false).
const any = new Proxy(() => {}, {
  get(target, key) {
    if (key === Symbol.toPrimitive) return () => '<plugin>';
    if (key === Symbol.iterator) return function* () {};
    if (key === 'then') return undefined;
    return any;
  },
  apply: () => any,
  construct: () => any,
  has: () => false,
  ownKeys: () => [],
});

class Element {
  constructor(tag) {
    this.tag = tag;
    this.href = 'https://example.com/a.pdf';
    this.target = '_blank';
    this.parentElement = null;
    this.style = {};
  }
  getAttribute() { return ''; }
  matches() { return true; }
  closest() { return this; }
  appendChild() {}
  remove() {}
}

// A page just loaded: a fresh context in which every script has run.
function loadPage(scripts) {
  const page = { listeners: [], callbacks: [] };
  const eventTarget = () => ({
    addEventListener(type, listener) { page.listeners.push({ type, listener }); },
    removeEventListener() {},
    dispatchEvent() { return true; },
  });
  const internals = {
    plugins: {},
    metadata: { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } },
    invoke(command) {
      sent.push({ member, command: String(command) });
      return Promise.resolve(any);
    },
    transformCallback(callback) {
      page.callbacks.push({ member, callback });
      return page.callbacks.length;
    },
    unregisterCallback() {},
    unregisterListener() {},
    convertFileSrc(path, protocol) { return protocol + '://localhost/' + encodeURIComponent(path); },
  };
  const body = new Element('body');
  body.addEventListener = (type, listener) => page.listeners.push({ type, listener });
  const document = Object.assign(eventTarget(), {
    readyState: 'complete',
    body,
    head: new Element('head'),
    createElement: (tag) => new Element(tag),
  });
  const sandbox = Object.assign(eventTarget(), {
    document, Element, console, setTimeout, clearTimeout, btoa, atob,
    crypto: { getRandomValues: (a) => a },
  });
  Object.defineProperty(sandbox, '__BRIDGE_INTERNALS__', { value: internals });
  sandbox.window = sandbox;
  sandbox.globalThis = sandbox;
  const context = vm.createContext(sandbox);
  const before = new Set(Object.getOwnPropertyNames(sandbox));
  for (const script of scripts) {
    member = 'load:' + script.name;
    vm.runInContext(script.text, context, { filename: script.name });
  }
  page.window = sandbox;
  // The API's namespaces (enumerable or not), and the globals the scripts define besides.
  page.roots = {};
  for (const ns of Object.getOwnPropertyNames(sandbox.__BRIDGE__)) page.roots[ns] = sandbox.__BRIDGE__[ns];
  for (const key of Object.getOwnPropertyNames(sandbox)) {
    if (!before.has(key) && !key.startsWith('__BRIDGE')) page.roots['global.' + key] = sandbox[key];
  }
  return page;
}

// Runs one call under a member's name and waits for what it started.
async function run(name, call) {
  member = name;
  try {
    await call();
  } catch (e) {
    // A stand-in answer may not fit what the member makes of it; the command went out.
  }
  await new Promise((resolve) => setTimeout(resolve, 0));
}

function isClass(value) {
  return typeof value === 'function' && /^class\b/.test(Function.prototype.toString.call(value));
}

// The methods of a class and of the classes it extends, up to one that the API names
// itself (whose methods are counted there).
let namedClasses = new Set();

function methodNames(proto) {
  const names = new Set();
  for (let p = proto; p && p !== Object.prototype; p = Object.getPrototypeOf(p)) {
    if (p !== proto && namedClasses.has(p)) break;
    for (const name of Object.getOwnPropertyNames(p)) {
      const d = Object.getOwnPropertyDescriptor(p, name);
      if (name !== 'constructor' && typeof d.value === 'function') names.add(name);
    }
  }
  return [...names];
}

// Each call is made twice: with stand-ins, and with empty lists (which a member that
// takes a list of items passes on without asking the stand-ins for more).
const list = () => Object.assign([], { toString: () => '<plugin>' });
const argumentSets = [[any, any, any], [list(), list(), list()]];

async function exercise(name, value) {
  if (typeof value !== 'function') {
    if (value && typeof value === 'object') {
      for (const key of Object.getOwnPropertyNames(value)) await exercise(name + '.' + key, value[key]);
    }
    return;
  }
  if (isClass(value)) {
    for (const key of Object.getOwnPropertyNames(value)) {
      if (['length', 'name', 'prototype'].includes(key) || typeof value[key] !== 'function') continue;
      for (const args of argumentSets) await run(name + '.' + key, () => value[key](...args));
    }
    let instance;
    await run(name, () => { instance = new value(...argumentSets[0]); });
    if (!instance) return;
    for (const key of methodNames(value.prototype)) {
      for (const args of argumentSets) await run(name + '#' + key, () => instance[key](...args));
    }
    return;
  }
  for (const args of argumentSets) await run(name, () => value(...args));
  for (const key of Object.getOwnPropertyNames(value)) {
    if (['length', 'name', 'prototype', 'arguments', 'caller'].includes(key)) continue;
    const d = Object.getOwnPropertyDescriptor(value, key);
    if (typeof d.value === 'function') {
      for (const args of argumentSets) await run(name + '.' + key, () => d.value(...args));
    }
  }
}

// The classes that the API names itself.
function namedClassesOf(page) {
  const named = new Set();
  for (const ns of Object.values(page.roots)) {
    if (!ns || (typeof ns !== 'object' && typeof ns !== 'function')) continue;
    for (const key of Object.getOwnPropertyNames(ns)) {
      const d = Object.getOwnPropertyDescriptor(ns, key);
      if (isClass(d.value)) named.add(d.value.prototype);
    }
  }
  return named;
}

// Runs every member and every listener of the scripts, each in a page of its own; `prepare(page)`
// runs on each page before its member (page_mocks.js sets the page's doubles there).
async function runAll(scripts, prepare = () => {}) {
  // What the scripts send while the page loads.
  const first = loadPage(scripts);
  await new Promise((resolve) => setTimeout(resolve, 0));
  // Each member in a page of its own, just loaded, as a page would first call it.
  const members = [];
  for (const [root, value] of Object.entries(first.roots)) {
    if (root === 'mocks') continue;  // its doubles would take the calls away from the host
    if (root.startsWith('global.')) {
      members.push([root, []]);
      continue;
    }
    for (const key of Object.getOwnPropertyNames(value)) members.push([root + '.' + key, [root, key]]);
  }
  for (const [name, path] of members) {
    const page = loadPage(scripts);
    prepare(page);
    namedClasses = namedClassesOf(page);
    const value = path.length ? page.roots[path[0]][path[1]] : page.roots[name];
    await exercise(name, value);
    await callBack(page);
  }
  // Every listener, with an event that passes its checks: a left press (single and
  // double), on an element that carries every attribute and is a link opening elsewhere.
  const page = loadPage(scripts);
  prepare(page);
  for (const { type, listener } of page.listeners) {
    for (const detail of [1, 2]) {
      const event = {
        type, detail, button: 0, persisted: true, target: new Element('a'),
        preventDefault() {}, stopImmediatePropagation() {}, stopPropagation() {},
      };
      await run('listener.' + type, () => listener(event));
    }
  }
  return sent.splice(0);
}

if (require.main === module) {
  const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
  runAll(input.scripts).then((calls) => process.stdout.write(JSON.stringify(calls)));
} else {
  module.exports = { any, runAll, currentMember: () => member, takeSent: () => sent.splice(0) };
}

// Every callback handed to the bridge, answered as the host would.
async function callBack(page) {
  for (let i = 0; i < page.callbacks.length; ++i) {
    await run(page.callbacks[i].member + '(callback)', () => page.callbacks[i].callback(any));
  }
}
