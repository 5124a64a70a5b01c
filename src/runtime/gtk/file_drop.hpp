#pragma once
// Files dragged onto a window's web view: the pages that listen with the window's label
// hear drag-enter (with the files' paths), drag-over, drag-leave and drag-drop. The web
// view handles every drag itself (the page sees dragenter and dragover) and every drop
// without files; a drop of files is the host's, which hands the files to the page's own
// drop handling as a browser does (page/file_drop.js), since the engine gives the page
// none. Files that the page does not take do nothing: they never replace the page.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "families/event/event.hpp"

namespace talvero::runtime {

class FileDrop : public std::enable_shared_from_this<FileDrop> {
 public:
  // Where a point of the view is, as the events carry it: {"x", "y"} in the window's
  // physical pixels.
  using Position = std::function<nlohmann::json(double x, double y)>;

  // Watches the drags over `view`, for as long as the view lives.
  static std::shared_ptr<FileDrop> connect(families::EventHub& hub, std::string label, GtkWidget* view,
                                           Position position);
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;

  // Forgets the drag in progress (a new document, the window gone).
  void reset();

 private:
  FileDrop(families::EventHub& hub, std::string label, Position position)
      : hub_(hub), label_(std::move(label)), position_(std::move(position)) {}

  // Drag events go to every listener that names the label, whatever its kind.
  void emit(std::string_view event, const nlohmann::json& payload) const;

  families::EventHub& hub_;
  std::string label_;
  Position position_;
  GdkDragContext* context_ = nullptr;  // the drag in progress (compared, never dereferenced)
  std::vector<std::string> paths_;     // its file paths, once its uri list arrived
  bool entered_ = false;               // drag-enter was emitted
  nlohmann::json at_ = nlohmann::json{{"x", 0}, {"y", 0}};
  guint leave_source_ = 0;  // a drag-leave waiting to see whether a drop follows
};

}  // namespace talvero::runtime
