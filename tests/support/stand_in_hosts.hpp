#pragma once
// Stand-ins for the runtime behind the built-in families, for tests and fuzz targets
// that run the real family tables without a display: one window "main" with its web
// view on one monitor, menus and trays that show nothing, images that never decode.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "families/registry.hpp"

namespace talvero::test_support {

class FixedWindows final : public families::WindowHost {
 public:
  std::vector<std::string> window_labels() const override { return {"main"}; }
  std::optional<families::WindowState> window_state(std::string_view label) const override {
    if (label != "main") return std::nullopt;
    return families::WindowState{};
  }
  bool window_action(std::string_view label, families::WindowAction) override { return label == "main"; }
  bool set_title(std::string_view label, std::string_view) override { return label == "main"; }
  std::vector<families::MonitorInfo> monitors() const override {
    return {families::MonitorInfo{"screen", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1080}}, 1, true}};
  }
  families::Position cursor_position() const override { return {}; }
  std::vector<families::WebviewInfo> webviews() const override { return {{"main", "main", {}}}; }
};

// Shows nothing; remembers the last popup position it was asked for.
struct InertMenus : families::MenuHost {
  std::optional<std::pair<double, double>> last_popup_at;
  util::Result<void> check_accelerator(std::string_view text) override {
    if (text.empty()) return util::Error{"invalid accelerator \"\""};
    return {};
  }
  util::Result<void> popup(std::shared_ptr<families::MenuNode>, const std::string&,
                           std::optional<std::pair<double, double>> at) override {
    last_popup_at = at;
    return {};
  }
  util::Result<void> set_window_menu(std::shared_ptr<families::MenuNode>, const std::string&) override {
    return {};
  }
  void set_app_menu(std::shared_ptr<families::MenuNode>) override {}
  void menus_changed() override {}
};

struct InertTrays : families::TrayHost {
  util::Result<std::unique_ptr<families::PageTray>> create(bridge::OwnerId, families::TrayOptions) override {
    return util::Error{"no tray"};
  }
};

inline families::ImageCodec inert_image_codec() {
  return families::ImageCodec{
      .decode = [](std::span<const std::uint8_t>) -> util::Result<util::RgbaImage> {
        return util::Error{"cannot decode the image: no decoder"};
      },
      .decode_file = [](const std::string&) -> util::Result<util::RgbaImage> {
        return util::Error{"cannot read the image"};
      },
      .run_blocking = [](std::function<void()> work) { work(); },
  };
}

}  // namespace talvero::test_support
