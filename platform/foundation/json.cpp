/*
 * Reading feeds the parser's events to a builder that keeps the containers still open on a stack:
 * a scalar goes into the innermost one, and a container goes into its parent only once it is
 * closed. Writing walks the value recursively into a library tree and dumps that. Failures in
 * either direction come back as an error result.
 */
#include "platform/foundation/json.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace ns {
namespace {

using Json = nlohmann::json;

// Builds values straight from the parser's events, so nesting is checked before it is built.
class Builder : public nlohmann::json_sax<Json> {
 public:
  explicit Builder(int maxDepth) : maxDepth_(maxDepth) {}

  bool null() override { return add(Value()); }
  bool boolean(bool b) override { return add(Value(b)); }
  bool number_integer(number_integer_t i) override { return add(Value(std::int64_t{i})); }
  bool number_unsigned(number_unsigned_t u) override {
    // Integers without a minus sign arrive here, 30 included, so the range is checked before the
    // cast: 9223372036854775807 passes and 9223372036854775808 is refused instead of turning
    // negative.
    if (u > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail("integer out of range");
    }
    return add(Value(static_cast<std::int64_t>(u)));
  }
  bool number_float(number_float_t d, const string_t&) override { return add(Value(d)); }
  bool string(string_t& s) override { return add(Value(std::move(s))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON text"); }

  bool start_object(std::size_t) override { return open(Value(Dictionary())); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value(Array())); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    return fail("JSON is malformed near byte " + std::to_string(position));
  }

  std::optional<Value> result;
  std::string error;

 private:
  bool fail(std::string why) {
    // The first reason is kept; the false return makes the parser stop.
    if (error.empty()) error = std::move(why);
    return false;
  }

  // Puts a finished value into the innermost open container, or makes it the result.
  bool add(Value value) {
    if (stack_.empty()) {
      result = std::move(value);
      return true;
    }
    Value& top = stack_.back();
    if (auto array = top.as<Array>()) {
      array->push_back(std::move(value));
    } else {
      // A repeated key overwrites the earlier value, so {"a":1,"a":2} gives 2.
      top.as<Dictionary>()->insert_or_assign(std::move(key_), std::move(value));
    }
    return true;
  }

  bool open(Value container) {
    // The stack size is the depth already open: with a limit of 2, [[1]] is read and the third
    // bracket of [[[1]]] fails.
    if (static_cast<int>(stack_.size()) >= maxDepth_) return fail("JSON is nested too deeply");
    // Pushed for arrays and the root too, where the key means nothing, so that both stacks stay
    // the same length for close().
    keys_.push_back(std::move(key_));
    stack_.push_back(std::move(container));
    return true;
  }

  bool close() {
    Value done = std::move(stack_.back());
    stack_.pop_back();
    // Keys inside the container have overwritten key_. In {"a":{"b":1}} it last held "b", and
    // add() needs "a" back to file the inner object.
    key_ = std::move(keys_.back());
    keys_.pop_back();
    return add(std::move(done));
  }

  const int maxDepth_;
  std::vector<Value> stack_;
  std::vector<std::string> keys_;  // the key each open container goes under in its parent
  std::string key_;
};

// The first item that cannot be converted ends the whole conversion, so there is no partial
// output.
Result<Json> toJson(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      return Json(nullptr);
    case Value::Kind::kBool:
      return Json(*value.as<bool>());
    case Value::Kind::kInteger:
      return Json(*value.as<std::int64_t>());
    case Value::Kind::kReal:
      // JSON has no NaN or infinity, and the library would write null for them.
      if (!std::isfinite(*value.as<double>())) return Error{"a real that is not finite"};
      return Json(*value.as<double>());
    case Value::Kind::kString:
      return Json(*value.as<std::string>());
    case Value::Kind::kData:
      return Error{"data has no JSON form"};
    case Value::Kind::kDate:
      return Error{"a date has no JSON form"};
    case Value::Kind::kArray: {
      Json array = Json::array();
      for (const auto& item : *value.as<Array>()) {
        auto json = toJson(item);
        if (!json) return json;
        array.push_back(std::move(json).value());
      }
      return array;
    }
    case Value::Kind::kDictionary: {
      Json object = Json::object();
      for (const auto& [key, item] : *value.as<Dictionary>()) {
        auto json = toJson(item);
        if (!json) return json;
        object[key] = std::move(json).value();
      }
      return object;
    }
  }
  return Error{"unknown value kind"};
}

}  // namespace

Result<Value> readJson(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.maxBytes) return Error{"JSON is larger than allowed"};
  Builder builder(limits.maxDepth);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                         /*strict=*/true);
  } catch (const Json::exception& e) {
    return Error{std::string("JSON is malformed: ") + e.what()};
  }
  if (!ok || !builder.result) {
    return Error{builder.error.empty() ? "JSON is malformed" : builder.error};
  }
  return std::move(*builder.result);
}

Result<std::string> writeJson(const Value& value, bool pretty) {
  auto json = toJson(value);
  if (!json) return Error{json.error()};
  // Invalid UTF-8 is replaced rather than thrown about.
  return json->dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace ns
