// The main window's title: what is shown, most particular first, then the product name, so that a
// window list tells documents and modes apart while the program stays recognisable.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tarvix::shell {

// `parts` then the product name, joined by " – " (blank, en dash, blank); the bare product name
// when there are no parts.
std::string window_title(std::initializer_list<std::string_view> parts = {});

}  // namespace tarvix::shell
