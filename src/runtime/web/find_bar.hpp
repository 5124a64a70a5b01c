#pragma once
// Find in page: a GTK search bar above the web view, driving the engine's find
// controller. Finds as the user types, case-insensitive and wrapping around, shows where
// the current match is ("2 of 4"), marks it in a colour of its own while the bar is open,
// and marks the entry with the "error" style when nothing is found.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace talvero::runtime {

// The place of the current match among all of them, 1-based: "2 of 4" (translated).
[[nodiscard]] std::string match_place_text(unsigned current, unsigned total);

// The match that follows `current` (1-based) of `total` going forward or back, wrapping
// around as the search does; 0 when there is none.
[[nodiscard]] unsigned step_match(unsigned current, unsigned total, bool forward);

class FindBar {
 public:
  // Packs the (hidden) bar into `column` right above `view`. Both outlive nothing here:
  // the bar is a child of the column and goes with it.
  FindBar(GtkBox* column, WebKitWebView* view);
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;
  ~FindBar();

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
  void step(bool forward);
  void show_place();
  void mark_current_match(bool on);

  WebKitWebView* view_;
  WebKitFindController* finder_;  // owned by the view
  WebKitUserContentManager* content_;  // owned by the view
  WebKitUserStyleSheet* current_style_;
  bool style_added_ = false;
  GtkWidget* bar_;
  GtkWidget* entry_;
  GtkWidget* count_;
  unsigned current_ = 0;  // the selected match, 1-based; 0 before the first is found
  unsigned total_ = 0;    // the matches counted for the entry's text
};

}  // namespace talvero::runtime
