/*
 * Works out which page file to load, how large its window should be and where that window goes.
 * The steps chain together: splitPageName yields the name and type findPageFile takes,
 * preferredLocalizations its language list, and the size configuredPageSize reads from the page
 * text is what frameForPageSize fits to the screen. Nothing is kept between calls; a missing file
 * or an unreadable size shows in the result, not as an error.
 */
#include "plugin/core/webscript/web_page_files.h"

#include <cmath>
#include <cstdlib>

namespace qv::core {
namespace {

// Strips "\r" as well, so pages with CRLF line ends parse the same; "\n" cannot occur because
// lines are already split there.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::optional<double> number(std::string_view text) {
  const std::string value(trim(text));
  if (value.empty()) return std::nullopt;
  char* end = nullptr;
  const double parsed = std::strtod(value.c_str(), &end);
  // The whole text must be a number: "800px" stops strtod early and is refused, as are "inf",
  // "nan" and values that overflow.
  if (end != value.c_str() + value.size() || !std::isfinite(parsed)) return std::nullopt;
  return parsed;
}

}  // namespace

std::filesystem::path findPageFile(const std::filesystem::path& resources,
                                   const std::vector<std::string>& localizations,
                                   std::string_view name, std::string_view type) {
  const std::string file = std::string(name) + "." + std::string(type);
  std::vector<std::filesystem::path> candidates;
  for (const auto& localization : localizations)
    candidates.push_back(resources / (localization + ".lproj") / file);
  candidates.push_back(resources / "en.lproj" / file);
  candidates.push_back(resources / file);
  // The overload taking an error code does not throw, so a candidate that cannot be examined is
  // passed over like a missing one.
  std::error_code error;
  for (const auto& candidate : candidates)
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  return candidates.back();
}

std::vector<std::string> preferredLocalizations() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // The first variable that is set and not empty decides alone: with LC_ALL=C the result is
    // empty even if LANG names a language.
    if (value == nullptr || *value == '\0') continue;
    std::string language(value);
    language = language.substr(0, language.find_first_of("_.@"));
    if (language.empty() || language == "C" || language == "POSIX") return {};
    return {language};
  }
  return {};
}

std::optional<ui::Size> configuredPageSize(std::string_view page) {
  constexpr std::string_view kMarker = "<!--config--";
  std::optional<ui::Size> size;
  while (!page.empty()) {
    const auto end = page.find('\n');
    const std::string_view line = page.substr(0, end);
    // After the last line the rest becomes empty, which ends the loop.
    page = end == std::string_view::npos ? std::string_view() : page.substr(end + 1);
    const auto marker = line.find(kMarker);
    if (marker == std::string_view::npos) {
      // Tested only on lines without the marker, so a config comment sharing its line with
      // "</head>" is still read.
      if (line.find("</head>") != std::string_view::npos) break;
      continue;
    }
    std::string setting(line.substr(marker + kMarker.size()));
    for (auto close = setting.find("-->"); close != std::string::npos; close = setting.find("-->"))
      setting.erase(close, 3);
    // For "<!--config-- size:{640, 480} -->" this leaves "size:{640, 480}"; the steps below cut it
    // to "640, 480" and then to the two numbers.
    const std::string_view text = trim(setting);
    if (!text.starts_with("size:")) continue;
    const std::string_view value = trim(text.substr(5));
    if (value.size() < 2 || value.front() != '{' || value.back() != '}') continue;
    const std::string_view inner = value.substr(1, value.size() - 2);
    const auto comma = inner.find(',');
    if (comma == std::string_view::npos) continue;
    const auto width = number(inner.substr(0, comma));
    const auto height = number(inner.substr(comma + 1));
    // A later readable size replaces an earlier one, while a malformed line leaves the earlier one
    // standing.
    if (width && height) size = ui::Size{*width, *height};
  }
  return size;
}

ui::Rect frameForPageSize(ui::Rect frame, double titleHeight, ui::Size content, double screenHeight,
                          double menuBarHeight) {
  const double height = std::min(content.height + titleHeight, screenHeight - menuBarHeight);
  const double width = content.width;
  // The origin is the bottom-left corner. A 400 by 300 frame at (100, 300), given content 600 by
  // 500 and a title of 22, becomes 600 by 522 at (0, 78) on a tall enough screen; the top edge
  // stays at 600.
  frame.origin.x -= std::floor((width - frame.size.width) * 0.5);
  frame.origin.y -= height - frame.size.height;
  frame.size = {width, height};
  // Takes precedence over keeping the top edge: lifting the frame moves its top up by the same
  // amount.
  if (frame.origin.y < menuBarHeight) frame.origin.y = menuBarHeight;
  return frame;
}

std::pair<std::string, std::string> splitPageName(std::string_view name,
                                                  std::string_view fallback) {
  const auto dot = name.rfind('.');
  // A leading dot does not start an extension, so ".html" is a name that gets the fallback.
  // Otherwise the last dot splits: "a.b.html" gives "a.b" and "html".
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::string(fallback)};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

}  // namespace qv::core
