'use strict';
// The page API's test doubles (mocks.mockIPC) take every call that a member of the API
// makes: every member and listener of the shipped page scripts is run as
// page_commands.js runs them, once as shipped and once with a double set, and the calls
// that reached the host the first time must reach the double the second time, none of
// them the host. The only calls left to the host are those of the page scripts that act
// on the user's own clicks, which the reference names (docs/page-api.md, "mocks").
//
// Arguments: the source folder, and the page API's parts joined with "+" as the build
// joins them (TALVERO_PAGE_API).
const fs = require('fs');
const path = require('path');
const assert = require('assert');
const { any, runAll, currentMember, takeSent } = require('./page_commands.js');

const source = process.argv[2];
const read = (relative) => fs.readFileSync(path.join(source, relative), 'utf8');
// As the page bridge wraps a family's script, with the notification script's placeholder
// filled as this host fills it.
const family = (name) =>
  '(function () { ' + read(`src/families/${name}/page_script.js`).replace('__TEMPLATE_is_windows__', 'false') +
  ' })();';
const scripts = [
  ...['shell', 'notification', 'path', 'event', 'window'].map((name) => ({ name: 'family_' + name, text: family(name) })),
  { name: 'page_api', text: process.argv[3].split('+').map((file) => fs.readFileSync(file, 'utf8')).join('') },
  { name: 'notification_api', text: read('src/families/notification/page.js') },
  { name: 'shell_api', text: read('src/families/shell/page.js') },
];

// The calls that the doubles do not take: the scripts that act on a click on a link that
// opens elsewhere, and on a double press on a drag area.
const leftToTheHost = [];

const key = (call) => `${call.member.replace('(callback)', '')} ${call.command}`;
const byMember = (calls) => [...new Set(calls.filter((c) => !c.member.startsWith('load')).map(key))].sort();

(async () => {
  const shipped = byMember(await runAll(scripts));
  assert.ok(shipped.length > 100, `only ${shipped.length} calls were made: the run broke`);

  const doubled = [];
  let cleared = null;
  const host = byMember(
    await runAll(scripts, (page) => {
      page.roots.mocks.mockIPC((command) => {
        doubled.push({ member: currentMember(), command: String(command) });
        return any;
      });
      cleared = page;
    })
  );
  assert.deepStrictEqual(host, leftToTheHost, 'calls that reached the host although a double was set');
  assert.deepStrictEqual(byMember(doubled), shipped.filter((call) => !leftToTheHost.includes(call)),
                         'the double did not take the same calls as the host did without it');

  // clearMocks gives the calls back to the host, the page's Notification's as well.
  cleared.roots.mocks.clearMocks();
  doubled.length = 0;
  takeSent();
  cleared.window.Notification('title');
  await cleared.roots.core.invoke('plugin:app|name');
  assert.deepStrictEqual(takeSent().map((call) => call.command), ['plugin:notification|notify', 'plugin:app|name']);
  assert.deepStrictEqual(doubled, []);
  console.log(`${shipped.length} calls of the page API's members reach the double`);
})().catch((error) => {
  console.error(error.message || error);
  process.exit(1);
});
