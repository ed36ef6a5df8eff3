#include "platform/foundation/plist.h"

#include <plist/plist.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace ns {
namespace {

// Dates in property lists count from 2001-01-01 00:00:00 UTC.
constexpr double kSince1970To2001 = 978307200.0;

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, PlistFree>;

struct CFree {
  void operator()(void* memory) const { std::free(memory); }
};

std::size_t findNoCase(std::string_view text, std::string_view needle) {
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    std::size_t j = 0;
    while (j < needle.size() && std::tolower(static_cast<unsigned char>(text[i + j])) ==
                                    std::tolower(static_cast<unsigned char>(needle[j]))) {
      ++j;
    }
    if (j == needle.size()) return i;
  }
  return std::string_view::npos;
}

Status checkXml(std::string_view text, PlistSource source, int maxDepth) {
  if (findNoCase(text, "<!ENTITY") != std::string_view::npos) {
    return Error{"property list declares an entity; refused"};
  }
  if (const auto doctype = findNoCase(text, "<!DOCTYPE"); doctype != std::string_view::npos) {
    if (source == PlistSource::kOutside) return Error{"property list has a DOCTYPE; refused"};
    const auto end = text.find('>', doctype);
    const auto subset = text.find('[', doctype);
    if (end == std::string_view::npos || (subset != std::string_view::npos && subset < end)) {
      return Error{"property list has a DOCTYPE with declarations; refused"};
    }
  }
  // Nesting, counted on the tags before libplist sees them.
  int depth = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const std::string_view rest = text.substr(at);
    const bool open = rest.starts_with("<array") || rest.starts_with("<dict");
    const bool close = rest.starts_with("</array") || rest.starts_with("</dict");
    if (open) {
      const auto end = rest.find('>');
      const bool empty = end != std::string_view::npos && end > 0 && rest[end - 1] == '/';
      if (!empty && ++depth > maxDepth) return Error{"property list is nested too deeply"};
    } else if (close) {
      --depth;
    }
  }
  return {};
}

Result<Value> fromNode(plist_t node, int depth, int maxDepth) {
  if (depth > maxDepth) return Error{"property list is nested too deeply"};
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return Value(static_cast<std::int64_t>(u));  // the stored bits of a signed integer
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return Value(std::string(text ? text : "", text ? length : 0));
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
      return Value(bytes ? Data(begin, begin + length) : Data());
    }
    case PLIST_DATE: {
      int32_t sec = 0;
      int32_t usec = 0;
      plist_get_date_val(node, &sec, &usec);
      return Value(Date{kSince1970To2001 + sec + usec / 1e6});
    }
    case PLIST_ARRAY: {
      Array array;
      const uint32_t size = plist_array_get_size(node);
      array.reserve(size);
      for (uint32_t i = 0; i < size; ++i) {
        auto item = fromNode(plist_array_get_item(node, i), depth + 1, maxDepth);
        if (!item) return item;
        array.push_back(std::move(item).value());
      }
      return Value(std::move(array));
    }
    case PLIST_DICT: {
      Dictionary dictionary;
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      std::unique_ptr<void, CFree> iterOwner(iter);
      for (;;) {
        char* rawKey = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iter, &rawKey, &item);
        std::unique_ptr<char, CFree> key(rawKey);
        if (item == nullptr) break;
        auto value = fromNode(item, depth + 1, maxDepth);
        if (!value) return value;
        dictionary.insert_or_assign(key ? key.get() : "", std::move(value).value());
      }
      return Value(std::move(dictionary));
    }
    default:
      return Error{"property list holds a value of an unsupported kind"};
  }
}

Result<Node> toNode(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      return Error{"a null value cannot be stored in a property list"};
    case Value::Kind::kBool:
      return Node(plist_new_bool(*value.as<bool>() ? 1 : 0));
    case Value::Kind::kInteger:
      return Node(plist_new_uint(static_cast<uint64_t>(*value.as<std::int64_t>())));
    case Value::Kind::kReal:
      if (!std::isfinite(*value.as<double>())) return Error{"a real that is not finite"};
      return Node(plist_new_real(*value.as<double>()));
    case Value::Kind::kString:
      return Node(plist_new_string(value.as<std::string>()->c_str()));
    case Value::Kind::kData: {
      const auto& data = *value.as<Data>();
      return Node(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    case Value::Kind::kDate: {
      const double since2001 = value.as<Date>()->secondsSince1970 - kSince1970To2001;
      const double whole = std::floor(since2001);
      return Node(plist_new_date(static_cast<int32_t>(whole),
                                 static_cast<int32_t>(std::lround((since2001 - whole) * 1e6))));
    }
    case Value::Kind::kArray: {
      Node array(plist_new_array());
      for (const auto& item : *value.as<Array>()) {
        auto node = toNode(item);
        if (!node) return node;
        plist_array_append_item(array.get(), node->release());
      }
      return array;
    }
    case Value::Kind::kDictionary: {
      Node dict(plist_new_dict());
      for (const auto& [key, item] : *value.as<Dictionary>()) {
        auto node = toNode(item);
        if (!node) return node;
        plist_dict_set_item(dict.get(), key.c_str(), node->release());
      }
      return dict;
    }
  }
  return Error{"unknown value kind"};
}

}  // namespace

Result<Value> readPlist(std::string_view bytes, PlistSource source, const PlistLimits& limits) {
  if (bytes.size() > limits.maxBytes) return Error{"property list is larger than allowed"};
  if (bytes.empty()) return Error{"property list is empty"};
  const auto length = static_cast<uint32_t>(bytes.size());
  plist_t root = nullptr;
  if (plist_is_binary(bytes.data(), length)) {
    plist_from_bin(bytes.data(), length, &root);
  } else {
    if (auto checked = checkXml(bytes, source, limits.maxDepth); !checked) {
      return Error{checked.error()};
    }
    plist_from_xml(bytes.data(), length, &root);
  }
  if (root == nullptr) return Error{"not a readable property list"};
  Node owner(root);
  return fromNode(root, 0, limits.maxDepth);
}

Result<Value> readPlistFile(const std::filesystem::path& path, PlistSource source,
                            const PlistLimits& limits) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return Error{"cannot read " + path.string() + ": " + error.message()};
  if (size > limits.maxBytes) return Error{path.string() + " is larger than allowed"};
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot open " + path.string()};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto value = readPlist(bytes, source, limits);
  if (!value) return Error{path.string() + ": " + value.error()};
  return value;
}

Result<std::string> writePlistXml(const Value& value) {
  auto node = toNode(value);
  if (!node) return Error{node.error()};
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node->get(), &xml, &length);
  if (xml == nullptr) return Error{"property list could not be written"};
  std::string text(xml, length);
  plist_to_xml_free(xml);
  return text;
}

}  // namespace ns
