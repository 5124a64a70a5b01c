#pragma once
// Find in page: a GTK search bar above the web view, driving the engine's find
// controller. Finds as the user types, case-insensitive and wrapping around, shows the
// number of matches and marks the entry with the "error" style when nothing is found.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace talvero::runtime {

class FindBar {
 public:
  // Packs the (hidden) bar into `column` right above `view`. Both outlive nothing here:
  // the bar is a child of the column and goes with it.
  FindBar(GtkBox* column, WebKitWebView* view);
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  [[nodiscard]] bool is_open() const;
  [[nodiscard]] bool has_focus() const;
  // Shows the bar and focuses its entry with its text selected.
  void open();
  // Hides the bar, clears the highlighted matches and focuses the page.
  void close();
  void next();
  void previous();

 private:
  void search();

  WebKitWebView* view_;
  WebKitFindController* finder_;  // owned by the view
  GtkWidget* bar_;
  GtkWidget* entry_;
  GtkWidget* count_;
};

}  // namespace talvero::runtime
