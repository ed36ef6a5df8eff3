/*
 * Turns property lists into Value trees and back. Binary input goes to readBinaryPlist(), while
 * XML passes checkXml() first, so that entities, deep nesting and bad dates are refused before
 * libplist parses them; fromNode() then copies libplist's tree into values. Writing goes the other
 * way through toNode(), which leaves each date as a placeholder that writePlistXml() replaces in
 * the finished text. Node owns a libplist tree, so early error returns free what was built.
 */
#include "platform/foundation/plist.h"

#include <plist/plist.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/foundation/plist_binary.h"
#include "platform/foundation/plist_date.h"

namespace ns {
namespace {

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, PlistFree>;

// For memory that libplist allocates and leaves to the caller: the binary form of a date,
// dictionary iterators and keys.
struct CFree {
  void operator()(void* memory) const { std::free(memory); }
};

// The bound is written as a sum so that a needle longer than the text gives no pass instead of an
// unsigned wraparound. The casts matter because std::tolower is undefined for negative char
// values.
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
  // Searched over the whole text, so a match inside a comment or CDATA section is refused as well.
  if (findNoCase(text, "<!ENTITY") != std::string_view::npos) {
    return Error{"property list declares an entity; refused"};
  }
  if (const auto doctype = findNoCase(text, "<!DOCTYPE"); doctype != std::string_view::npos) {
    if (source == PlistSource::kOutside) return Error{"property list has a DOCTYPE; refused"};
    const auto end = text.find('>', doctype);
    // Only a '[' before the closing '>' opens an internal subset; a bracket further on, as in a
    // string "[1]", lies after end and is accepted.
    const auto subset = text.find('[', doctype);
    if (end == std::string_view::npos || (subset != std::string_view::npos && subset < end)) {
      return Error{"property list has a DOCTYPE with declarations; refused"};
    }
  }
  if (text.find('\0') != std::string_view::npos) {
    return Error{"property list text holds a NUL character; refused"};
  }
  // Nesting, counted on the tags before libplist sees them, and the text of every date, which
  // libplist would read as 1970 when it is no date.
  int depth = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--") || rest.starts_with("<![CDATA[")) {
      const std::string_view closing = rest.starts_with("<!--") ? "-->" : "]]>";
      // Tags inside these sections are not counted. The search starts at 4, past "<!--", so that
      // "<!-->" does not close itself.
      const auto end = rest.find(closing, 4);
      if (end == std::string_view::npos) return Error{"property list has an unterminated section"};
      at += end + closing.size();
      continue;
    }
    const bool open = rest.starts_with("<array") || rest.starts_with("<dict");
    const bool close = rest.starts_with("</array") || rest.starts_with("</dict");
    if (open) {
      const auto end = rest.find('>');
      // A self-closing <array/> has no closing tag to lower the depth again, so it is not counted.
      // With maxDepth 2, two nested open tags are accepted and a third gives 3 > 2 and an error.
      const bool empty = end != std::string_view::npos && end > 0 && rest[end - 1] == '/';
      if (!empty && ++depth > maxDepth) return Error{"property list is nested too deeply"};
    } else if (close) {
      --depth;
    } else if (rest.starts_with("<date") && rest.size() > 5 &&
               (rest[5] == '>' || rest[5] == '/' ||
                std::isspace(static_cast<unsigned char>(rest[5])))) {
      // For "<date>2001-01-01T00:00:00Z</date>" end is 5 and finish is 26, so the 20 characters
      // between them are checked.
      const auto end = rest.find('>');
      if (end == std::string_view::npos) return Error{"property list has an unterminated tag"};
      if (rest[end - 1] == '/') return Error{"property list has an empty date"};
      const auto finish = rest.find("</date>", end);
      if (finish == std::string_view::npos) return Error{"property list has an unterminated date"};
      if (auto date = parsePlistDateText(rest.substr(end + 1, finish - end - 1)); !date) {
        return Error{date.error()};
      }
      // Now at the '<' of "</date>"; the step below moves past it.
      at += finish;
    }
    ++at;
  }
  return {};
}

// The root has depth 0, so values inside maxDepth nested containers are still accepted, which
// agrees with the count in checkXml(). A failure in any child ends the whole conversion.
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
      // The pointer belongs to the node, so the text is copied; null gives an empty string.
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
      // libplist holds the date exactly but hands it out only in 32-bit seconds: its binary form
      // carries the whole value.
      char* bytes = nullptr;
      uint32_t length = 0;
      plist_to_bin(node, &bytes, &length);
      std::unique_ptr<char, CFree> owner(bytes);
      if (bytes == nullptr) return Error{"property list date could not be read"};
      // The node alone was written as a complete binary list with the date as its top object,
      // which the binary reader turns into a Value before owner frees the buffer.
      return readBinaryPlist(std::string_view(bytes, length), {});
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
        // Each pass gets its own allocated key to free, while item still belongs to the tree and
        // must not be freed.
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

// plist_new_string() and plist_dict_set_item() take C strings, so a text with a NUL inside would
// be cut off there.
Status checkText(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return Error{"a text holding a NUL character cannot be stored in a property list"};
  }
  return {};
}

// Dates are written as placeholders, whose texts are put in afterwards in the same order
// (libplist takes dates only in 32-bit seconds); `dates` collects those texts.
Result<Node> toNode(const Value& value, std::vector<std::string>& dates) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      return Error{"a null value cannot be stored in a property list"};
    case Value::Kind::kBool:
      return Node(plist_new_bool(*value.as<bool>() ? 1 : 0));
    case Value::Kind::kInteger:
      // A negative number goes in as its 64 bits, and fromNode() casts such bits back: -1 is
      // passed as 18446744073709551615.
      return Node(plist_new_uint(static_cast<uint64_t>(*value.as<std::int64_t>())));
    case Value::Kind::kReal:
      if (!std::isfinite(*value.as<double>())) return Error{"a real that is not finite"};
      return Node(plist_new_real(*value.as<double>()));
    case Value::Kind::kString:
      if (auto ok = checkText(*value.as<std::string>()); !ok) return Error{ok.error()};
      return Node(plist_new_string(value.as<std::string>()->c_str()));
    case Value::Kind::kData: {
      const auto& data = *value.as<Data>();
      return Node(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    case Value::Kind::kDate: {
      auto text = plistDateText(*value.as<Date>());
      if (!text) return Error{text.error()};
      dates.push_back(std::move(text).value());
      return Node(plist_new_date(0, 0));
    }
    case Value::Kind::kArray: {
      Node array(plist_new_array());
      for (const auto& item : *value.as<Array>()) {
        auto node = toNode(item, dates);
        if (!node) return node;
        // release() hands the child to the array, which frees it with the whole tree; with get()
        // both owners would free the node.
        plist_array_append_item(array.get(), node->release());
      }
      return array;
    }
    case Value::Kind::kDictionary: {
      Node dict(plist_new_dict());
      for (const auto& [key, item] : *value.as<Dictionary>()) {
        if (auto ok = checkText(key); !ok) return Error{ok.error()};
        auto node = toNode(item, dates);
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
  // Binary input skips checkXml() and meets the binary reader's own checks of depth, ranges and
  // expansion.
  if (isBinaryPlist(bytes)) return readBinaryPlist(bytes, limits);
  if (auto checked = checkXml(bytes, source, limits.maxDepth); !checked) {
    return Error{checked.error()};
  }
  plist_t root = nullptr;
  // The narrowing cast loses nothing under the default maxBytes of 16u << 20, which is 16777216; a
  // caller's own cap has to stay below 4 GiB for this to hold.
  plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (root == nullptr) return Error{"not a readable property list"};
  Node owner(root);
  return fromNode(root, 0, limits.maxDepth);
}

Result<Value> readPlistFile(const std::filesystem::path& path, PlistSource source,
                            const PlistLimits& limits) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return Error{"cannot read " + path.string() + ": " + error.message()};
  // Checked first so that an oversized file is refused without being loaded; readPlist() checks
  // the bytes actually read once more.
  if (size > limits.maxBytes) return Error{path.string() + " is larger than allowed"};
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot open " + path.string()};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto value = readPlist(bytes, source, limits);
  if (!value) return Error{path.string() + ": " + value.error()};
  return value;
}

Result<std::string> writePlistXml(const Value& value) {
  std::vector<std::string> dates;
  auto node = toNode(value, dates);
  if (!node) return Error{node.error()};
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node->get(), &xml, &length);
  if (xml == nullptr) return Error{"property list could not be written"};
  std::string written(xml, length);
  plist_to_xml_free(xml);
  // Outside the tags every '<' is escaped, so each "<date>" is one of the placeholders, in order.
  std::string text;
  text.reserve(written.size());
  std::size_t from = 0;
  for (const auto& date : dates) {
    constexpr std::string_view kOpen = "<date>";
    constexpr std::string_view kClose = "</date>";
    // Each pass copies up to and including the open tag, adds the date and resumes at the closing
    // tag, which drops the placeholder's text. In "a<date>x</date>b" open is 1 and close is 8, so
    // "a<date>" is copied, x is skipped and the next copy starts at "</date>".
    const auto open = written.find(kOpen, from);
    const auto close = open == std::string::npos ? open : written.find(kClose, open);
    if (close == std::string::npos) return Error{"property list could not be written"};
    text.append(written, from, open + kOpen.size() - from).append(date);
    from = close;
  }
  // A date tag left over would still carry a placeholder, so a mismatch in number gives an error
  // instead of a wrong date.
  if (written.find("<date>", from) != std::string::npos) {
    return Error{"property list could not be written"};
  }
  text.append(written, from);
  return text;
}

}  // namespace ns
