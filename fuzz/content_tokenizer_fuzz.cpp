// Feeds arbitrary bytes to the content tokenizer and checks what its callers rely on: it returns,
// its spans stay inside the content in order, and any span re-read alone gives the same operation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "content/content_operation.h"
#include "content/content_token.h"

namespace {

using tarvix::content::ContentOperation;
using tarvix::content::next_content_token;
using tarvix::content::parse_content_operations;

// Aborting makes libFuzzer record the input as a crash.
void require(bool condition) {
  if (!condition) std::abort();
}

// Each token must end past where reading started and inside the content. A token that did not
// advance would make this loop run forever, so the check aborts instead.
void check_tokens(std::string_view content) {
  std::size_t position = 0;
  while (auto read = next_content_token(content, position)) {
    require(read->end > position && read->end <= content.size());
    position = read->end;
  }
}

void check_operations(std::string_view content) {
  const auto operations = parse_content_operations(content);
  std::size_t previous_end = 0;
  std::size_t previous_operator_end = 0;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const ContentOperation& operation = operations[i];
    require(operation.span_start < operation.span_end && operation.span_end <= content.size());
    // Operations come in strictly rising order of their ends.
    require(i == 0 || operation.span_end > previous_end);
    previous_end = operation.span_end;
    // A comment keeps its text as its only operand, ending exactly at the span's end right after a
    // '%'. For the span "%ab", the text is "ab" and the '%' sits at span_end - 3.
    if (operation.operator_name == "%") {
      require(operation.operands.size() == 1);
      const std::string_view text = operation.operands[0].bytes();
      require(text.size() + 1 <= operation.span_end - operation.span_start);
      require(content.substr(operation.span_end - text.size() - 1, 1) == "%");
      require(content.substr(operation.span_end - text.size(), text.size()) == text);
    } else {
      // Non-comment operations never overlap one another, but comments may sit inside one of them,
      // for example between operands, so comments do not advance this mark.
      require(operation.span_start >= previous_operator_end);
      previous_operator_end = operation.span_end;
    }
    const std::string_view slice = content.substr(operation.span_start, operation.span_end - operation.span_start);
    // Only the last re-parsed operation is compared: earlier text in the slice, such as an inner
    // comment, can parse as operations of its own.
    const auto again = parse_content_operations(slice);
    require(!again.empty());
    require(again.back().operator_name == operation.operator_name);
    require(again.back().operands == operation.operands);
    require(again.back().span_start == 0 && again.back().span_end == slice.size());
  }
}

}  // namespace

// Every input returns 0; failures show only through require's abort.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  check_tokens(content);
  check_operations(content);
  return 0;
}
