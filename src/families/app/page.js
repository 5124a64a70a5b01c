// The `app` namespace of the page API: a part of the page API's closure, joined in at
// build time between src/bridge/page/api_core.js and api_assembly.js (see there).
  // ---- app ---------------------------------------------------------------------

  // The program's identity. Application-level listeners exist in the family's
  // bookkeeping, but no application-level event is sent on Linux.
  function buildApp(core) {
    const invoke = core.invoke;

    return {
      getName: () => invoke('plugin:app|name'),
      getVersion: () => invoke('plugin:app|version'),
      getIdentifier: () => invoke('plugin:app|identifier'),
      getBridgeVersion: () => invoke('plugin:app|bridge_version'),
      getBundleType: () => invoke('plugin:app|bundle_type'),
    };
  }
  namespace('app', (built) => buildApp(built.core));

