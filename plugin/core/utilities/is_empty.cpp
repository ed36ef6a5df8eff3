#include "plugin/core/utilities/is_empty.h"

namespace qv::core {

bool MRPIsEmpty(const ns::Value* value) {
  if (value == nullptr) return true;
  switch (value->kind()) {
    case ns::Value::Kind::kNull:
      return true;
    case ns::Value::Kind::kString:
      return value->as<std::string>()->empty();
    case ns::Value::Kind::kData:
      return value->as<ns::Data>()->empty();
    case ns::Value::Kind::kArray:
      return value->as<ns::Array>()->empty();
    case ns::Value::Kind::kDictionary:
      return value->as<ns::Dictionary>()->empty();
    case ns::Value::Kind::kBool:
    case ns::Value::Kind::kInteger:
    case ns::Value::Kind::kReal:
    case ns::Value::Kind::kDate:
      return false;
  }
  return false;
}

}  // namespace qv::core
