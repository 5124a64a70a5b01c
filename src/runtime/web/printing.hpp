#pragma once
// Printing what the user sees. A page prints through the engine's print operation. A
// PDF shown inline (the engine's PDF viewer) prints as the PDF file itself: the viewer's
// own printing draws its pages as pictures, and the engine's operation would print the
// viewer's toolbar. Both ask the user through GTK's print dialog.
#include <webkit2/webkit2.h>

namespace talvero::runtime {

void print_view(WebKitWebView* view);

// window.print(), and the PDF viewer's own print button, take the same way as print_view.
void install_printing(WebKitWebView* view);

}  // namespace talvero::runtime
