'use strict';
// Runs the bridge's core script under node in a page of its own and delivers into it the
// way the host's scripts do: a delivery whose token is another document's does nothing,
// and one for this document builds its value without any global that page code replaced.
// Usage: node page_delivery.js <folder of the bridge's page scripts>
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const folder = process.argv[2];
const token = '00000000000000ab';

const page = vm.createContext({ console: { warn() {}, error() {} }, Buffer });
const run = (script) => vm.runInContext(script, page);
// A value of the page's realm as a plain value of this one.
const plain = (value) => JSON.parse(JSON.stringify(value));
run(`window = globalThis; self = globalThis;
     crypto = { getRandomValues: (a) => { for (let i = 0; i < a.length; i++) a[i] = i + 1; return a; } };
     Crypto = { prototype: { getRandomValues(a) { return crypto.getRandomValues(a); } } };
     atob = (text) => Buffer.from(text, 'base64').toString('latin1');
     addEventListener = () => {};`);
run(fs.readFileSync(path.join(folder, 'bridge_init.js'), 'utf8'));
// The transport's part: the document's token, and the way out.
run(`window.sent = [];
     Object.defineProperty(window.__BRIDGE_INTERNALS__, 'documentToken', { value: '${token}' });
     Object.defineProperty(window.__BRIDGE_INTERNALS__, 'postMessage', { value: (m) => window.sent.push(m) });`);
run(fs.readFileSync(path.join(folder, 'bridge_core.js'), 'utf8'));

// Page code, after the bridge: it takes over every global that a delivery could use and
// notes each use (in an object: its own arrays would meet the index setter below).
run(`const seen = {};
     let uses = 0;
     const note = (name) => { seen['use' + uses++] = name; };
     window.uses = () => Object.values(seen);
     const parse = JSON.parse;
     JSON.parse = function (...args) { note('JSON.parse'); return parse(...args); };
     const atob0 = atob;
     window.atob = function (...args) { note('atob'); return atob0(...args); };
     const assign = Object.assign;
     Object.assign = function (...args) { note('Object.assign'); return assign(...args); };
     window.Uint8Array = function () { note('Uint8Array'); };
     Object.defineProperty(Object.getPrototypeOf(Int8Array.prototype), 'buffer', {
       get() { note('buffer'); return null; } });
     Object.defineProperty(Array.prototype, '1', { set(v) { note('Array[1] = ' + v); }, configurable: true });
     window.__internal_unstable_listeners_object_id__ = new Proxy({}, { get() { note('listeners'); } });
     const got = {};
     let count = 0;
     window.keep = (value) => { got['value' + count++] = value; };
     window.got = () => Object.values(got);`);

const internals = 'window.__BRIDGE_INTERNALS__';
const callback = run(`${internals}.transformCallback(keep)`);
const deliveries = (t) => [
  `${internals}.deliver("${t}", ${callback}, 0, {"a":[1,"x"]})`,
  `${internals}.deliver("${t}", ${callback}, 1, '{"b":"it\\'s"}')`,
  `${internals}.deliver("${t}", ${callback}, 2, [1,2,255], 4)`,
  `${internals}.deliver("${t}", ${callback}, 3, 'AQL/')`,
  `${internals}.deliver("${t}", ${callback}, 5, null, 7)`,
  `${internals}.listen("${t}", 'saved', 3, {"kind":"Any"}, ${callback})`,
  `${internals}.emit("${t}", 'saved', {"n":1}, [3])`,
];

// Another document's token: nothing happens, nothing is read.
for (const script of deliveries('00000000000000ac')) run(script);
assert.deepStrictEqual(plain(run('window.got()')), []);
assert.deepStrictEqual(plain(run('window.uses()')), []);

// This document's: every value arrives, built without the page's globals.
for (const script of deliveries(token)) run(script);
assert.deepStrictEqual(plain(run('window.uses()')), []);
const got = run('window.got()');
assert.strictEqual(got.length, 6);
assert.deepStrictEqual(plain(got[0]), { a: [1, 'x'] });
assert.deepStrictEqual(plain(got[1]), { b: "it's" });
assert.strictEqual(Object.prototype.toString.call(got[2].message), '[object ArrayBuffer]');
assert.deepStrictEqual([...Buffer.from(got[2].message)], [1, 2, 255]);
assert.strictEqual(got[2].index, 4);
assert.strictEqual(got[3].length, 3);
assert.deepStrictEqual([got[3][0], got[3][1], got[3][2]], [1, 2, 255]);
assert.deepStrictEqual(plain(got[4]), { end: true, index: 7 });
assert.deepStrictEqual(plain(got[5]), { event: 'saved', payload: { n: 1 }, id: 3 });

// A stored body is fetched through the bridge's own invoke.
run(`${internals}.deliver("${token}", ${callback}, 4, 9, 2)`);
const sent = run('window.sent');
assert.strictEqual(sent.length, 1);
assert.strictEqual(sent[0].cmd, 'plugin:__BRIDGE_CHANNEL__|fetch');
assert.strictEqual(sent[0].options.headers['Bridge-Channel-Id'], '9');
assert.deepStrictEqual(plain(run('window.uses()')), []);
console.log('page delivery: ok');
