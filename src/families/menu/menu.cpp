/*
 * Gives a page its commands for building, reading, changing and showing menus, on top of a graph
 * of shared nodes. Most commands follow one path: a decoder fills a small argument struct, the
 * handler looks up the rid under the caller's owner id, works on the node, tells the host what
 * changed and answers. Links run both ways: a menu holds its children by shared pointer, and each
 * child keeps plain pointers back to its menus, so both sides must change together. Inserts are
 * checked in full before anything is linked, so a refused one leaves the graph as it was.
 */
#include "families/menu/menu.hpp"

#include "bridge/channel.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "families/app/app.hpp"

namespace talvero::families {

namespace {

// Searched in both directions, by kind and by name, so each kind and each name may stand here only
// once. Names match exactly, case included.
constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kind_names{{
    {MenuKind::menu, "Menu"},
    {MenuKind::submenu, "Submenu"},
    {MenuKind::normal, "MenuItem"},
    {MenuKind::check, "Check"},
    {MenuKind::icon, "Icon"},
    {MenuKind::predefined, "Predefined"},
}};

// `name` is what a page sends as `options.item`, and `text` is the label a node gets when the page
// gives none.
struct PredefinedRow {
  Predefined item;
  std::string_view name;
  std::string_view text;
  bool shown;
};
// The separator must stay first, because `row_of` falls back to the first row. A new Predefined
// value needs a row here and a larger array size; without one it would be handled as a separator.
constexpr std::array<PredefinedRow, 18> predefined_rows{{
    {Predefined::separator, "separator", "", true},
    {Predefined::copy, "copy", "Copy", true},
    {Predefined::cut, "cut", "Cut", true},
    {Predefined::paste, "paste", "Paste", true},
    {Predefined::select_all, "select_all", "Select All", true},
    {Predefined::undo, "undo", "Undo", true},
    {Predefined::redo, "redo", "Redo", true},
    {Predefined::minimize, "minimize", "Minimize", true},
    {Predefined::maximize, "maximize", "Maximize", true},
    {Predefined::fullscreen, "fullscreen", "Toggle Full Screen", true},
    {Predefined::close_window, "close_window", "Close Window", true},
    {Predefined::quit, "quit", "Quit", true},
    {Predefined::about, "about", "About", false},
    {Predefined::hide, "hide", "Hide", false},
    {Predefined::hide_others, "hide_others", "Hide Others", false},
    {Predefined::show_all, "show_all", "Show All", false},
    {Predefined::services, "services", "Services", false},
    {Predefined::bring_all_to_front, "bring_all_to_front", "Bring All to Front", false},
}};

const PredefinedRow& row_of(Predefined item) {
  for (const auto& row : predefined_rows)
    if (row.item == item) return row;
  // Each Predefined value has a row, so only a value outside the enum ends up here. The reference
  // points into a static table and stays valid.
  return predefined_rows[0];
}

}  // namespace

std::string_view menu_kind_name(MenuKind kind) {
  for (const auto& [k, name] : kind_names)
    if (k == kind) return name;
  // Reached only by a value outside the enum, since the table covers all six kinds.
  return "MenuItem";
}

std::optional<MenuKind> menu_kind_named(std::string_view name) {
  for (const auto& [kind, text] : kind_names)
    if (text == name) return kind;
  return std::nullopt;
}

// Items that are not shown are found as well: "about" gives Predefined::about, although its row
// says false. An unknown name gives nothing, which `make` turns into an error on `options.item`.
std::optional<Predefined> predefined_named(std::string_view name) {
  for (const auto& row : predefined_rows)
    if (row.name == name) return row.item;
  return std::nullopt;
}

bool predefined_is_shown(Predefined item) { return row_of(item).shown; }
std::string predefined_text(Predefined item) { return std::string(row_of(item).text); }

// ---- the model -----------------------------------------------------------------------

bool MenuNode::contains(const MenuNode& node) const {
  // Compares addresses, not ids, and starts with the children, so a menu does not count as
  // containing itself. The recursion ends because `insert` lets no cycle form.
  for (const auto& child : children)
    if (child.get() == &node || child->contains(node)) return true;
  return false;
}

namespace {

// `make` inserts the children before `add` fills in a missing id, so an error can concern a menu
// that has none yet. A submenu then reads as: the new Submenu.
std::string quoted_name(const MenuNode& node) {
  if (node.id.empty()) return "the new " + std::string(menu_kind_name(node.kind));  // not added yet
  return "\"" + node.id + "\"";
}

std::string twice_text(const MenuNode& item, const MenuNode& menu) {
  return "\"" + item.id + "\" would be in " + quoted_name(menu) + " twice";
}

// Removing one entry is enough, because a menu stands at most once in a child's list. A parent
// that is not in the list changes nothing.
void unlink(std::vector<MenuNode*>& parents, const MenuNode* parent) {
  const auto it = std::find(parents.begin(), parents.end(), parent);
  if (it != parents.end()) parents.erase(it);
}

}  // namespace

// Before the insert every menu holds each node once, so there is one way down from a
// menu to each node below it. The insert adds ways down from this menu and from every
// menu above it (`above`) to every node at or below the items (`below`). It keeps the
// rule when the items' trees share no node, hold no node that a menu above already
// reaches, and do not hold this menu itself.
util::Result<void> MenuNode::check_insert(const std::vector<std::shared_ptr<MenuNode>>& items) const {
  // The walk down from the items fills this with every node that would come under this menu. It
  // serves twice: to find a node that two items share, and as the starting points of the walk
  // upwards at the end.
  std::unordered_map<const MenuNode*, const MenuNode*> below;  // node -> the item it came with
  // 0 when the items are plain, 1 when the deepest one is a submenu holding only plain items.
  std::size_t height = 0;                                      // of the deepest item's tree, in levels
  std::vector<std::pair<const MenuNode*, std::size_t>> stack;  // (node, its level under the item)
  for (const auto& item : items) {
    stack.emplace_back(item.get(), 0);
    while (!stack.empty()) {
      // A copy, not a reference, because the entry is popped right after and the pushes below may
      // move the stack's storage.
      const auto [node, level] = stack.back();
      stack.pop_back();
      // Reaching this menu from an item means the new link would close a cycle, and the recursive
      // walks would not end. The item itself is tested too, at level 0, so putting a menu straight
      // into itself is caught here.
      if (node == this) return util::Error{"\"" + item->id + "\" cannot be put inside itself"};
      // The emplace fails when the node was reached before: the same item listed twice, as in
      // appending [5, 5], or two items whose trees share a node.
      if (!below.emplace(node, item.get()).second) return util::Error{twice_text(*node, *this)};
      // Taken as the maximum over all items, since they are inserted together and the deepest one
      // decides.
      height = std::max(height, level);
      for (const auto& child : node->children) stack.emplace_back(child.get(), level + 1);
    }
  }
  // The menus above, level by level: the last level reached is the longest way up.
  std::unordered_set<const MenuNode*> above{this};
  // Counts the links on the longest way up from this menu. The items land at depth + 1 and their
  // deepest nodes at depth + 1 + height. A submenu directly in a top-level menu has depth 1, so
  // giving it a submenu of plain items (height 1) makes 1 + 1 + 1 = 3 levels.
  std::size_t depth = 0;
  // Stops as soon as the limit is passed. `above` may then be incomplete, but with items to insert
  // the check after the loop returns before it is used.
  for (std::vector<const MenuNode*> level{this}; !level.empty() && depth + 1 + height <= menu_max_depth;) {
    // A set, so a menu reached from several nodes of one level is followed once for that level. It
    // may turn up again at a higher level, and must, or `depth` would not be the longest way up.
    std::unordered_set<const MenuNode*> next;
    for (const MenuNode* node : level)
      for (const MenuNode* parent : node->parents_) next.insert(parent);
    // Has to come before the increment, or the empty level above the topmost menus would be
    // counted too.
    if (next.empty()) break;
    ++depth;
    above.insert(next.begin(), next.end());
    level.assign(next.begin(), next.end());
  }
  // With a limit of 64, depth 62 and height 1 give 64 and pass, while height 2 gives 65 and is
  // refused. An empty list nests nothing, and the test for it also protects `items.front()`.
  if (!items.empty() && depth + 1 + height > menu_max_depth) {
    return util::Error{"\"" + items.front()->id + "\" cannot go into " + quoted_name(*this) +
                       ": menus nest at most " + std::to_string(menu_max_depth) + " levels deep"};
  }
  // Upwards from the nodes below, through the menus that hold them now, outside `below`.
  std::unordered_set<const MenuNode*> seen;
  // The second pointer is carried along so that the error can name the node that would appear
  // twice, not the menu the walk has got to.
  std::vector<std::pair<const MenuNode*, const MenuNode*>> walk;  // (node, the node below it started from)
  for (const auto& [node, item] : below) walk.emplace_back(node, node);
  while (!walk.empty()) {
    const auto [node, from] = walk.back();
    walk.pop_back();
    for (const MenuNode* parent : node->parents_) {
      // This menu above already reaches `from`, so the insert would open a second way to it. Say a
      // menu holds a submenu and an item, and the item is to go into that submenu: `above` is the
      // submenu and the menu, the item's parent is that menu, and the insert is refused. An item
      // already in this very menu is caught the same way.
      if (above.contains(parent)) return util::Error{twice_text(*from, *parent)};
      // Parents inside `below` are starting points of their own, and `seen` lets each other menu
      // be walked once, however many of the nodes it holds.
      if (!below.contains(parent) && seen.insert(parent).second) walk.emplace_back(parent, from);
    }
  }
  return {};
}

// Every check comes before the first change, so an error means that neither this menu nor any item
// was touched.
util::Result<void> MenuNode::insert(std::size_t position, std::vector<std::shared_ptr<MenuNode>> items) {
  if (!has_children()) return util::Error{"\"" + id + "\" is not a menu or submenu"};
  // A position equal to the size is allowed and appends.
  if (position > children.size()) {
    return util::Error{"position " + std::to_string(position) + " is out of range: \"" + id + "\" has " +
                       std::to_string(children.size()) + " items"};
  }
  // Must run before `check_insert`, which follows each pointer without testing it. Looking at the
  // kind of the direct items is enough: whatever lies deeper went through this same check when it
  // was inserted.
  for (const auto& item : items) {
    if (!item) return util::Error{"a menu item is missing"};
    if (item->kind == MenuKind::menu)
      return util::Error{"the menu \"" + item->id + "\" cannot be an item; use a submenu"};
  }
  if (auto checked = check_insert(items); !checked) return checked;
  // Both directions of the link are set together. `check_insert` has refused repeated items and
  // items already here, so this menu enters each list once.
  for (const auto& item : items) item->parents_.push_back(this);
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), items.begin(), items.end());
  return {};
}

util::Result<void> MenuNode::remove(const MenuNode& item) {
  if (!has_children()) return util::Error{"\"" + id + "\" is not a menu or submenu"};
  // Matches the node itself by address; another child with the same id is not taken for it.
  const auto it = std::find_if(children.begin(), children.end(), [&](auto& c) { return c.get() == &item; });
  if (it == children.end()) return util::Error{"\"" + item.id + "\" is not an item of \"" + id + "\""};
  // Comes before the erase, which makes `it` unusable and may free the child if this list was its
  // last holder.
  unlink((*it)->parents_, this);
  children.erase(it);
  return {};
}

std::shared_ptr<MenuNode> MenuNode::remove_at(std::size_t position) {
  // Unlike in `insert`, a position equal to the size is out of range here, as there is no child at
  // it.
  if (position >= children.size()) return nullptr;
  // This copy of the pointer keeps the node alive through the erase, so it can be unlinked and
  // handed back even if no one else holds it.
  auto removed = children[position];
  unlink(removed->parents_, this);
  children.erase(children.begin() + static_cast<std::ptrdiff_t>(position));
  return removed;
}

// A child is tested before its own children, and those before the next sibling. Nothing here keeps
// ids unique, so with a repeated id the first node in that order wins.
std::shared_ptr<MenuNode> MenuNode::find(std::string_view item_id) const {
  for (const auto& child : children) {
    if (child->id == item_id) return child;
    if (auto found = child->find(item_id)) return found;
  }
  return nullptr;
}

MenuNode::~MenuNode() {
  // The children are still held while this body runs, so their pointers are good. A child that
  // lives on in another menu or with another holder would otherwise keep the address of a freed
  // menu, which `check_insert` follows. This node's own `parents_` is empty by now, since a menu
  // holding it would have kept it alive.
  for (const auto& child : children) unlink(child->parents_, this);
  // Set by `add`, so a node that `make` gave up on goes without a call to the host.
  if (on_release) on_release();
}

// ---- the family -----------------------------------------------------------------------

namespace {

// What `items`, `get` and `remove_at` answer for one node.
json describe(const MenuNode& node) {
  return json{{"rid", node.rid}, {"kind", menu_kind_name(node.kind)}, {"id", node.id}};
}

// No `channel` means that the page gave no handler.
struct HandlerArgs {
  std::optional<std::uint32_t> channel;
};
HandlerArgs decode_handler(ArgReader& r) {
  HandlerArgs args;
  if (auto handler = r.optional<json>("handler")) {
    if (auto id = bridge::parse_channel_reference(*handler)) {
      args.channel = id.value();
    } else {
      r.invalid("handler", "expected a channel reference");
    }
  }
  return args;
}

struct NewArgs {
  MenuKind kind = MenuKind::normal;
  json options;
  std::optional<std::uint32_t> channel;
};
NewArgs decode_new(ArgReader& r) {
  NewArgs args;
  const auto kind = r.required<std::string>("kind");
  // Absent options become an empty object, so `make` can look up keys without a special case.
  args.options = r.optional<json>("options").value_or(json::object());
  // Stops before the kind is looked up, as there may be no readable kind to look for.
  if (r.failed()) return args;
  if (auto k = menu_kind_named(kind)) {
    args.kind = *k;
  } else {
    r.invalid("kind", "unknown menu kind \"" + kind + "\"");
  }
  // `make` reads the options by key, which only works on an object.
  if (!args.options.is_object()) r.invalid("options", "expected an object, got " + detail::json_kind(args.options));
  args.channel = decode_handler(r).channel;
  return args;
}

struct RidArgs {
  ResourceId rid = 0;
};
RidArgs decode_rid(ArgReader& r) { return {r.required<ResourceId>("rid")}; }

// `position` is read only by the `insert` command; append and prepend leave it at 0 and work out
// their own.
struct ItemsArgs {
  ResourceId rid = 0;
  std::vector<ResourceId> items;
  std::uint32_t position = 0;
};
// A braced list is evaluated from left to right, so the rid is read from the arguments before the
// items. The other decoders written this way rely on the same order.
ItemsArgs decode_items(ArgReader& r) { return {r.required<ResourceId>("rid"), r.required<std::vector<ResourceId>>("items")}; }
ItemsArgs decode_insert(ArgReader& r) {
  ItemsArgs args = decode_items(r);
  args.position = r.required<std::uint32_t>("position");
  return args;
}

struct ItemArgs {
  ResourceId rid = 0;
  ResourceId item = 0;
};
ItemArgs decode_remove(ArgReader& r) { return {r.required<ResourceId>("rid"), r.required<ResourceId>("item")}; }

struct PositionArgs {
  ResourceId rid = 0;
  std::uint32_t position = 0;
};
PositionArgs decode_remove_at(ArgReader& r) {
  return {r.required<ResourceId>("rid"), r.required<std::uint32_t>("position")};
}

struct GetArgs {
  ResourceId rid = 0;
  std::string id;
};
GetArgs decode_get(ArgReader& r) { return {r.required<ResourceId>("rid"), r.required<std::string>("id")}; }

template <class T>
struct ValueArgs {
  ResourceId rid = 0;
  T value{};
};
template <class T>
auto decode_value(std::string name) {
  // The name is captured by value, because the decoder is kept and called long after this function
  // has returned.
  return [name](ArgReader& r) { return ValueArgs<T>{r.required<ResourceId>("rid"), r.required<T>(name)}; };
}

// No accelerator is a valid request: it takes the present one away.
struct AcceleratorArgs {
  ResourceId rid = 0;
  std::optional<std::string> accelerator;
};
AcceleratorArgs decode_accelerator(ArgReader& r) {
  return {r.required<ResourceId>("rid"), r.optional<std::string>("accelerator")};
}

// Both fields replace what the node has, so leaving one out clears it.
struct IconArgs {
  ResourceId rid = 0;
  std::optional<ResourceId> icon;
  std::optional<std::string> icon_name;
};
IconArgs decode_icon(ArgReader& r) {
  return {r.required<ResourceId>("rid"), r.optional<ResourceId>("icon"), r.optional<std::string>("iconName")};
}

struct PopupArgs {
  ResourceId rid = 0;
  std::optional<std::string> window;
  std::optional<std::pair<double, double>> at;  // whole pixels in the window's range
};
PopupArgs decode_popup(ArgReader& r) {
  PopupArgs args{r.required<ResourceId>("rid"), r.optional<std::string>("window"), std::nullopt};
  const auto at = r.optional<json>("at");
  // Without `at` the position stays empty, and the host places the popup at the pointer.
  if (r.failed() || !at) return args;
  // The `contains` tests must come first: `at` is const, and reading a missing key of a const json
  // object is undefined.
  if (!at->is_object() || !at->contains("x") || !at->contains("y") || !(*at)["x"].is_number() ||
      !(*at)["y"].is_number()) {
    r.invalid("at", "expected {x, y} with two numbers");
    return args;
  }
  // Being a number is not enough: the conversion to Pixel can still refuse the value, and each
  // coordinate is then reported under its own name.
  const auto x = convert_argument<Pixel>((*at)["x"]);
  const auto y = convert_argument<Pixel>((*at)["y"]);
  if (!x) r.invalid("at.x", x.error());
  if (!y) r.invalid("at.y", y.error());
  // Set only when both coordinates converted, so a half-filled position cannot get through.
  if (x && y) args.at = std::pair<double, double>{x.value().value, y.value().value};
  return args;
}

struct WindowMenuArgs {
  ResourceId rid = 0;
  std::optional<std::string> window;
};
WindowMenuArgs decode_window_menu(ArgReader& r) {
  return {r.required<ResourceId>("rid"), r.optional<std::string>("window")};
}

// Shared by the commands: the table, the host, and how nodes are made.
struct MenuFamily {
  // References, not owners: the table and the host have to outlive every command handler that
  // shares this struct.
  ResourceTable& table;
  MenuHost& host;
  bridge::ChannelOpener open_channel;

  // The id is opened against the document that made the call; without an id the node simply has no
  // channel.
  std::shared_ptr<bridge::Channel> channel(const bridge::CallContext& context,
                                           std::optional<std::uint32_t> id) const {
    return id ? open_channel(context.document(), *id) : nullptr;
  }

  // The lookup goes by the caller's owner id as well as the rid, and all commands that take a rid
  // come through here.
  util::Result<std::shared_ptr<MenuNode>> node(const CommandCall& call, ResourceId rid) const {
    return table.get<MenuNode>(call.context.owner, rid);
  }

  // Keeps the order of the rids, and repeats too, which `insert` then refuses. The first rid that
  // fails ends the lookup, before any menu has been changed.
  util::Result<std::vector<std::shared_ptr<MenuNode>>> nodes(const CommandCall& call,
                                                             const std::vector<ResourceId>& rids) const {
    std::vector<std::shared_ptr<MenuNode>> found;
    for (ResourceId rid : rids) {
      auto item = node(call, rid);
      if (!item) return util::Error{item.error()};
      found.push_back(std::move(item).value());
    }
    return found;
  }

  // Fills in what a node needs to live in the table. It has to run once for each new node, and the
  // returned node has both a rid and an id.
  std::shared_ptr<MenuNode> add(const bridge::CallContext& context, std::shared_ptr<MenuNode> node) const {
    const bridge::OwnerId owner = context.owner;
    node->owner = owner;
    node->document_generation = context.document_generation;
    // Captures the host itself rather than this struct, since a node may outlive the command
    // handlers that hold the struct.
    node->on_release = [&host = host] { host.menus_changed(); };
    node->rid = table.add(owner, node);
    // Must follow `table.add`, because the made-up id contains the rid: a check item with rid 7
    // becomes Check-7. An id given by the page is kept as it is.
    if (node->id.empty()) node->id = std::string(menu_kind_name(node->kind)) + "-" + std::to_string(node->rid);
    return node;
  }

  // A node from the options of `new`; children given by rid must be the page's own.
  util::Result<std::shared_ptr<MenuNode>> make(const CommandCall& call, const NewArgs& args) const {
    // The node stays out of the table until the last line, so each error return below just drops
    // it and leaves no rid behind.
    auto made = std::make_shared<MenuNode>();
    made->kind = args.kind;
    made->channel = channel(call.context, args.channel);
    const json& o = args.options;
    // An absent key and a null both mean not given; any other value that is not a string is an
    // error naming the option. `contains` is tested first because `o` is const.
    auto text_of = [&](const char* key) -> util::Result<std::optional<std::string>> {
      if (!o.contains(key) || o[key].is_null()) return std::optional<std::string>();
      if (!o[key].is_string())
        return util::Error{bridge::invalid_args_text(std::string("options.") + key, call.command,
                                                     "expected a string, got " + detail::json_kind(o[key]))};
      return std::optional<std::string>(o[key].get<std::string>());
    };
    // Follows the same rules as `text_of`, with the fallback standing in for an absent or null
    // option.
    auto flag_of = [&](const char* key, bool fallback) -> util::Result<bool> {
      if (!o.contains(key) || o[key].is_null()) return fallback;
      if (!o[key].is_boolean())
        return util::Error{bridge::invalid_args_text(std::string("options.") + key, call.command,
                                                     "expected a boolean, got " + detail::json_kind(o[key]))};
      return o[key].get<bool>();
    };
    auto id = text_of("id");
    auto text = text_of("text");
    auto accelerator = text_of("accelerator");
    auto icon_name = text_of("iconName");
    auto item = text_of("item");
    auto enabled = flag_of("enabled", true);
    auto checked = flag_of("checked", false);
    // This tests the results, not the optionals inside them: an option that was not given is a
    // success holding nothing, and only a wrong type stops here.
    for (const auto* failed : {&id, &text, &accelerator, &icon_name, &item})
      if (!*failed) return util::Error{failed->error()};
    if (!enabled) return util::Error{enabled.error()};
    if (!checked) return util::Error{checked.error()};
    made->id = id.value().value_or("");
    made->text = text.value().value_or("");
    made->enabled = enabled.value();
    made->checked = checked.value();
    if (accelerator.value()) {
      // Checked before it is stored, so a node never carries an accelerator that the host could
      // not read.
      if (auto readable = host.check_accelerator(*accelerator.value()); !readable)
        return util::Error{bridge::invalid_args_text("options.accelerator", call.command, readable.error())};
      made->accelerator = accelerator.value();
    }
    made->icon_name = icon_name.value().value_or("");
    if (o.contains("icon") && !o["icon"].is_null()) {
      auto rid = convert_argument<ResourceId>(o["icon"]);
      if (!rid) return util::Error{bridge::invalid_args_text("options.icon", call.command, rid.error())};
      auto image = table.get<Image>(call.context.owner, rid.value());
      if (!image) return util::Error{image.error()};
      // The pointer aims at the pixel data but shares ownership of the whole Image, so the data
      // stays valid for as long as the node keeps the icon, even after the page lets the image go.
      made->icon = std::shared_ptr<const util::RgbaImage>(image.value(), &image.value()->data());
    }
    if (made->kind == MenuKind::predefined) {
      const std::string name = item.value().value_or("");
      auto predefined = predefined_named(name);
      if (!predefined)
        return util::Error{bridge::invalid_args_text("options.item", call.command,
                                                     "unknown predefined item \"" + name + "\"")};
      made->predefined = *predefined;
      // A text from the page wins; the table's text only fills the gap.
      if (made->text.empty()) made->text = predefined_text(*predefined);
    }
    if (o.contains("items") && !o["items"].is_null()) {
      auto rids = convert_argument<std::vector<ResourceId>>(o["items"]);
      if (!rids) return util::Error{bridge::invalid_args_text("options.items", call.command, rids.error())};
      auto children = nodes(call, rids.value());
      if (!children) return util::Error{children.error()};
      // `insert` also refuses a kind that cannot have children, so giving `items` to a check item
      // is an error even when the list is empty. The new node has no parents yet, so only the
      // items' own trees count towards the depth.
      if (auto inserted = made->insert(0, std::move(children).value()); !inserted)
        return util::Error{inserted.error()};
    }
    return add(call.context, std::move(made));
  }

  // The menu of create_default: an Edit and a Window submenu of predefined items.
  std::shared_ptr<MenuNode> make_default(const bridge::CallContext& owner,
                                         std::shared_ptr<bridge::Channel> channel) const {
    // Makes one node with fresh predefined children, all sharing one channel. Each child is added
    // before it is inserted, and the parent is added last, so the children get their rids first.
    auto item = [&](MenuKind kind, std::string text, std::vector<Predefined> items = {}) {
      auto made = std::make_shared<MenuNode>();
      made->kind = kind;
      made->text = std::move(text);
      made->channel = channel;
      for (Predefined p : items) {
        // A new node for each entry: both submenus have a separator, and a single shared one would
        // put it into the menu twice, which `insert` refuses.
        auto child = std::make_shared<MenuNode>();
        child->kind = MenuKind::predefined;
        child->predefined = p;
        child->text = predefined_text(p);
        child->channel = channel;
        (void)made->insert(made->children.size(), {add(owner, std::move(child))});
      }
      return add(owner, std::move(made));
    };
    using P = Predefined;
    // The top-level menu is added first and filled afterwards. In all 14 nodes are made: the menu,
    // two submenus, seven items under Edit and four under Window.
    auto menu = item(MenuKind::menu, "");
    (void)menu->insert(0, {item(MenuKind::submenu, "Edit",
                                {P::undo, P::redo, P::separator, P::cut, P::copy, P::paste, P::select_all}),
                           item(MenuKind::submenu, "Window", {P::minimize, P::maximize, P::separator, P::close_window})});
    return menu;
  }
};

}  // namespace

Family make_menu_family(ResourceTable& table, MenuHost& host, bridge::ChannelOpener open_channel) {
  // Every handler below holds this shared pointer, so the struct lives as long as the last of
  // them. It is const because calls keep their state in the nodes and the table, not here.
  auto f = std::make_shared<const MenuFamily>(MenuFamily{table, host, std::move(open_channel)});
  // Runs `change` on a node of the page and has the shown menus follow.
  auto change = [f](auto apply) {
    // `args` is generic so that one wrapper serves every setter; its type comes from the decoder,
    // and it needs a `rid` field. `apply` gets it by reference and may move values out of it.
    return [f, apply](auto args, const CommandCall& call, ReplySink& sink) {
      auto node = f->node(call, args.rid);
      if (!node) return sink.reject(node.error());
      // On an error from `apply` the host is not told, so `apply` must make its checks before it
      // changes the node.
      if (util::Result<void> applied = apply(*node.value(), args, call); !applied)
        return sink.reject(applied.error());
      // The host hears of the change before the page gets its answer.
      f->host.node_changed(*node.value());
      sink.resolve(nullptr);
    };
  };
  // For commands that only look: `value` turns the node into the answer, and the host is not
  // called.
  auto read = [f](auto value) {
    return [f, value](RidArgs args, const CommandCall& call, ReplySink& sink) {
      auto node = f->node(call, args.rid);
      if (!node) return sink.reject(node.error());
      sink.resolve(value(*node.value()));
    };
  };
  // Serves append, prepend and insert. With both flags false the position comes from the
  // arguments.
  auto add_items = [f](bool at_end, bool at_front) {
    return [f, at_end, at_front](ItemsArgs args, const CommandCall& call, ReplySink& sink) {
      auto menu = f->node(call, args.rid);
      if (!menu) return sink.reject(menu.error());
      auto items = f->nodes(call, args.items);
      if (!items) return sink.reject(items.error());
      // The end is worked out when the command runs, from the menu's size at that moment.
      const std::size_t position = at_end ? menu.value()->children.size() : at_front ? 0 : args.position;
      if (auto inserted = menu.value()->insert(position, std::move(items).value()); !inserted)
        return sink.reject(inserted.error());
      f->host.items_changed(*menu.value());
      sink.resolve(nullptr);
    };
  };
  // Accepts the call and answers null without looking at the arguments, so a page that makes it on
  // every platform gets no error.
  auto not_linux = [](const CommandCall&, ReplySink& sink) { sink.resolve(nullptr); };

  return Family(
      "menu",
      {
          command("new", decode_new,
                  [f](NewArgs args, const CommandCall& call, ReplySink& sink) {
                    // A new node is in no menu yet, so the host need not be told about it.
                    auto made = f->make(call, args);
                    if (!made) return sink.reject(made.error());
                    sink.resolve(describe(*made.value()));
                  }),
          command("create_default", decode_handler,
                  [f](HandlerArgs args, const CommandCall& call, ReplySink& sink) {
                    sink.resolve(describe(*f->make_default(call.context, f->channel(call.context, args.channel))));
                  }),
          command("append", decode_items, add_items(true, false)),
          command("prepend", decode_items, add_items(false, true)),
          command("insert", decode_insert, add_items(false, false)),
          command("remove", decode_remove,
                  [f](ItemArgs args, const CommandCall& call, ReplySink& sink) {
                    auto menu = f->node(call, args.rid);
                    if (!menu) return sink.reject(menu.error());
                    // This pointer keeps the item alive through the removal, so the reference
                    // passed to `remove` stays good until the command is done.
                    auto item = f->node(call, args.item);
                    if (!item) return sink.reject(item.error());
                    if (auto removed = menu.value()->remove(*item.value()); !removed)
                      return sink.reject(removed.error());
                    f->host.items_changed(*menu.value());
                    sink.resolve(nullptr);
                  }),
          command("remove_at", decode_remove_at,
                  [f](PositionArgs args, const CommandCall& call, ReplySink& sink) {
                    auto menu = f->node(call, args.rid);
                    if (!menu) return sink.reject(menu.error());
                    // Tested here because `remove_at` gives null for a plain item just as it does
                    // for a bad position, and only the first should be an error.
                    if (!menu.value()->has_children())
                      return sink.reject("\"" + menu.value()->id + "\" is not a menu or submenu");
                    auto removed = menu.value()->remove_at(args.position);
                    // A position out of range is answered with null rather than refused, and the
                    // host is not called since nothing changed.
                    if (!removed) return sink.resolve(nullptr);
                    f->host.items_changed(*menu.value());
                    sink.resolve(describe(*removed));
                  }),
          command("items", decode_rid, read([](MenuNode& node) {
                    json items = json::array();
                    for (const auto& child : node.children) items.push_back(describe(*child));
                    return items;
                  })),
          command("get", decode_get,
                  [f](GetArgs args, const CommandCall& call, ReplySink& sink) {
                    auto menu = f->node(call, args.rid);
                    if (!menu) return sink.reject(menu.error());
                    auto found = menu.value()->find(args.id);
                    // Null when nothing below the menu has the id; the menu's own id is not looked
                    // at.
                    sink.resolve(found ? describe(*found) : json(nullptr));
                  }),
          command("text", decode_rid, read([](MenuNode& node) { return json(node.text); })),
          command("set_text", decode_value<std::string>("text"),
                  change([](MenuNode& node, ValueArgs<std::string>& args, const CommandCall&) {
                    node.text = std::move(args.value);
                    return util::Result<void>();
                  })),
          command("is_enabled", decode_rid, read([](MenuNode& node) { return json(node.enabled); })),
          command("set_enabled", decode_value<bool>("enabled"),
                  change([](MenuNode& node, ValueArgs<bool>& args, const CommandCall&) {
                    node.enabled = args.value;
                    return util::Result<void>();
                  })),
          command("is_checked", decode_rid, read([](MenuNode& node) { return json(node.checked); })),
          command("set_checked", decode_value<bool>("checked"),
                  change([](MenuNode& node, ValueArgs<bool>& args, const CommandCall&) -> util::Result<void> {
                    // Only the setter insists on a check item; `is_checked` answers for any kind.
                    if (node.kind != MenuKind::check)
                      return util::Error{"\"" + node.id + "\" is not a check item"};
                    node.checked = args.value;
                    return {};
                  })),
          command("set_accelerator", decode_accelerator,
                  change([f](MenuNode& node, AcceleratorArgs& args,
                                const CommandCall& call) -> util::Result<void> {
                    if (args.accelerator) {
                      // Runs before the assignment, so an accelerator that cannot be read leaves
                      // the old one in place.
                      if (auto readable = f->host.check_accelerator(*args.accelerator); !readable) {
                        return util::Error{
                            bridge::invalid_args_text("accelerator", call.command, readable.error())};
                      }
                    }
                    node.accelerator = std::move(args.accelerator);
                    return {};
                  })),
          command("set_icon", decode_icon,
                  change([f](MenuNode& node, IconArgs& args, const CommandCall& call) -> util::Result<void> {
                    if (node.kind != MenuKind::icon)
                      return util::Error{"\"" + node.id + "\" is not an icon item"};
                    // The image is looked up into a local first, so a bad rid leaves both the old
                    // icon and the old icon name untouched.
                    std::shared_ptr<const util::RgbaImage> icon;
                    if (args.icon) {
                      auto image = f->table.get<Image>(call.context.owner, *args.icon);
                      if (!image) return util::Error{image.error()};
                      icon = std::shared_ptr<const util::RgbaImage>(image.value(), &image.value()->data());
                    }
                    // Both are overwritten in each call: setting just `iconName` drops an image
                    // given earlier, and giving neither clears the icon.
                    node.icon = std::move(icon);
                    node.icon_name = args.icon_name.value_or("");
                    return {};
                  })),
          command("popup", decode_popup,
                  [f](PopupArgs args, const CommandCall& call, ReplySink& sink) {
                    auto menu = f->node(call, args.rid);
                    if (!menu) return sink.reject(menu.error());
                    // A submenu may be shown as a popup too; only the two menu bar commands insist
                    // on a top-level menu.
                    if (!menu.value()->has_children())
                      return sink.reject("\"" + menu.value()->id + "\" is not a menu or submenu");
                    // Without a window label the menu goes to the window the call came from.
                    const std::string window = args.window.value_or(call.context.window_label);
                    auto shown = f->host.popup(menu.value(), window, args.at);
                    if (!shown) return sink.reject(shown.error());
                    sink.resolve(nullptr);
                  }),
          command("set_as_window_menu", decode_window_menu,
                  [f](WindowMenuArgs args, const CommandCall& call, ReplySink& sink) {
                    auto menu = f->node(call, args.rid);
                    if (!menu) return sink.reject(menu.error());
                    // Stricter than `popup`: a submenu has children but cannot serve as a menu
                    // bar.
                    if (menu.value()->kind != MenuKind::menu) return sink.reject("\"" + menu.value()->id + "\" is not a menu");
                    const std::string window = args.window.value_or(call.context.window_label);
                    auto shown = f->host.set_window_menu(menu.value(), window);
                    if (!shown) return sink.reject(shown.error());
                    sink.resolve(nullptr);
                  }),
          command("set_as_app_menu", decode_rid,
                  [f](RidArgs args, const CommandCall& call, ReplySink& sink) {
                    auto menu = f->node(call, args.rid);
                    if (!menu) return sink.reject(menu.error());
                    if (menu.value()->kind != MenuKind::menu) return sink.reject("\"" + menu.value()->id + "\" is not a menu");
                    // Returns nothing, so once the kind is right there is no failure left to
                    // report.
                    f->host.set_app_menu(menu.value());
                    sink.resolve(nullptr);
                  }),
          // Menus of another desktop's application menu: nothing to do here.
          command("set_as_help_menu_for_nsapp", not_linux),
          command("set_as_windows_menu_for_nsapp", not_linux),
      });
}

}  // namespace talvero::families
