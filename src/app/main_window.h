// The main window as every feature touches it: its title, and the keys given to the document view.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "app/app.h"

namespace tarvix {

// What is shown, most particular first, then the product name, so that a window list tells
// documents and modes apart while the program stays recognisable: `parts` then the product name, joined by " – " (blank, en dash, blank); the bare product name
// when there are no parts.
std::string window_title(std::initializer_list<std::string_view> parts = {});

// Main thread. Gives web view `document` the keyboard, as a click in it would; a refusal leaves
// the keys where they were (the user can still click the document).
void give_document_the_keys(App& app);

}  // namespace tarvix
