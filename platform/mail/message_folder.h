#pragma once

// Messages from a folder of ".eml" files, in the order they were sent (earliest first; equal dates
// by file name). A file that cannot be read as a message is left out with a log line naming it and
// saying why; it is not changed.

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/mail/mailbox.h"
#include "platform/mail/message.h"

namespace mail {

// An error only when the folder itself cannot be listed. With a mailbox, the messages are stored
// in it as library messages, in the same order.
ns::Result<std::vector<std::shared_ptr<Message>>> loadMessageFolder(
    const std::filesystem::path& folder, const std::shared_ptr<Mailbox>& mailbox = nullptr);

}  // namespace mail
