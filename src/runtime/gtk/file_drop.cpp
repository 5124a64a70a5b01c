#include "runtime/gtk/file_drop.hpp"

#include "host_event_names.hpp"
#include "util/gobject.hpp"

namespace talvero::runtime {

namespace {

namespace host_event = families::host_event;
using nlohmann::json;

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
      view, "drag-drop", [drop](GdkDragContext* context, gint x, gint y, guint time) -> gboolean {
        if (drop->context_ != context || !drop->entered_ || drop->paths_.empty()) {
          drop->reset();
          return FALSE;  // no file paths: the page handles the drop
        }
        const json payload{{"paths", drop->paths_}, {"position", drop->position_(x, y)}};
        drop->reset();
        drop->emit(host_event::drag_drop, payload);
        gtk_drag_finish(context, TRUE, FALSE, time);
        return TRUE;  // the files stay with the host
      });
  return drop;
}

}  // namespace talvero::runtime
