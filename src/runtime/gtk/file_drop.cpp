#include "runtime/gtk/file_drop.hpp"

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>

#include "host_event_names.hpp"
#include "util/gobject.hpp"

namespace talvero::runtime {

namespace host_event = families::host_event;
using nlohmann::json;

extern const std::string_view file_drop_delivery;  // src/runtime/web/page/file_drop.js

namespace {

// The world of the delivery script (page/file_drop.js), in the top frame.
constexpr const char* drop_world = "talvero-drops";

// A file larger than this is not handed to the page: it is read whole into memory.
constexpr goffset largest_file = 64 * 1024 * 1024;

void add_delivery_script(WebKitWebView* view) {
  WebKitUserScript* delivery = webkit_user_script_new_for_world(
      std::string(file_drop_delivery).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, drop_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), delivery);
  webkit_user_script_unref(delivery);
}

// One dropped file as the delivery script takes it; nothing for what is no regular
// file, too large or unreadable.
std::optional<json> read_dropped_file(const std::string& path) {
  GStatBuf status;
  if (g_stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > largest_file)
    return std::nullopt;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return std::nullopt;
  const util::GCharPtr owned(contents);
  const auto* bytes = reinterpret_cast<const guchar*>(contents);
  const util::GCharPtr data(g_base64_encode(bytes, length));
  const util::GCharPtr content_type(g_content_type_guess(path.c_str(), bytes, length, nullptr));
  const util::GCharPtr mime(content_type ? g_content_type_get_mime_type(content_type.get()) : nullptr);
  std::string type = mime ? mime.get() : "";
  if (type == "application/octet-stream") type.clear();  // unknown, as a browser says it
  const util::GCharPtr name(g_filename_display_basename(path.c_str()));
  return json{{"name", name.get()},
              {"type", type},
              {"lastModified", static_cast<std::int64_t>(status.st_mtime) * 1000},
              {"data", data.get()}};
}

// Hands the dropped files to the page's own drop handling, at the drop's place (`x`,
// `y` in the view's pixels).
void deliver_to_page(WebKitWebView* view, const std::vector<std::string>& paths, double x, double y) {
  json files = json::array();
  for (const auto& path : paths)
    if (auto file = read_dropped_file(path)) files.push_back(std::move(*file));
  if (files.empty()) return;
  const double zoom = webkit_web_view_get_zoom_level(view);
  const json drop{{"x", x / zoom}, {"y", y / zoom}, {"files", std::move(files)}};
  const std::string script = "deliverFileDrop(" + drop.dump() + ")";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), drop_world,
                                      nullptr, nullptr, nullptr, nullptr);
}

std::vector<std::string> file_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return paths;
  for (gchar** uri = uris; *uri; ++uri) {
    if (util::GCharPtr path{g_filename_from_uri(*uri, nullptr, nullptr)}) paths.emplace_back(path.get());
  }
  g_strfreev(uris);
  return paths;
}

bool offers_uri_list(GdkDragContext* context) {
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

}  // namespace

void FileDrop::reset() {
  context_ = nullptr;
  paths_.clear();
  entered_ = false;
  if (leave_source_) g_source_remove(leave_source_);
  leave_source_ = 0;
}

void FileDrop::emit(std::string_view event, const json& payload) const {
  hub_.emit(event, payload, families::Addressee::to({families::EventTarget::Kind::any_label, label_}));
}

std::shared_ptr<FileDrop> FileDrop::connect(families::EventHub& hub, std::string label, GtkWidget* view,
                                            Position position) {
  const std::shared_ptr<FileDrop> drop(new FileDrop(hub, std::move(label), std::move(position)));
  if (WEBKIT_IS_WEB_VIEW(view)) add_delivery_script(WEBKIT_WEB_VIEW(view));
  // These handlers run before the view's own, watch the uri list it asks for, and take
  // over the drop when it carries file paths.
  util::connect<gboolean(GtkWidget*, GdkDragContext*, gint, gint, guint)>(
      view, "drag-motion", [drop](GdkDragContext* context, gint x, gint y, guint) -> gboolean {
        if (drop->leave_source_) {  // back inside before the leave was reported
          g_source_remove(drop->leave_source_);
          drop->leave_source_ = 0;
        }
        if (drop->context_ != context) {
          drop->reset();
          if (!offers_uri_list(context)) return FALSE;
          drop->context_ = context;
        }
        drop->at_ = drop->position_(x, y);
        if (drop->entered_) drop->emit(host_event::drag_over, json{{"position", drop->at_}});
        return FALSE;
      });
  util::connect<void(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint)>(
      view, "drag-data-received", [drop](GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint) {
        if (drop->context_ != context || drop->entered_) return;
        if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
        drop->paths_ = file_paths(data);
        if (drop->paths_.empty()) return;
        drop->entered_ = true;
        drop->emit(host_event::drag_enter, json{{"paths", drop->paths_}, {"position", drop->at_}});
      });
  // GTK reports a leave just before a drop too: wait a turn of the loop to tell them apart.
  util::connect<void(GtkWidget*, GdkDragContext*, guint)>(view, "drag-leave", [drop](GdkDragContext* context, guint) {
    if (drop->context_ != context || drop->leave_source_) return;
    auto* weak = new std::weak_ptr<FileDrop>(drop);
    drop->leave_source_ = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          if (auto d = static_cast<std::weak_ptr<FileDrop>*>(data)->lock()) {
            d->leave_source_ = 0;
            const bool entered = d->entered_;
            d->reset();
            if (entered) d->emit(host_event::drag_leave, nullptr);
          }
          return G_SOURCE_REMOVE;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<FileDrop>*>(data); });
  });
  util::connect<gboolean(GtkWidget*, GdkDragContext*, gint, gint, guint)>(
      view, "drag-drop", [drop, view](GdkDragContext* context, gint x, gint y, guint time) -> gboolean {
        if (drop->context_ != context || !drop->entered_ || drop->paths_.empty()) {
          drop->reset();
          return FALSE;  // no file paths: the page handles the drop
        }
        const std::vector<std::string> paths = std::move(drop->paths_);
        const json payload{{"paths", paths}, {"position", drop->position_(x, y)}};
        drop->reset();
        drop->emit(host_event::drag_drop, payload);
        gtk_drag_finish(context, TRUE, FALSE, time);
        // The engine would give the page the drop without its files: the host gives them.
        if (WEBKIT_IS_WEB_VIEW(view)) deliver_to_page(WEBKIT_WEB_VIEW(view), paths, x, y);
        return TRUE;
      });
  return drop;
}

}  // namespace talvero::runtime
