'use strict';
// Links meant for a new window (target "_blank") to web, mail and telephone addresses
// open in the desktop's own programs instead of a new window that would open nothing.
// Links to the page's own origin are left to the engine: the program shows a new window
// of the platform's own pages in its window, and hands the others to the desktop itself.
// The handler sits on the body as it is when the document is ready, bubbling phase.
function openInDesktop(event) {
  for (let node = event.target; node; node = node.parentElement) {
    if (!(node instanceof Element) || !node.matches('a')) {
      continue;
    }
    // The nearest link decides, whatever the decision.
    const href = node.href;
    const web = typeof href === 'string' && (href.startsWith('http://') || href.startsWith('https://'));
    // The host decides about these by the real address (a page can only make a link
    // look like its own, and then the host hands a foreign one to the desktop).
    const origin = window.location ? window.location.origin : undefined;
    if (web && typeof origin === 'string' && origin !== 'null' && node.origin === origin) {
      return;
    }
    if (typeof href === 'string' && href !== '' && node.target === '_blank' &&
        (web || href.startsWith('mailto:') || href.startsWith('tel:'))) {
      const internals = window.__BRIDGE_INTERNALS__;
      (internals.apiInvoke || internals.invoke)('plugin:shell|open', { path: href });
      event.preventDefault();
    }
    return;
  }
}

function install() {
  if (document.body) {
    document.body.addEventListener('click', openInDesktop);
  }
}

if (document.readyState === 'interactive' || document.readyState === 'complete') {
  install();
} else {
  window.addEventListener('DOMContentLoaded', install, true);
}
