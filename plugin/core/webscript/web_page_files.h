#pragma once

// Finding a page of the plug-in's bundle and reading the size its head asks for.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/geometry.h"

namespace qv::core {

// The page file for `name` and `type` in `resources`: "<localisation>.lproj/<name>.<type>" for
// each preferred localisation in order, then "en.lproj/<name>.<type>", then "<name>.<type>". The
// first that exists; when none does, the last candidate.
std::filesystem::path findPageFile(const std::filesystem::path& resources,
                                   const std::vector<std::string>& localizations,
                                   std::string_view name, std::string_view type);

// The user's preferred localisations: the language of LC_ALL, LC_MESSAGES or LANG ("de" of
// "de_DE.UTF-8"), when one is set and is not "C" or "POSIX".
std::vector<std::string> preferredLocalizations();

// The size of a "<!--config-- size:{w, h} -->" line before the first line holding "</head>";
// nothing when the page asks for none or the size cannot be read.
std::optional<ui::Size> configuredPageSize(std::string_view page);

// The window frame for a page asking for content of `content`: grown about its horizontal centre
// with its top edge kept, its height at most the screen's minus the menu bar, its bottom edge not
// below the menu bar.
ui::Rect frameForPageSize(ui::Rect frame, double titleHeight, ui::Size content, double screenHeight,
                          double menuBarHeight);

// A name and its extension: ("Welcome", "html") of "Welcome.html"; the extension is `fallback`
// when the name has none.
std::pair<std::string, std::string> splitPageName(std::string_view name, std::string_view fallback);

}  // namespace qv::core
