/*
 * Puts the program's icon in the tray and turns its menu choices into actions on the main window.
 * The ids given to the items are the only link between the two halves, so an id changed in one
 * must change in the other. Nothing reaches the application until the last step, so an earlier
 * error leaves no tray icon behind.
 */
#include "app/tray_menu.hpp"

#include "app/main_window.hpp"
#include "util/i18n.hpp"

namespace talvero::app {

util::Result<void> build_tray(runtime::Application& app) {
  auto quit = runtime::MenuItem::create("quit", _("Quit Talvero"), true, std::nullopt);
  if (!quit) return util::Error{quit.error()};
  auto show = runtime::MenuItem::create("show", _("Show Window"), true, std::nullopt);
  if (!show) return util::Error{show.error()};
  auto hide = runtime::MenuItem::create("hide", _("Hide to Tray"), true, std::nullopt);
  if (!hide) return util::Error{hide.error()};

  // This list sets the order shown, which differs from the order of creation.
  auto menu = runtime::Menu::create({show.value(), hide.value(), quit.value()});
  if (!menu) return util::Error{menu.error()};

  const auto& icon = app.settings().defaultWindowIcon;
  if (!icon) return util::Error{"the settings have no default window icon"};

  runtime::TrayIconSettings tray;
  // The default window icon. (The 64 px picture, program_tray_image(), waits: where no
  // panel takes the icon, the tray library's fall-back path read unmapped memory with it.)
  tray.icon = *icon;
  tray.menu = std::move(menu).value();
  tray.on_menu_event = [&app](const std::string& item_id) { on_tray_menu_event(app, item_id); };
  if (auto added = app.tray_icons().add(std::move(tray)); !added) return util::Error{added.error()};
  return {};
}

void on_tray_menu_event(runtime::Application& app, const std::string& item_id) {
  if (item_id == "quit") {
    // The page is asked first, so the program may keep running after this choice.
    quit_asking_page(app);
  } else if (item_id == "show") {
    show_main_window(app);
  } else if (item_id == "hide") {
    hide_main_window(app);
  }
}

}  // namespace talvero::app
