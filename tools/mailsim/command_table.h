#pragma once

// The commands mailsim understands: each has a name, a usage line for `help` and a handler. Later
// features add their commands to the table; `help` lists whatever is in it, so it stays true.

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mailsim {

struct CommandContext {
  std::ostream& out;
  std::ostream& err;
};

enum class CommandResult { kContinue, kQuit };

class CommandTable {
 public:
  using Handler =
      std::function<CommandResult(const std::vector<std::string>& args, CommandContext&)>;

  void add(std::string name, std::string usage, std::string summary, Handler handler);

  // Splits the line into words and runs the command it names. Blank lines and lines starting with
  // "#" do nothing; an unknown command or a handler's complaint is one line on `err`.
  CommandResult run(std::string_view line, CommandContext& context) const;

  // One line per command: usage, then its summary.
  void printHelp(std::ostream& out) const;

 private:
  struct Entry {
    std::string usage;
    std::string summary;
    Handler handler;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

// Splits at runs of blanks; a word in double quotes may hold blanks.
std::vector<std::string> splitWords(std::string_view line);

}  // namespace mailsim
