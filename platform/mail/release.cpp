/*
 * Turns release numbers into text and back, and reads or writes them in a system version property
 * list. The file is read afresh on each call for the current release, so a rewritten file takes
 * effect at once. Failures come back as error values with a message.
 */
#include "platform/mail/release.h"

#include <charconv>
#include <fstream>

#include "platform/foundation/plist.h"
#include "platform/mail/system_version.h"

namespace mail {
namespace {

// The whole text must be digits: "12b" stops early and fails, a number too large for int gives an
// error, and the last test refuses "-1", which from_chars accepts.
bool readNumber(std::string_view text, int& number) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() && number >= 0;
}

}  // namespace

std::string Release::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor);
  if (patch != 0) out += "." + std::to_string(patch);
  return out;
}

ns::Result<Release> parseRelease(std::string_view text) {
  Release release;
  const auto firstDot = text.find('.');
  if (firstDot == std::string_view::npos) {
    return ns::Error{"release \"" + std::string(text) + "\" is not of the form 10.N or 10.N.M"};
  }
  const auto rest = text.substr(firstDot + 1);
  const auto secondDot = rest.find('.');
  const bool ok = readNumber(text.substr(0, firstDot), release.major) &&
                  readNumber(rest.substr(0, secondDot), release.minor) &&
                  (secondDot == std::string_view::npos ||
                   readNumber(rest.substr(secondDot + 1), release.patch));
  if (!ok || release.major != 10) {
    return ns::Error{"release \"" + std::string(text) + "\" is not of the form 10.N or 10.N.M"};
  }
  return release;
}

ns::Result<Release> currentRelease() {
  const std::string path = systemVersionFilePath();
  auto contents = ns::readPlistFile(path);
  if (!contents) return ns::Error{"cannot read " + path + ": " + contents.error()};
  const auto* dictionary = contents->as<ns::Dictionary>();
  const ns::Value* version = dictionary ? ns::find(*dictionary, "ProductVersion") : nullptr;
  const std::string* text = version ? version->as<std::string>() : nullptr;
  if (text == nullptr) return ns::Error{path + " has no ProductVersion"};
  return parseRelease(*text);
}

ns::Status writeSystemVersionFile(const std::string& path, const Release& release) {
  ns::Dictionary contents;
  contents["ProductName"] = "Mac OS X";
  contents["ProductVersion"] = release.text();
  contents["ProductBuildVersion"] = "SIM" + std::to_string(release.minor);
  auto xml = ns::writePlistXml(ns::Value(std::move(contents)));
  if (!xml) return ns::Error{xml.error()};
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << *xml;
  // Closing flushes the buffer, so a late write failure shows in the check below.
  out.close();
  if (!out) return ns::Error{"cannot write " + path};
  return {};
}

}  // namespace mail
