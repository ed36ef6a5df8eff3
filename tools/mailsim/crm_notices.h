#pragma once

// The CRM client's answer notifications that mailsim saw on the default notification centre since
// it started: their names, the CRM table each answers and the identifier of the request it belongs
// to. mailsim does not link the plug-in, so the names are written out here as text.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/notification_center.h"

namespace mailsim {

struct CrmNotice {
  std::string name;
  std::string table;              // empty: the notification named none
  std::string requestIdentifier;  // empty: the notification carried none
};

// The names of the notifications the CRM client posts with its answers.
const std::vector<std::string>& crmNoticeNames();

// Observes the default centre from construction on and keeps the most recent notices. The posts
// may come from any thread.
class CrmNoticeLog {
 public:
  explicit CrmNoticeLog(std::size_t kept = 20);
  CrmNoticeLog(const CrmNoticeLog&) = delete;
  CrmNoticeLog& operator=(const CrmNoticeLog&) = delete;

  // The kept notices, oldest first.
  std::vector<CrmNotice> recent() const;
  // How many were seen altogether.
  std::size_t seen() const;

 private:
  void note(const ns::Notification& notification);

  const std::size_t kept_;
  mutable std::mutex mutex_;
  std::deque<CrmNotice> notices_;
  std::size_t seen_ = 0;
  std::vector<ns::ObserverToken> observers_;  // last: removed before the rest goes
};

}  // namespace mailsim
