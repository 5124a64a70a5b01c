/*
 * Serves the tray icon commands of pages. An icon made by "new" is stored in the resource table
 * under a number, and TrayIds links the page's text id to that number. Later commands name the
 * icon by number, which is looked up under the calling page's owner id before anything is changed.
 * TrayIds holds only weak references, so an icon that is closed or dropped elsewhere disappears
 * from it at the page's next lookup or addition. The handlers share one TrayFamily, which refers
 * to the table and the host without owning them.
 */
#include "families/tray/tray.hpp"

#include <mutex>
#include <utility>

namespace talvero::families {

namespace {

// Which tray ids each page uses, for `get_by_id` and `remove_by_id`.
class TrayIds {
 public:
  // The weak pointer keeps the index from holding an icon alive. An entry already stored under the
  // same page and id is replaced.
  void add(bridge::OwnerId owner, const std::string& id, ResourceId rid, std::weak_ptr<TrayResource> tray) {
    std::lock_guard lock(mutex_);
    prune(owner);
    ids_[owner][id] = {rid, std::move(tray)};
  }
  // The live icon's resource id; nothing when the page has none by that id.
  std::optional<ResourceId> find(bridge::OwnerId owner, const std::string& id) {
    // Pruning first means that a number found here belonged to a live icon while the lock was
    // held. The icon can still go afterwards, so callers must handle a failed table lookup.
    std::lock_guard lock(mutex_);
    prune(owner);
    auto page = ids_.find(owner);
    if (page == ids_.end()) return std::nullopt;
    auto it = page->second.find(id);
    if (it == page->second.end()) return std::nullopt;
    return it->second.first;
  }

 private:
  // Forgets icons that are gone (closed, or their page's document went).
  void prune(bridge::OwnerId owner) {
    // The caller must hold the mutex: std::mutex is not recursive, so locking again here would be
    // an error. Only the given page's entries are looked at.
    auto page = ids_.find(owner);
    if (page == ids_.end()) return;
    std::erase_if(page->second, [](auto& entry) { return entry.second.second.expired(); });
    // A page without icons keeps no empty map. This can remove the page's entry, so find looks the
    // page up afresh after pruning.
    if (page->second.empty()) ids_.erase(page);
  }

  // Guards ids_, also in find, which changes the map by pruning.
  std::mutex mutex_;
  // Page, then text id, then the resource number with a weak reference that shows whether the icon
  // still exists.
  std::map<bridge::OwnerId, std::map<std::string, std::pair<ResourceId, std::weak_ptr<TrayResource>>>> ids_;
};

// Shared by the command handlers. The table and the host are references and must outlive the
// family.
struct TrayFamily {
  TrayFamily(ResourceTable& t, TrayHost& h) : table(t), host(h) {}
  ResourceTable& table;
  TrayHost& host;
  TrayIds ids;

  util::Result<std::shared_ptr<TrayResource>> tray(const CommandCall& call, ResourceId rid) const {
    return table.get<TrayResource>(call.context.owner, rid);
  }
  // No number is a success with a null pointer, meaning no icon was given; a number that the table
  // does not find is an error. Callers must keep these two apart.
  util::Result<std::shared_ptr<const util::RgbaImage>> image(const CommandCall& call, std::optional<ResourceId> rid) const {
    if (!rid) return std::shared_ptr<const util::RgbaImage>();
    auto found = table.get<Image>(call.context.owner, *rid);
    if (!found) return util::Error{found.error()};
    // This shared_ptr points at the pixels but shares ownership of the whole Image, so nothing is
    // copied and the pixels stay valid even if the page closes the image.
    return std::shared_ptr<const util::RgbaImage>(found.value(), &found.value()->data());
  }
  util::Result<std::shared_ptr<MenuNode>> menu(const CommandCall& call, std::optional<ResourceId> rid) const {
    if (!rid) return std::shared_ptr<MenuNode>();
    auto found = table.get<MenuNode>(call.context.owner, *rid);
    if (!found) return util::Error{found.error()};
    // The table may hold nodes that cannot serve as a menu; one with the id "quit" would be
    // answered with "quit" in quotes and "is not a menu".
    if (!found.value()->has_children()) return util::Error{"\"" + found.value()->id + "\" is not a menu"};
    return found;
  }
};

// The icon and menu are still resource numbers here; the "new" handler turns them into objects.
struct NewArgs {
  std::optional<std::string> id;
  std::optional<ResourceId> icon;
  std::optional<ResourceId> menu;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  std::optional<std::string> temp_dir_path;
};
NewArgs decode_new(ArgReader& r) {
  // The options sit in `options`; a missing one is all defaults.
  NewArgs args;
  const json options = r.optional<json>("options").value_or(json::object());
  if (r.failed()) return args;
  // Tested before the inner reader is built, so an array or a string is reported under "options"
  // with the kind of value received.
  if (!options.is_object()) {
    r.invalid("options", "expected an object, got " + detail::json_kind(options));
    return args;
  }
  const bridge::InvokeBody body(options);  // the reader points into it
  ArgReader o(r.command(), body);
  // The values are matched to the fields of NewArgs by position. Several share a type, so swapping
  // tooltip and title, for example, would compile and mix them up.
  args = {o.optional<std::string>("id"),      o.optional<ResourceId>("icon"),  o.optional<ResourceId>("menu"),
          o.optional<std::string>("tooltip"), o.optional<std::string>("title"), o.optional<std::string>("tempDirPath")};
  // The inner reader is local, so its failure would be lost unless handed to the outer one.
  if (o.failed()) r.invalid("options", o.error());
  return args;
}

struct IdArgs {
  std::string id;
};
IdArgs decode_id(ArgReader& r) { return {r.required<std::string>("id")}; }

// The value is optional even for required arguments, so one handler shape in make_tray_family fits
// both decoders.
template <class T>
struct ValueArgs {
  ResourceId rid = 0;
  std::optional<T> value;
};
template <class T>
auto decode_optional(std::string name) {
  // The name is captured by value because the decoder is kept in the command and runs long after
  // this call. A missing value reaches the handler as an empty optional.
  return [name](ArgReader& r) { return ValueArgs<T>{r.required<ResourceId>("rid"), r.optional<T>(name)}; };
}
template <class T>
auto decode_required(std::string name) {
  // The value is always filled here, which lets the set_visible handler dereference it without a
  // test.
  return [name](ArgReader& r) { return ValueArgs<T>{r.required<ResourceId>("rid"), r.required<T>(name)}; };
}

}  // namespace

Family make_tray_family(ResourceTable& table, TrayHost& host) {
  // Each handler that needs this object captures the pointer, so it lives as long as the last of
  // them.
  auto f = std::make_shared<TrayFamily>(table, host);
  // Runs `apply(tray, args, call)`, which answers whether it worked and if not why.
  auto setter = [f](auto apply) {
    // The icon is found first, so an unknown number is rejected before the arguments are used.
    // `apply` takes the arguments by reference and may move values out of them; null is sent only
    // after it succeeds.
    return [f, apply](auto args, const CommandCall& call, ReplySink& sink) {
      auto tray = f->tray(call, args.rid);
      if (!tray) return sink.reject(tray.error());
      if (util::Result<void> applied = apply(tray.value()->tray(), args, call); !applied)
        return sink.reject(applied.error());
      sink.resolve(nullptr);
    };
  };
  // The indicator decides these itself: accepted, and nothing changes.
  auto not_honoured = [f](auto args, const CommandCall& call, ReplySink& sink) {
    // The icon must still exist: an unknown number is an error here too, although the value is not
    // used.
    auto tray = f->tray(call, args.rid);
    if (!tray) return sink.reject(tray.error());
    sink.resolve(nullptr);
  };

  return Family(
      "tray",
      {
          command("new", decode_new,
                  [f](NewArgs args, const CommandCall& call, ReplySink& sink) {
                    const bridge::OwnerId owner = call.context.owner;
                    if (args.id && args.id->empty()) return sink.reject("a tray icon id cannot be empty");
                    // Only live icons of the same page count, so an id is free again once its icon
                    // is gone, and two pages may use the same one.
                    if (args.id && f->ids.find(owner, *args.id))
                      return sink.reject("a tray icon with the id \"" + *args.id + "\" exists already");
                    // The image and the menu are resolved before the host is asked, so a bad
                    // number leaves no icon behind.
                    auto icon = f->image(call, args.icon);
                    if (!icon) return sink.reject(icon.error());
                    auto menu = f->menu(call, args.menu);
                    if (!menu) return sink.reject(menu.error());
                    auto tray = f->host.create(owner, TrayOptions{std::move(icon).value(), std::move(menu).value(),
                                                                  std::move(args.tooltip), std::move(args.title),
                                                                  std::move(args.temp_dir_path)});
                    if (!tray) return sink.reject(tray.error());
                    // Created with an empty id when the page gave none, since the generated one
                    // needs the number that the table hands out next.
                    auto resource = std::make_shared<TrayResource>(args.id.value_or(""), std::move(tray).value());
                    const ResourceId rid = f->table.add(owner, resource);
                    // Without an id from the page, number 7 gives "tray-7".
                    std::string id = args.id.value_or("tray-" + std::to_string(rid));
                    resource->set_id(id);
                    f->ids.add(owner, id, rid, resource);
                    sink.resolve(json{{"rid", rid}, {"id", id}});
                  }),
          command("get_by_id", decode_id,
                  [f](IdArgs args, const CommandCall& call, ReplySink& sink) {
                    auto rid = f->ids.find(call.context.owner, args.id);
                    // An unknown id is answered with null, not with an error.
                    sink.resolve(rid ? json(*rid) : json(nullptr));
                  }),
          command("remove_by_id", decode_id,
                  [f](IdArgs args, const CommandCall& call, ReplySink& sink) {
                    auto rid = f->ids.find(call.context.owner, args.id);
                    // Answers true when an icon was closed and false when the id is unknown; close
                    // is not called without a number. The index entry is not erased here but
                    // pruned later, once the icon is gone.
                    sink.resolve(rid && f->table.close(call.context.owner, *rid));
                  }),
          command("set_icon", decode_optional<ResourceId>("icon"),
                  setter([f](PageTray& tray, ValueArgs<ResourceId>& args,
                             const CommandCall& call) -> util::Result<void> {
                    auto icon = f->image(call, args.value);
                    if (!icon) return util::Error{icon.error()};
                    // The host's own result is passed on, so a failure to set the icon reaches the
                    // page.
                    return tray.set_icon(std::move(icon).value());
                  })),
          command("set_menu", decode_optional<ResourceId>("menu"),
                  setter([f](PageTray& tray, ValueArgs<ResourceId>& args,
                             const CommandCall& call) -> util::Result<void> {
                    // A missing menu passes a null pointer to set_menu; a number that is unknown
                    // or not a menu leaves the present one untouched.
                    auto menu = f->menu(call, args.value);
                    if (!menu) return util::Error{menu.error()};
                    tray.set_menu(std::move(menu).value());
                    return {};
                  })),
          command("set_tooltip", decode_optional<std::string>("tooltip"),
                  setter([](PageTray& tray, ValueArgs<std::string>& args, const CommandCall&) {
                    tray.set_tooltip(std::move(args.value));
                    return util::Result<void>();
                  })),
          command("set_title", decode_optional<std::string>("title"),
                  setter([](PageTray& tray, ValueArgs<std::string>& args, const CommandCall&) {
                    tray.set_title(std::move(args.value));
                    return util::Result<void>();
                  })),
          command("set_visible", decode_required<bool>("visible"),
                  setter([](PageTray& tray, ValueArgs<bool>& args, const CommandCall&) {
                    tray.set_visible(*args.value);
                    return util::Result<void>();
                  })),
          command("set_temp_dir_path", decode_optional<std::string>("path"),
                  setter([](PageTray& tray, ValueArgs<std::string>& args, const CommandCall&) {
                    // Unlike the tooltip and title setters, this one can fail, and its error
                    // rejects the call.
                    return tray.set_temp_dir_path(std::move(args.value));
                  })),
          command("set_icon_as_template", decode_required<bool>("asTemplate"), not_honoured),
          command("set_show_menu_on_left_click", decode_required<bool>("onLeft"), not_honoured),
      });
}

}  // namespace talvero::families
