/*
 * Decides what a feed offers and whether it is newer. Parsing stops at the first field that breaks
 * a rule and returns that field's message, so an item handed out has passed every check here. One
 * splitter of dotted versions serves both the parser and the comparison, so a version accepted
 * from a feed can always be compared.
 */
#include "update_helper/update_feed.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace upd {

namespace {

// "1.2.0" gives {1, 2, 0}. An empty part refuses the whole string, as in "1..2", "1." or ".1".
std::optional<std::vector<std::uint64_t>> numericParts(std::string_view version) {
  std::vector<std::uint64_t> parts;
  if (version.empty()) return std::nullopt;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = version.find('.', start);
    const std::string_view part =
        version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Nine digits at most, so a part always fits its integer and cannot overflow.
    if (part.empty() || part.size() > 9) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars stops at the first non-digit without an error, so the end check is what refuses
    // "2b".
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

bool isHttpsURL(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = url[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kScheme[i]) return false;
  }
  return true;
}

bool isStrictlyNewerVersion(std::string_view candidate, std::string_view installed) {
  const auto a = numericParts(candidate);
  const auto b = numericParts(installed);
  if (!a || !b) return false;
  const std::size_t n = std::max(a->size(), b->size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t x = i < a->size() ? (*a)[i] : 0;
    const std::uint64_t y = i < b->size() ? (*b)[i] : 0;
    // The first difference decides, by number and not by text: "1.10" is newer than "1.9" since 10
    // > 9. "1.2" and "1.2.0" never differ, so neither is newer.
    if (x != y) return x > y;
  }
  return false;
}

ns::Result<UpdateItem> parseUpdateFeed(std::string_view json) {
  // The last argument turns exceptions off; bad JSON comes back as a discarded value, tested next.
  const auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return ns::Error{"the update feed is not a JSON object"};
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  UpdateItem item;
  const auto version = text("version");
  if (!version || !numericParts(*version)) {
    return ns::Error{"the update feed has no version of numeric parts"};
  }
  item.version = *version;
  const auto url = text("url");
  if (!url || !isHttpsURL(*url)) return ns::Error{"the update archive is not offered over https"};
  item.archiveURL = *url;
  auto length = doc.find("length");
  // The type test comes before get(), so a negative, fractional or quoted length is refused and
  // never converted.
  if (length == doc.end() || !length->is_number_unsigned() || length->get<std::uint64_t>() == 0 ||
      length->get<std::uint64_t>() > kMaxArchiveLength) {
    return ns::Error{"the update feed has no archive length within the cap"};
  }
  item.length = length->get<std::uint64_t>();
  const auto signature = text("signature");
  if (!signature || signature->empty()) return ns::Error{"the update feed has no signature"};
  item.signature = *signature;
  return item;
}

}  // namespace upd
