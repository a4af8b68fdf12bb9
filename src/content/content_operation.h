// Operations of page content: each operator with its operands and the exact bytes it occupies.
// Spans are offsets into the parsed bytes, so a caller can cut and splice content without re-serialising it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_token.h"

namespace tarvix::content {

struct ContentOperation {
  // The keyword; "%" for a comment; "BI" for an inline image (its data is not kept).
  std::string operator_name;
  // The value tokens before the operator; a comment's single string token; an inline image's
  // dictionary keys and values, flattened in order.
  std::vector<ContentToken> operands;
  // The operation occupies [span_start, span_end) of the content.
  std::size_t span_start = 0;
  std::size_t span_end = 0;
};

// All operations in content order; the position in the list is the operation index. Never fails:
// whatever the bytes, unterminated pieces end at the end of the content.
std::vector<ContentOperation> parse_content_operations(std::string_view content);

// The same operations, each handed to `visit` as soon as it is read and not kept: for a caller
// that needs one pass over them and not the list. `visit` may take the operands it is given.
void visit_content_operations(std::string_view content, const std::function<void(ContentOperation&)>& visit);

}  // namespace tarvix::content
