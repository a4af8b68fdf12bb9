// Writes small PDF files whose objects are given as text: some stored on their own, some packed
// into one or more Flate-compressed object streams behind a cross-reference stream. Hostile
// objects that would take megabytes as plain text take kilobytes this way, as in real attacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf/pdf_fixtures.h"

namespace tarvix::testing {

struct PackedPdf {
  // Numbered from 1 on; object 1 must be the catalogue. A stream is written whole
  // ("<< /Length 5 >>\nstream\nhello\nendstream").
  std::vector<std::string> plain;
  // Each group goes into an object stream of its own; numbered after the plain objects, in order.
  std::vector<std::vector<std::string>> packed;
};

inline std::string repeated(const std::string& item, std::size_t count) {
  std::string text;
  text.reserve(item.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += item;
  return text;
}

inline Bytes write_packed_pdf(const PackedPdf& pdf) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  struct Entry {
    int type = 0;
    std::uint64_t field2 = 0;
    std::uint64_t field3 = 0;
  };
  std::vector<Entry> entries{{0, 0, 65535}};
  auto add_plain = [&](const std::string& body) {
    entries.push_back({1, out.size(), 0});
    out += std::to_string(entries.size() - 1) + " 0 obj\n" + body + "\nendobj\n";
  };
  for (const std::string& object : pdf.plain) add_plain(object);
  int number = static_cast<int>(entries.size());
  std::vector<std::pair<int, std::string>> streams;  // number of the first packed object, text
  for (const auto& group : pdf.packed) {
    std::string header;
    std::string body;
    for (const std::string& object : group) {
      header += std::to_string(number++) + " " + std::to_string(body.size()) + " ";
      body += object + "\n";
    }
    streams.emplace_back(static_cast<int>(group.size()), header + "\n" + body);
  }
  // Packed objects take their numbers first; their streams come after them.
  const int first_stream = number;
  for (std::size_t s = 0; s < streams.size(); ++s) {
    for (int k = 0; k < streams[s].first; ++k) {
      entries.push_back({2, static_cast<std::uint64_t>(first_stream + static_cast<int>(s)),
                         static_cast<std::uint64_t>(k)});
    }
  }
  for (const auto& [count, text] : streams) {
    const std::string header_size = std::to_string(text.find('\n') + 1);
    const std::string compressed = pdf::flate_compress(text).value();
    entries.push_back({1, out.size(), 0});
    out += std::to_string(entries.size() - 1) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(count) +
           " /First " + header_size + " /Filter /FlateDecode /Length " + std::to_string(compressed.size()) +
           " >>\nstream\n" + compressed + "\nendstream\nendobj\n";
  }
  const std::uint64_t xref_at = out.size();
  entries.push_back({1, xref_at, 0});
  std::string table;
  for (const Entry& entry : entries) {
    table += static_cast<char>(entry.type);
    for (int shift = 24; shift >= 0; shift -= 8) table += static_cast<char>((entry.field2 >> shift) & 0xFF);
    table += static_cast<char>((entry.field3 >> 8) & 0xFF);
    table += static_cast<char>(entry.field3 & 0xFF);
  }
  out += std::to_string(entries.size() - 1) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(entries.size()) +
         " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(table.size()) + " >>\nstream\n" + table +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  return Bytes(out.begin(), out.end());
}

}  // namespace tarvix::testing
