// Runs the methods that cmake/family_commands.cmake made from methods/demo/commands.txt
// (the generated demo.js, argv[2]) on small classes: what the made methods send and how
// they sit on the prototype, and the two faults of page.js that stop the page API.
const assert = require('assert');
const fs = require('fs');

const generated = fs.readFileSync(process.argv[2], 'utf8');
const { itemMethods } = new Function(`${generated}\nreturn { itemMethods };`)();

const sent = [];
const invoke = (command, args) => {
  sent.push(args === undefined ? [command] : [command, Object.keys(args), Object.values(args)]);
  return Promise.resolve('answer');
};

// The class as page.js would write it: the placed method by hand, the rest made.
class Item {
  constructor(label) { this.label = label; }
  size() { return 3; }
}
itemMethods(Item, invoke);
const item = new Item('one');
assert.ok(item.open('/a') instanceof Promise);
item.open('/b', 'viewer');
item.close();
assert.deepStrictEqual(sent, [
  ['plugin:demo|open', ['label', 'path', 'with', 'mode'], ['one', '/a', null, 'r']],
  ['plugin:demo|open', ['label', 'path', 'with', 'mode'], ['one', '/b', 'viewer', 'r']],
  ['plugin:demo|close'],
]);
// As class syntax defines a method: on the prototype, not enumerable, no constructor.
for (const name of ['open', 'close']) {
  assert.deepStrictEqual(Object.getOwnPropertyDescriptor(Item.prototype, name),
                         { value: Item.prototype[name], writable: true, enumerable: false, configurable: true });
  assert.strictEqual(Item.prototype[name].name, name);
  assert.throws(() => new item[name](), TypeError);
}
assert.deepStrictEqual(Object.keys(item), ['label']);
// A subclass keeps them, with `this` its own instance.
class Sub extends Item {}
new Sub('two').close();
assert.deepStrictEqual(sent.at(-1), ['plugin:demo|close']);
Sub.prototype.open.call({ label: 'three' }, '/c');
assert.deepStrictEqual(sent.at(-1)[2], ['three', '/c', null, 'r']);

// page.js makes a method that a line makes too, by hand or inherited: stop.
for (const Twice of [class { close() {} size() {} }, class extends class { open() {} } { size() {} }]) {
  assert.throws(() => itemMethods(Twice, invoke),
                /^TypeError: demo: page\.js and commands\.txt both make the method Item#(close|open)$/);
}
// page.js lacks the method a line places: stop.
assert.throws(() => itemMethods(class {}, invoke), /^TypeError: demo: page\.js gives no method Item#size$/);
console.log('methods: ok');
