#include "content/old_content.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "content/content_token.h"
#include "base/internal_texts.h"

namespace tarvix::content {
namespace {

using pdf::Value;

// PDF.js's command words: the content operators, and the beginnings of BMC, BDC, false and null
// it keeps so that those read whole. PDF.js reads the streams of a page as one, so a run of
// regular bytes goes on over a stream's end; a word ends there only when the word so far is one
// of these and the next byte does not lengthen it into another.
constexpr std::array<std::string_view, 83> kReaderWords = {
    "w",  "J",  "j",   "M",   "d",  "ri", "i",  "gs", "q",  "Q",   "cm",  "m",   "l",   "c",   "v",   "y",  "h",
    "re", "S",  "s",   "f",   "F",  "f*", "B",  "B*", "b",  "b*",  "n",   "W",   "W*",  "BT",  "ET",  "Tc", "Tw",
    "Tz", "TL", "Tf",  "Tr",  "Ts", "Td", "TD", "Tm", "T*", "Tj",  "TJ",  "'",   "\"",  "d0",  "d1",  "CS", "cs",
    "SC", "SCN", "sc", "scn", "G",  "g",  "RG", "rg", "K",  "k",   "sh",  "BI",  "ID",  "EI",  "Do",  "MP", "DP",
    "BMC", "BDC", "EMC", "BX", "EX", "BM", "BD", "true", "fa", "fal", "fals", "false", "nu", "nul", "null"};

bool is_reader_word(std::string_view word) {
  return std::find(kReaderWords.begin(), kReaderWords.end(), word) != kReaderWords.end();
}

bool starts_number(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// Whether every reader ends the word `word` before the byte `next` that follows it in the next
// stream (or at the head of the shapes' stream): poppler and mupdf always do, PDF.js reads a
// number on over digits, points, signs and exponents, and a command as told above.
bool word_ends_alike(std::string_view word, char next) {
  if (word.empty()) return true;
  if (starts_number(word.front())) {
    return parse_content_number(word).has_value() &&
           std::string_view("0123456789.+-eE").find(next) == std::string_view::npos;
  }
  if (!is_reader_word(word)) return false;
  std::string longer(word);
  longer += next;
  return !is_reader_word(longer);
}


// Whether PDF.js reads the word `word` as more than one command: it ends a command as soon as the
// word so far is one it knows and the next byte does not lengthen it into another ("ETBT" is "ET"
// and "BT" to PDF.js, one unknown word to poppler and mupdf).
bool reader_splits(std::string_view word) {
  for (std::size_t length = 1; length < word.size(); ++length) {
    if (is_reader_word(word.substr(0, length)) && !is_reader_word(word.substr(0, length + 1))) return true;
  }
  return false;
}

// The first word inside an array or a dictionary (`bytes`, the whole token) that is neither a plain
// number nor true, false or null: readers read such a word into a different value, or into none.
std::optional<std::string_view> odd_word_inside(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const char byte = bytes[at];
    if (byte == '(') {
      int depth = 0;
      for (; at < bytes.size(); ++at) {
        if (bytes[at] == '\\') {
          ++at;
        } else if (bytes[at] == '(') {
          ++depth;
        } else if (bytes[at] == ')' && --depth == 0) {
          break;
        }
      }
      ++at;
    } else if (byte == '<') {
      const bool dictionary = at + 1 < bytes.size() && bytes[at + 1] == '<';
      const std::size_t end = dictionary ? at + 1 : bytes.find('>', at);
      at = end == std::string_view::npos ? bytes.size() : end + 1;
    } else if (byte == '%') {
      const std::size_t end = bytes.find_first_of("\r\n", at);
      at = end == std::string_view::npos ? bytes.size() : end;
    } else if (byte == '/') {
      ++at;
      at += read_regular_word(bytes, at).size();
    } else if (pdf::is_regular(static_cast<unsigned char>(byte))) {
      const std::string_view word = read_regular_word(bytes, at);
      at += word.size();
      if (!is_plain_number(word) && word != "true" && word != "false" && word != "null") return word;
    } else {
      ++at;
    }
  }
  return std::nullopt;
}

// What a content operator needs before poppler runs it: poppler stops drawing the page at an
// operator given fewer operands than these, so the shapes after it would never show.
struct OperatorRule {
  bool known = false;      // a content operator (PDF.js counts operands from the last one)
  std::size_t operands = 0;
  bool numbers = false;    // and each of them a number
};

// Asked once per operator of every changed page, so found by length and bytes, not in a table.
OperatorRule operator_rule(std::string_view op) {
  constexpr OperatorRule kNone{true, 0, false};
  const auto numbers = [](std::size_t count) { return OperatorRule{true, count, true}; };
  const auto values = [](std::size_t count) { return OperatorRule{true, count, false}; };
  if (op.size() == 1) {
    switch (op[0]) {
      case 'w': case 'J': case 'j': case 'M': case 'i': case 'g': case 'G': return numbers(1);
      case 'm': case 'l': return numbers(2);
      case 'v': case 'y': case 'k': case 'K': return numbers(4);
      case 'c': return numbers(6);
      case 'd': return values(2);
      case '\'': return values(1);
      case '"': return values(3);
      case 'q': case 'Q': case 'h': case 'S': case 's': case 'f': case 'F': case 'B': case 'b': case 'n': case 'W':
        return kNone;
      default: return {};
    }
  }
  if (op.size() == 2) {
    const char first = op[0];
    const char second = op[1];
    if (second == '*') return first == 'f' || first == 'B' || first == 'b' || first == 'W' || first == 'T' ? kNone : OperatorRule{};
    switch (first) {
      case 'T':
        switch (second) {
          case 'c': case 'w': case 'z': case 'L': case 's': case 'r': return numbers(1);
          case 'd': case 'D': return numbers(2);
          case 'm': return numbers(6);
          case 'f': return values(2);
          case 'j': case 'J': return values(1);
          default: return {};
        }
      case 'c': return second == 'm' ? numbers(6) : second == 's' ? values(1) : OperatorRule{};
      case 'r': return second == 'e' ? numbers(4) : second == 'g' ? numbers(3) : second == 'i' ? values(1) : OperatorRule{};
      case 'R': return second == 'G' ? numbers(3) : OperatorRule{};
      case 'd': return second == '0' ? numbers(2) : second == '1' ? numbers(6) : OperatorRule{};
      case 'g': return second == 's' ? values(1) : OperatorRule{};
      case 's': return second == 'h' ? values(1) : second == 'c' ? kNone : OperatorRule{};
      case 'S': return second == 'C' ? kNone : OperatorRule{};
      case 'C': return second == 'S' ? values(1) : OperatorRule{};
      case 'D': return second == 'o' ? values(1) : second == 'P' ? values(2) : OperatorRule{};
      case 'M': return second == 'P' ? values(1) : OperatorRule{};
      case 'B': return second == 'T' || second == 'I' || second == 'X' ? kNone : OperatorRule{};
      case 'E': return second == 'T' || second == 'I' || second == 'X' ? kNone : OperatorRule{};
      case 'I': return second == 'D' ? kNone : OperatorRule{};
      default: return {};
    }
  }
  if (op == "BMC") return values(1);
  if (op == "BDC") return values(2);
  if (op == "EMC" || op == "SCN" || op == "scn") return kNone;
  return {};
}

// PDF.js stops drawing a page at an operand past this many in a row.
constexpr std::size_t kMostOperandsInARow = 33;

std::size_t nesting_of(const ContentToken& token) {
  std::size_t deepest = 0;
  if (token.is(TokenKind::Array)) {
    for (const auto& element : token.elements()) deepest = std::max(deepest, nesting_of(element));
    return deepest + 1;
  }
  if (token.is(TokenKind::Dictionary)) {
    for (const auto& entry : token.entries()) deepest = std::max(deepest, nesting_of(entry.value));
    return deepest + 1;
  }
  return 0;
}

// Where the tokenizer, reading from `position`, starts its next token: past white space and the
// stray bytes it skips (")", "{", "}" and a lone ">").
std::size_t token_start(std::string_view content, std::size_t position) {
  while (position < content.size()) {
    const unsigned char byte = static_cast<unsigned char>(content[position]);
    const bool lone_closing = byte == '>' && (position + 1 >= content.size() || content[position + 1] != '>');
    if (!pdf::is_white_space(byte) && byte != ')' && byte != '{' && byte != '}' && !lone_closing) break;
    ++position;
  }
  return position;
}

bool is_word(TokenKind kind) {
  return kind == TokenKind::Number || kind == TokenKind::Keyword || kind == TokenKind::Boolean ||
         kind == TokenKind::Null;
}

// The tokens that can be operands.
bool is_value(TokenKind kind) {
  return kind != TokenKind::Keyword && kind != TokenKind::Comment && kind != TokenKind::ArrayEnd &&
         kind != TokenKind::DictionaryEnd;
}

// An odd run of backslashes before `at` inside a literal string escapes the byte at `at`.
bool escapes(std::string_view content, std::size_t at) {
  std::size_t run = 0;
  while (run < at && content[at - 1 - run] == '\\') ++run;
  return run % 2 == 1;
}

enum class Across { Alike, WordEnds, Differs };

// How the readers read the token [start, read.end) over the stream joins inside it (all strictly
// between its start and its end). Comments, strings and containers go on over a join in every
// reader; a word ends there in poppler and mupdf but not always in PDF.js; mupdf puts a blank
// where poppler and PDF.js put nothing, which an escape, a name, "<<" or ">>" cut in two feel.
// WordEnds: a word of the top level that every reader ends at the first join.
Across across_joins(std::string_view content, std::size_t start, const TokenRead& read,
                    std::span<const std::size_t> joins, bool inner) {
  const ContentToken& token = read.token;
  switch (token.kind()) {
    case TokenKind::Comment:
      return Across::Alike;
    case TokenKind::String:
      if (content[start] != '(') return Across::Alike;  // white space between hex digits means nothing
      for (const std::size_t join : joins) {
        if (escapes(content, join)) return Across::Differs;
      }
      return Across::Alike;
    case TokenKind::Number:
    case TokenKind::Keyword:
    case TokenKind::Boolean:
    case TokenKind::Null: {
      std::size_t from = start;
      for (const std::size_t join : joins) {
        if (!word_ends_alike(content.substr(from, join - from), content[join])) return Across::Differs;
        if (!inner) return Across::WordEnds;
        from = join;
      }
      return Across::Alike;
    }
    case TokenKind::Name:
    case TokenKind::ArrayEnd:
    case TokenKind::DictionaryEnd:
      return Across::Differs;
    case TokenKind::Array:
    case TokenKind::Dictionary:
      break;
  }
  std::size_t position = start + (token.is(TokenKind::Array) ? 1 : 2);
  if (joins.front() < position) return Across::Differs;  // "<" and "<" in two streams
  while (!joins.empty()) {
    const std::size_t element_start = token_start(content, position);
    std::optional<TokenRead> element = next_content_token(content, position);
    if (!element) break;
    while (!joins.empty() && joins.front() <= element_start) joins = joins.subspan(1);
    std::size_t inside = 0;
    while (inside < joins.size() && joins[inside] < element->end) ++inside;
    if (inside > 0 &&
        across_joins(content, element_start, *element, joins.first(inside), true) == Across::Differs) {
      return Across::Differs;
    }
    joins = joins.subspan(inside);
    position = element->end;
  }
  return Across::Alike;
}

// The token the skim `skim` found at `position` read whole, where the skim cannot tell what the
// readers make of it: a container nested as deep as the tokenizer reads flat, or a token over a
// join between streams (`joins`, those after its start). `skim` then says where the readers end
// it; a text when they would not read it alike.
std::optional<std::string> settle_token(std::string_view content, std::size_t position,
                                        std::span<const std::size_t> joins, TokenSkim& skim) {
  std::optional<TokenRead> read = next_content_token(content, position);
  if (!read) return std::string(texts::kTokenSplitBetweenStreams);  // the skim found one: never so
  std::size_t inside = 0;
  while (inside < joins.size() && joins[inside] < read->end) ++inside;
  // Nesting first: the tokenizer reads deeper nesting flat, so what a reader makes of it is
  // anyone's guess, and reading it again over a join would cost as much as it is deep.
  if (read->token.is_value() && nesting_of(read->token) >= kMaxNesting) {
    return std::string(texts::kNestingTooDeep);
  }
  if (inside > 0) {
    switch (across_joins(content, skim.start, *read, joins.first(inside), false)) {
      case Across::Alike:
        break;
      case Across::WordEnds:
        read = next_content_token(content.substr(0, joins.front()), skim.start);
        break;
      case Across::Differs:
        return std::string(texts::kTokenSplitBetweenStreams);
    }
  }
  skim.kind = read->token.kind();
  skim.end = read->end;
  skim.closed = read->closed;
  return std::nullopt;
}

std::string_view open_token_name(TokenKind kind, char first) {
  switch (kind) {
    case TokenKind::Comment: return texts::kOpenComment;
    case TokenKind::String: return first == '(' ? texts::kOpenString : texts::kOpenHexString;
    case TokenKind::Array: return texts::kOpenArray;
    default: return texts::kOpenDictionary;
  }
}

// Inline image data ends at an "EI" with white space before it and white space or a delimiter
// after it; none at the very end of the content, where the shapes' stream follows ("EIQ" ends
// the image for no reader). The offset just past "EI", or none.
std::optional<std::size_t> inline_image_end(std::string_view content, std::size_t from) {
  for (std::size_t at = from; at + 2 < content.size(); ++at) {
    const unsigned char after = static_cast<unsigned char>(content[at + 2]);
    if (content[at] == 'E' && content[at + 1] == 'I' &&
        pdf::is_white_space(static_cast<unsigned char>(content[at - 1])) &&
        (pdf::is_white_space(after) || pdf::is_delimiter(after))) {
      return at + 2;
    }
  }
  return std::nullopt;
}

// What the content has begun and not ended, that readers keep over a "Q": a text object, a path
// being built (the shapes' path would join it, and be filled with it), a clip waiting for its
// path's end, marked content (optional content would hide the shapes).
struct OpenState {
  bool text_object = false;
  bool path = false;
  bool clip = false;
  int marked_content = 0;
};

void track_state(std::string_view op, StateBalance& balance, OpenState& state) {
  if (op.size() == 1 || (op.size() == 2 && op[1] == '*')) {
    switch (op[0]) {
      case 'q':
        ++balance.final;
        return;
      case 'Q':
        --balance.final;
        balance.lowest = std::min(balance.lowest, balance.final);
        return;
      case 'm': case 'l': case 'c': case 'v': case 'y':
        state.path = true;
        return;
      case 'S': case 's': case 'f': case 'F': case 'B': case 'b': case 'n':
        state.path = false;
        state.clip = false;
        return;
      case 'W':
        state.clip = true;
        return;
      default:
        return;
    }
  }
  if (op == "re") {
    state.path = true;
  } else if (op == "BT") {
    state.text_object = true;
  } else if (op == "ET") {
    state.text_object = false;
  } else if (op == "BMC" || op == "BDC") {
    ++state.marked_content;
  } else if (op == "EMC" && state.marked_content > 0) {
    --state.marked_content;
  }
}

}  // namespace

std::optional<ReadRefusal> read_old_content(pdf::ContentReader& reader, const pdf::Document& document,
                                            const std::vector<Value>& items, OldContent& content) {
  content.text.clear();
  content.joins.clear();
  for (const Value& item : items) {
    if (!item.is(Value::Kind::Reference)) return ReadRefusal{std::string(texts::kContentsItemNotStream)};
    const pdf::ObjectRef ref = item.as_reference();
    auto stream = document.is_stream(ref);
    if (!stream || !*stream) return ReadRefusal{std::string(texts::kContentsItemNotStream)};
    if (!content.text.empty()) content.joins.push_back(content.text.size());
    if (auto appended = reader.append(ref, content.text); !appended) {
      if (appended.error().kind == pdf::PdfErrorKind::TooLarge) return ReadRefusal{appended.error().detail, true};
      return ReadRefusal{texts::content_stream_refused_text(ref.number, ref.generation,
                                                            pdf::error_text(appended.error()))};
    }
  }
  return std::nullopt;
}

ContentScan scan_old_content(std::string_view content, std::span<const std::size_t> joins) {
  ContentScan scan;
  StateBalance& balance = scan.balance;
  const auto refuse = [&scan](std::string why) {
    scan.derailment = std::move(why);
    return scan;
  };
  // The kinds of the operands of the operator being read: their count and kinds are all the
  // checks need, and keeping the tokens themselves cost a move of each one.
  std::vector<TokenKind> kept;
  std::size_t in_a_row = 0;        // operands since the last operator PDF.js knows
  bool image_dictionary = false;   // between "BI" and "ID"
  int compatibility = 0;           // open "BX" sections
  OpenState state;
  std::size_t position = 0;
  TokenSkim skim;
  while (skim_content_token(content, position, skim)) {
    const std::size_t start = skim.start;
    while (!joins.empty() && joins.front() <= start) joins = joins.subspan(1);
    if (skim.deep || (!joins.empty() && joins.front() < skim.end)) {
      if (std::optional<std::string> why = settle_token(content, position, joins, skim)) return refuse(std::move(*why));
    }
    position = skim.end;
    const TokenKind kind = skim.kind;
    if (!skim.closed) return refuse(texts::content_ends_inside_text(open_token_name(kind, content[start])));
    const std::string_view bytes = content.substr(start, position - start);
    if (position == content.size()) {
      // The shapes' stream begins with "Q": a word still open here would take it in some reader.
      if (kind == TokenKind::Name || (is_word(kind) && !word_ends_alike(bytes, 'Q'))) {
        return refuse(texts::content_ends_with_word_text(bytes));
      }
    }
    if (kind == TokenKind::Comment) continue;
    if (kind == TokenKind::ArrayEnd || kind == TokenKind::DictionaryEnd) {
      return refuse(texts::unopened_closing_text(bytes));
    }
    if ((kind == TokenKind::Number || (kind == TokenKind::Keyword && starts_number(bytes.front()))) &&
        !is_plain_number(bytes)) {
      return refuse(texts::odd_number_text(bytes));
    }
    if (kind == TokenKind::Array || kind == TokenKind::Dictionary) {
      if (const std::optional<std::string_view> odd = odd_word_inside(bytes)) {
        return refuse(starts_number(odd->front()) ? texts::odd_number_text(*odd) : texts::unknown_operator_text(*odd));
      }
    }
    if (is_value(kind)) {
      if (image_dictionary) continue;
      if (kind != TokenKind::Null && ++in_a_row > kMostOperandsInARow) {
        return refuse(std::string(texts::kTooManyOperands));
      }
      kept.push_back(kind);
      continue;
    }
    const std::string_view op = bytes;
    if (image_dictionary) {
      // Readers read the image dictionary up to "ID", skipping whatever is not a key or a value.
      if (op != "ID") continue;
      image_dictionary = false;
      const std::optional<std::size_t> end = inline_image_end(content, position + 1);
      if (!end) return refuse(texts::content_ends_inside_text(texts::kOpenInlineImage));
      // mupdf reads the data by its size, the others look for "EI": a blank between two streams
      // would count for one and not the others.
      if (!joins.empty() && joins.front() < *end) {
        return refuse(std::string(texts::kInlineImageSplitBetweenStreams));
      }
      position = *end;
      kept.clear();
      in_a_row = 0;
      continue;
    }
    if (op == "BI") {
      image_dictionary = true;
      kept.clear();
      continue;
    }
    const OperatorRule rule = operator_rule(op);
    if (!rule.known) {
      // poppler and mupdf pass over a word they do not know and drop its operands; PDF.js may read
      // it as the commands it begins with, and keeps the operands for the next command. Only a
      // word PDF.js reads whole, without operands, inside a compatibility section, is passed over
      // alike by all three.
      if (compatibility == 0 || !kept.empty() || reader_splits(op)) return refuse(texts::unknown_operator_text(op));
      continue;
    }
    if (kept.size() < rule.operands) return refuse(texts::missing_operands_text(op));
    if (rule.numbers) {
      for (std::size_t index = kept.size() - rule.operands; index < kept.size(); ++index) {
        if (kept[index] != TokenKind::Number) return refuse(texts::non_numeric_operand_text(op));
      }
    }
    in_a_row = 0;
    kept.clear();
    track_state(op, balance, state);
    if (op == "BX") {
      ++compatibility;
    } else if (op == "EX" && compatibility > 0) {
      --compatibility;
    }
  }
  if (image_dictionary) return refuse(texts::content_ends_inside_text(texts::kOpenInlineImage));
  // The shapes are drawn where the content ends: every reader must be back where the page began.
  if (state.text_object) return refuse(texts::content_leaves_open_text(texts::kOpenTextObject));
  if (state.path) return refuse(texts::content_leaves_open_text(texts::kOpenPath));
  if (state.clip) return refuse(texts::content_leaves_open_text(texts::kOpenClip));
  if (state.marked_content > 0) return refuse(texts::content_leaves_open_text(texts::kOpenMarkedContent));
  return scan;
}

std::optional<std::string> content_derailment(std::string_view content) {
  return scan_old_content(content).derailment;
}

}  // namespace tarvix::content
