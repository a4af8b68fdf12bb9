#include "content/content_operation.h"

#include <iterator>
#include <optional>
#include <utility>

namespace tarvix::content {

namespace {

// Groups tokens into operations in one forward pass. Operands wait until an operator claims them;
// a comment in between becomes its own operation and leaves them waiting, so the operator's span
// still starts at its first operand and encloses the comment.
class OperationReader {
 public:
  OperationReader(std::string_view content, const std::function<void(ContentOperation&)>& visit)
      : content_(content), visit_(visit) {}

  void read() {
    std::size_t position = 0;
    for (;;) {
      position = skip_white_space(position);
      std::optional<TokenRead> read = next_content_token(content_, position);
      if (!read) break;  // operands still waiting have no operator and are dropped
      position = take(position, std::move(*read));
    }
  }

 private:
  std::size_t skip_white_space(std::size_t position) const {
    while (position < content_.size() && pdf::is_white_space(static_cast<unsigned char>(content_[position]))) {
      ++position;
    }
    return position;
  }

  // Handles one token that began at `start`; returns where reading goes on.
  std::size_t take(std::size_t start, TokenRead read) {
    ContentToken& token = read.token;
    if (token.is_value()) {
      take_operand(start, std::move(token));
    } else if (token.is(TokenKind::Comment)) {
      take_comment(start, read.end, std::move(token));
    } else if (token.is(TokenKind::Keyword)) {
      if (token.bytes() == "BI") return read_inline_image(start, read.end);
      take_operator(start, read.end, std::string(token.bytes()));
    }
    // Array and dictionary ends at this level belong to nothing.
    return read.end;
  }

  void take_operand(std::size_t start, ContentToken token) {
    if (!operand_start_) operand_start_ = start;
    pending_.push_back(std::move(token));
  }

  void take_comment(std::size_t start, std::size_t end, ContentToken comment) {
    std::vector<ContentToken> operands;
    operands.push_back(ContentToken::string(std::string(comment.bytes())));
    ContentOperation operation{"%", std::move(operands), start, end};
    visit_(operation);
  }

  void take_operator(std::size_t start, std::size_t end, std::string name) {
    ContentOperation operation{std::move(name), std::move(pending_), operand_start_.value_or(start), end};
    visit_(operation);
    // The waiting list takes its room back for the next operands (whatever the visitor left in it goes).
    pending_ = std::move(operation.operands);
    pending_.clear();
    operand_start_.reset();
  }

  // "BI" dictionary "ID" data "EI". Operands before BI are not the image's and are dropped.
  std::size_t read_inline_image(std::size_t start, std::size_t position) {
    ContentOperation image{"BI", {}, operand_start_.value_or(start), content_.size()};
    pending_.clear();
    operand_start_.reset();
    for (;;) {
      position = skip_white_space(position);
      std::optional<TokenRead> read = next_content_token(content_, position);
      if (!read) break;
      position = read->end;
      if (read->token.is(TokenKind::Keyword) && read->token.bytes() == "ID") {
        image.span_end = inline_image_end(data_start(read->end));
        break;
      }
      if (read->token.is_value()) image.operands.push_back(std::move(read->token));
    }
    const std::size_t resume = image.span_end;
    visit_(image);
    return resume;
  }

  // One white-space byte after "ID" separates it from the data.
  std::size_t data_start(std::size_t after_id) const {
    if (after_id < content_.size() && pdf::is_white_space(static_cast<unsigned char>(content_[after_id]))) {
      return after_id + 1;
    }
    return after_id;
  }

  // Just past the first "EI" with white space before it and white space, a delimiter or the end
  // after it; the end of the content when there is none. Image data can contain "EI" anywhere,
  // so those neighbours are what tells the real end apart.
  std::size_t inline_image_end(std::size_t from) const {
    for (std::size_t at = content_.find("EI", from); at != std::string_view::npos; at = content_.find("EI", at + 1)) {
      const bool space_before = at > 0 && pdf::is_white_space(static_cast<unsigned char>(content_[at - 1]));
      const std::size_t after = at + 2;
      const bool ends_after = after >= content_.size() ||
                              pdf::is_white_space(static_cast<unsigned char>(content_[after])) ||
                              pdf::is_delimiter(static_cast<unsigned char>(content_[after]));
      if (space_before && ends_after) return after;
    }
    return content_.size();
  }

  std::string_view content_;
  const std::function<void(ContentOperation&)>& visit_;
  std::vector<ContentToken> pending_;
  std::optional<std::size_t> operand_start_;
};

}  // namespace

std::vector<ContentOperation> parse_content_operations(std::string_view content) {
  std::vector<ContentOperation> operations;
  visit_content_operations(content, [&operations](ContentOperation& operation) {
    // Operands in a list of their own size: the reader keeps its room for the next ones.
    operations.push_back({std::move(operation.operator_name),
                          std::vector<ContentToken>(std::make_move_iterator(operation.operands.begin()),
                                                    std::make_move_iterator(operation.operands.end())),
                          operation.span_start, operation.span_end});
  });
  return operations;
}

void visit_content_operations(std::string_view content, const std::function<void(ContentOperation&)>& visit) {
  OperationReader(content, visit).read();
}

}  // namespace tarvix::content
