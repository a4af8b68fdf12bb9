// The pinned font set of the font tests: one catalog over tests/fixtures/fonts and its files.
// Tests never look at the fonts a machine happens to have installed.
#pragma once

#include <filesystem>
#include <string_view>

#include "fonts/font_catalog.h"

namespace tarvix::fonts::test {

inline std::filesystem::path fixture_font(std::string_view name) {
  return std::filesystem::path(TARVIX_SOURCE_DIR) / "tests" / "fixtures" / "fonts" / name;
}

inline const FontCatalog& pinned_catalog() {
  static const FontCatalog catalog = [] {
    auto made = FontCatalog::from_folder(fixture_font(""));
    if (!made) std::abort();
    return std::move(made).value();
  }();
  return catalog;
}

}  // namespace tarvix::fonts::test
