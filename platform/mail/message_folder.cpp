/*
 * Turns a folder of message files into runtime message objects. It lists the matching paths, reads
 * each into plain data, orders the data by date sent and only then makes the objects. Because
 * sorting comes before that last step, the optional mailbox receives its messages in the same
 * order as the returned list.
 */
#include "platform/mail/message_folder.h"

#include <algorithm>

#include "platform/foundation/log.h"

namespace mail {

ns::Result<std::vector<std::shared_ptr<Message>>> loadMessageFolder(
    const std::filesystem::path& folder, const std::shared_ptr<Mailbox>& mailbox) {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  // The error_code overloads report failure without throwing, so the check after the loop covers
  // both opening the folder and stepping through it.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".eml") files.push_back(it->path());
  }
  if (error) return ns::Error{folder.string() + ": " + error.message()};
  std::sort(files.begin(), files.end());

  struct Loaded {
    MessageData data;
    std::filesystem::path file;
  };
  std::vector<Loaded> loaded;
  for (const auto& file : files) {
    auto data = readMessageFile(file);
    if (!data) {
      ns::logLine("Skipping a message file that cannot be read: " + data.error());
      continue;
    }
    loaded.push_back({std::move(*data), file});
  }
  // Stability keeps the path order for equal dates; an unreadable date counts as 0.
  std::stable_sort(loaded.begin(), loaded.end(), [](const Loaded& a, const Loaded& b) {
    return a.data.dateSent < b.data.dateSent;
  });

  std::vector<std::shared_ptr<Message>> messages;
  messages.reserve(loaded.size());
  const Storage storage = mailbox ? Storage::kLibrary : Storage::kLoose;
  for (auto& entry : loaded) {
    auto message = Message::make(std::move(entry.data), storage);
    if (!message) continue;
    if (mailbox) mailbox->add(message);
    messages.push_back(std::move(message));
  }
  return messages;
}

}  // namespace mail
