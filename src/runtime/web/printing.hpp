#pragma once
// Printing what the user sees. A page prints through the engine's print operation. A
// PDF shown inline (the engine's PDF viewer) prints as the PDF file itself: the viewer's
// own printing draws its pages as pictures, and the engine's operation would print the
// viewer's toolbar. Both ask the user through GTK's print dialog.
#include <webkit2/webkit2.h>

#include <functional>

namespace talvero::runtime {

// Opens the print dialog for what the view shows; one dialog at a time: with one open,
// it comes to the front.
void print_view(WebKitWebView* view);

// window.print(), and the PDF viewer's own print button, take the same way as print_view,
// but only within a few seconds of the user's click or key press in the view, once for
// each; otherwise, or while a print dialog is open, nothing opens and the page's console
// says why. Ctrl+Q in the print dialog closes it and runs `quit`.
void install_printing(WebKitWebView* view, std::function<void()> quit);

}  // namespace talvero::runtime
