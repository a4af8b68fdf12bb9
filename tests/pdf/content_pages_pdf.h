// Writes PDF files whose pages list shared Flate streams in their /Contents, as often as asked:
// the small files that ask a reader of page content for gigabytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/document.h"
#include "pdf/packed_pdf.h"
#include "pdf/value.h"

namespace tarvix::testing {

struct ContentPages {
  std::vector<std::string> compressed;          // each stream's data, Flate-compressed
  std::vector<std::vector<std::size_t>> pages;  // each page's /Contents: indices into `compressed`
};

// The stream `index` of a file written by write_content_pages.
inline pdf::ObjectRef content_stream_ref(std::size_t index) {
  return pdf::ObjectRef{static_cast<std::uint32_t>(3 + index), 0};
}

inline Bytes write_content_pages(const ContentPages& file) {
  PackedPdf pdf;
  pdf.plain.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  const std::size_t first_page = 3 + file.compressed.size();
  std::string kids;
  for (std::size_t page = 0; page < file.pages.size(); ++page) kids += std::to_string(first_page + page) + " 0 R ";
  pdf.plain.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(file.pages.size()) + " >>");
  for (const std::string& data : file.compressed) {
    pdf.plain.push_back("<< /Length " + std::to_string(data.size()) + " /Filter /FlateDecode >>\nstream\n" + data +
                        "\nendstream");
  }
  for (const std::vector<std::size_t>& listed : file.pages) {
    std::string contents;
    for (const std::size_t index : listed) contents += std::to_string(content_stream_ref(index).number) + " 0 R ";
    pdf.plain.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [" + contents + "] >>");
  }
  return write_packed_pdf(pdf);
}

// `size` bytes of `byte`, Flate-compressed: a few hundred kilobytes for hundreds of megabytes.
inline std::string compressed_run(std::size_t size, char byte = ' ') {
  return pdf::flate_compress(std::string(size, byte)).value();
}

}  // namespace tarvix::testing
