/*
 * Keeps the commands sorted by name and turns an input line into a call of the matching handler,
 * which gets the words after the name.
 */
#include "tools/mailsim/command_table.h"

#include <algorithm>
#include <ostream>
#include <utility>

namespace mailsim {

void CommandTable::add(std::string name, std::string usage, std::string summary, Handler handler) {
  // Adding a name again replaces the earlier entry.
  entries_.insert_or_assign(std::move(name),
                            Entry{std::move(usage), std::move(summary), std::move(handler)});
}

CommandResult CommandTable::run(std::string_view line, CommandContext& context) const {
  const auto words = splitWords(line);
  if (words.empty() || words.front().starts_with('#')) return CommandResult::kContinue;
  const auto found = entries_.find(words.front());
  if (found == entries_.end()) {
    context.err << "unknown command: " << words.front() << " (try help)\n";
    return CommandResult::kContinue;
  }
  const std::vector<std::string> args(words.begin() + 1, words.end());
  return found->second.handler(args, context);
}

void CommandTable::printHelp(std::ostream& out) const {
  // The longest usage sets the column: with lengths 4 and 10, the shorter is followed by 8 spaces
  // and the longer by 2.
  std::size_t width = 0;
  for (const auto& [name, entry] : entries_)
    width = std::max(width, entry.usage.size());
  for (const auto& [name, entry] : entries_) {
    out << "  " << entry.usage << std::string(width - entry.usage.size() + 2, ' ') << entry.summary
        << '\n';
  }
}

std::vector<std::string> splitWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      // A quote starts a word by itself, so "" gives an empty word, and a"b c"d gives the single
      // word ab cd.
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (inWord) words.push_back(std::exchange(word, {}));
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  // Ends the last word, also when its quote was not closed.
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace mailsim
