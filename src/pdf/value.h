// A PDF object as a plain value: what callers read from a document and hand to the writer.
// It keeps indirect references as references, so a value is always a finite tree.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix::pdf {

struct ObjectRef {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  auto operator<=>(const ObjectRef&) const = default;
};

class Value {
 public:
  enum class Kind { Null, Boolean, Integer, Real, Name, String, Array, Dictionary, Reference, Stream };
  using Array = std::vector<Value>;
  using Dictionary = std::map<std::string, Value, std::less<>>;

  Value() = default;  // null

  static Value boolean(bool value);
  static Value integer(std::int64_t value);
  static Value real(double value);
  static Value name(std::string value);    // without the leading slash, # escapes resolved
  static Value string(std::string bytes);  // raw bytes, escapes resolved
  static Value reference(ObjectRef ref);
  static Value array(Array items = {});
  static Value dictionary(Dictionary entries = {});
  // A stream as seen through its dictionary; its data is read or written separately.
  static Value stream(Dictionary entries = {});

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_number() const { return kind_ == Kind::Integer || kind_ == Kind::Real; }
  bool is_name(std::string_view name) const { return kind_ == Kind::Name && text_ == name; }
  bool is(Kind kind) const { return kind_ == kind; }

  bool as_bool() const { return boolean_; }
  std::int64_t as_integer() const { return integer_; }
  // Integers and reals alike; 0 for anything else.
  double as_number() const;
  // Bytes of a name or string; empty for other kinds.
  const std::string& text() const { return text_; }
  ObjectRef as_reference() const { return ref_; }

  const Array& items() const { return items_; }
  Array& items() { return items_; }
  // Entries of a dictionary or of a stream's dictionary.
  const Dictionary& entries() const { return entries_; }
  Dictionary& entries() { return entries_; }

  // Entry lookup on a dictionary or stream; nullptr when absent or not a dictionary.
  const Value* find(std::string_view key) const;
  void set(std::string key, Value value);
  void erase(std::string_view key);

  bool operator==(const Value& other) const;

 private:
  Kind kind_ = Kind::Null;
  bool boolean_ = false;
  std::int64_t integer_ = 0;
  double real_ = 0.0;
  std::string text_;
  ObjectRef ref_;
  Array items_;
  Dictionary entries_;
};

}  // namespace tarvix::pdf
