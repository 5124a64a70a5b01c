#pragma once
// The one place that wires the command families to their hosts.
#include "runtime/application.hpp"

namespace talvero::app {

// The desktop services first (`shell`, `notification`), then the built-in families
// (path, event, window, webview, app, resources, image, menu, tray), each with the
// runtime's host it acts on; the page scripts of `shell`, `notification`, `path`,
// `event` and `window` in that order. Fails when a service cannot start.
util::Result<runtime::ComposedFamilies> compose_families(const runtime::RuntimeHosts& hosts);

}  // namespace talvero::app
