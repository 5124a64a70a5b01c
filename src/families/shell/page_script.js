'use strict';
// Links meant for a new window (target "_blank") to web, mail and telephone addresses
// open in the desktop's own programs instead of a new window that would open nothing.
// The handler sits on the body as it is when the document is ready, bubbling phase.
function openInDesktop(event) {
  for (let node = event.target; node; node = node.parentElement) {
    if (!(node instanceof Element) || !node.matches('a')) {
      continue;
    }
    // The nearest link decides, whatever the decision.
    const href = node.href;
    if (typeof href === 'string' && href !== '' && node.target === '_blank' &&
        (href.startsWith('http://') || href.startsWith('https://') || href.startsWith('mailto:') ||
         href.startsWith('tel:'))) {
      window.__BRIDGE_INTERNALS__.invoke('plugin:shell|open', { path: href });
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
