/*
 * Maps PDF font names onto installed families and splits shown strings into character codes.
 * choose_family cuts a name at its first comma or hyphen, reduces it to a key with family_key,
 * strips style suffixes, then tries the three fixed standard names, then the installed families by
 * key, then a serif or sans default.
 */
#include "content/family_mapping.h"

#include <array>


namespace tarvix::content {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Style and format words that font names append to the family; each goes at most once, and only
// when enough of a name would be left.
std::string strip_suffixes(std::string key) {
  // The order matters: "psmt" is tried before "mt" and "ps", and each later suffix tests the
  // already shortened key, so "arialboldmt" loses "mt" and then "bold" and becomes "arial".
  static constexpr std::array<std::string_view, 6> kSuffixes{"psmt", "mt", "ps", "bold", "italic", "regular"};
  for (std::string_view suffix : kSuffixes) {
    // At least three bytes must remain after the cut: "abcmt" becomes "abc", but "abmt" is kept
    // whole.
    if (key.size() > suffix.size() + 2 && std::string_view(key).ends_with(suffix)) {
      key.resize(key.size() - suffix.size());
    }
  }
  return key;
}
}  // namespace

std::string family_key(std::string_view text) {
  std::string key;
  for (char c : text) {
    if (is_ascii_alnum(c)) key.push_back(ascii_lower(c));
  }
  return key;
}

std::string choose_family(std::string_view base_font, bool serif, std::span<const std::string> installed_families) {
  // Without a comma or hyphen, cut is npos and substr keeps the whole name;
  // "TimesNewRomanPS-BoldMT" keeps "TimesNewRomanPS", whose key loses "ps" and meets "Times New
  // Roman".
  const std::size_t cut = base_font.find_first_of(",-");
  const std::string key = strip_suffixes(family_key(base_font.substr(0, cut)));
  if (key == "times" || key == "timesroman") return "Times New Roman";
  if (key == "helvetica") return "Arial";
  if (key == "courier") return "Courier New";
  // The first installed family whose key matches wins, and it is returned as the list spells it.
  for (const std::string& family : installed_families) {
    if (family_key(family) == key) return family;
  }
  return serif ? "Times New Roman" : "Arial";
}

std::string family_of_font_label(std::string_view label) {
  const std::size_t bar = label.find('|');
  if (bar == std::string_view::npos) return "Arial";
  const std::string_view rest = label.substr(bar + 1);
  // "F1|Helvetica|x" gives "Helvetica"; with no second bar the rest is taken whole, and "F1|"
  // gives an empty family.
  return std::string(rest.substr(0, rest.find('|')));
}


std::vector<std::uint32_t> string_codes(std::string_view bytes, bool two_byte) {
  std::vector<std::uint32_t> codes;
  if (!two_byte) {
    codes.reserve(bytes.size());
    for (char byte : bytes) codes.push_back(static_cast<unsigned char>(byte));
    return codes;
  }
  codes.reserve((bytes.size() + 1) / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const std::uint32_t high = static_cast<unsigned char>(bytes[i]);
    // A missing low byte reads as 0: bytes 01 02 03 give the codes 0x0102 and 0x0300.
    const std::uint32_t low = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    codes.push_back(high << 8 | low);
  }
  return codes;
}


}  // namespace tarvix::content
