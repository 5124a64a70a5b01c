#pragma once
// The built-in command families, in the one order in which they are registered
// (after the desktop services, before the bridge's channel family): path, event,
// window, webview, app, resources, image, menu, tray.

#include <vector>

#include "bridge/channel.hpp"
#include "bridge/channel_store.hpp"
#include "families/app/app.hpp"
#include "families/event/event.hpp"
#include "families/family.hpp"
#include "families/path/path.hpp"
#include "families/image/image.hpp"
#include "families/menu/menu.hpp"
#include "families/tray/tray.hpp"
#include "families/resources.hpp"
#include "families/webview/webview.hpp"
#include "families/window/window.hpp"

namespace talvero::families {

// What the built-in families keep for the page in each web view: all of it goes with
// the page's document (a subscriber of the program's bridge::DocumentSubscribers).
struct PageState {
  ResourceTable resources;
  AppListeners app_listeners;
  EventHub events;  // the event listener records

  void document_gone(const bridge::GoneDocument& gone) {
    resources.document_gone(gone);
    app_listeners.document_gone(gone);
    events.document_gone(gone);
  }
};

// What the families act on. `state` and `windows` must outlive the families.
struct FamilyHosts {
  AppIdentity identity;
  PageState& state;
  WindowHost& windows;
  PathHost paths;
  EventFamilyGlue event_glue = {};
  ImageCodec image_codec;
  MenuHost& menus;
  TrayHost& trays;
  bridge::ChannelOpener channels;  // the host ends of channels that pages pass
};

// The built-in families in registration order.
[[nodiscard]] std::vector<Family> builtin_families(FamilyHosts hosts);

}  // namespace talvero::families
