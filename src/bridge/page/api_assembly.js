  // ---- assembly ----------------------------------------------------------------

  // The shared namespaces first, then the families' in the order of their parts; the
  // object lists them by name.
  function build() {
    const built = { core: buildCore(), dpi: buildDpi(), mocks: buildMocks() };
    for (const { name, build: make } of builders) {
      built[name] = make(built);
    }
    const api = {};
    for (const name of Object.keys(built).sort()) {
      Object.defineProperty(api, name, { value: Object.freeze(built[name]), enumerable: true });
    }
    // The scripts that ran before this one call the host through here, so that the
    // doubles of `mocks` reach them too. Defined before any page code runs, and fixed.
    Object.defineProperty(internals(), 'apiInvoke', { value: built.core.invoke });
    return api;
  }

  return build();
})();
window.__BRIDGE__ = __BRIDGE_IIFE__;
