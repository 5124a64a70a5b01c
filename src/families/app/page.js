// The `app` namespace of the page API: a part of the page API's closure, joined in at
// build time between src/bridge/page/api_core.js and api_assembly.js (see there).
  // ---- app ---------------------------------------------------------------------

  // The program's identity. Application-level listeners exist in the family's
  // bookkeeping, but no application-level event is sent on Linux.
  function buildApp(core) {
    const invoke = core.invoke;

    // Every member sends one command: commands.txt declares them all.
    return appMembers(invoke, {});
  }
  namespace('app', (built) => buildApp(built.core));

