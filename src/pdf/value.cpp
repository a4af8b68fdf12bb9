/*
 * `Value` is a tagged value: `kind_` chooses which of the separate member fields is meaningful.
 * Each factory starts from a default null value and sets the kind and that one field. Streams and
 * dictionaries share `entries_`. The accessors in the header read their field without checking the
 * kind, while `find` and `operator==` do check it.
 */
#include "pdf/value.h"

#include <utility>

namespace tarvix::pdf {

Value Value::boolean(bool value) {
  Value v;
  v.kind_ = Kind::Boolean;
  v.boolean_ = value;
  return v;
}

Value Value::integer(std::int64_t value) {
  Value v;
  v.kind_ = Kind::Integer;
  v.integer_ = value;
  return v;
}

Value Value::real(double value) {
  Value v;
  v.kind_ = Kind::Real;
  v.real_ = value;
  return v;
}

Value Value::name(std::string value) {
  Value v;
  v.kind_ = Kind::Name;
  v.text_ = std::move(value);
  return v;
}

Value Value::string(std::string bytes) {
  Value v;
  v.kind_ = Kind::String;
  v.text_ = std::move(bytes);
  return v;
}

Value Value::reference(ObjectRef ref) {
  Value v;
  v.kind_ = Kind::Reference;
  v.ref_ = ref;
  return v;
}

Value Value::array(Array items) {
  Value v;
  v.kind_ = Kind::Array;
  v.items_ = std::move(items);
  return v;
}

Value Value::dictionary(Dictionary entries) {
  Value v;
  v.kind_ = Kind::Dictionary;
  v.entries_ = std::move(entries);
  return v;
}

Value Value::stream(Dictionary entries) {
  Value v;
  v.kind_ = Kind::Stream;
  v.entries_ = std::move(entries);
  return v;
}

// Any kind other than Integer or Real gives 0.0.
double Value::as_number() const {
  if (kind_ == Kind::Integer) return static_cast<double>(integer_);
  if (kind_ == Kind::Real) return real_;
  return 0.0;
}

// The map's std::less<> comparator lets a string_view key be looked up without building a
// std::string.
const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Dictionary && kind_ != Kind::Stream) return nullptr;
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

// Replaces the value of an existing key, otherwise adds the entry; the kind is not checked.
void Value::set(std::string key, Value value) {
  entries_.insert_or_assign(std::move(key), std::move(value));
}

// Erasing a key that is absent does nothing.
void Value::erase(std::string_view key) {
  auto it = entries_.find(key);
  if (it != entries_.end()) entries_.erase(it);
}

// Only the field chosen by the kind is compared, so leftover fields never matter. Integer 1 and
// Real 1.0 differ because their kinds differ. Reals compare with ==, so 0.0 equals -0.0 and a NaN
// never equals itself.
bool Value::operator==(const Value& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::Null: return true;
    case Kind::Boolean: return boolean_ == other.boolean_;
    case Kind::Integer: return integer_ == other.integer_;
    case Kind::Real: return real_ == other.real_;
    case Kind::Name:
    case Kind::String: return text_ == other.text_;
    case Kind::Reference: return ref_ == other.ref_;
    case Kind::Array: return items_ == other.items_;
    case Kind::Dictionary:
    case Kind::Stream: return entries_ == other.entries_;
  }
  // Reached only for a value outside the enumerators.
  return false;
}

}  // namespace tarvix::pdf
