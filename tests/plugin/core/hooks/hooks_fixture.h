#pragma once

// The message and account hooks grafted the way the bundle grafts them: the process runs on a
// chosen release (10.13 unless the test program says otherwise) and the providers' load steps have
// run. Messages are made from message text, as the client reads them from files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/mail/message.h"
#include "platform/mail/release.h"
#include "platform/mail/system_version.h"
#include "platform/objc/runtime.h"
#include "plugin/core/os_version.h"
#include "tests/support/temp_dir.h"

namespace qvtest {

class GraftedHooks : public ::testing::Environment {
 public:
  void SetUp() override {
    const auto file = folder_.path() / "SystemVersion.plist";
    ASSERT_TRUE(mail::writeSystemVersionFile(file.string(), {10, 13, 0}));
    ::setenv(mail::kSystemVersionFileVariable, file.c_str(), 1);
    ASSERT_EQ(qv::core::MRPOSVersion(), 13);
    objc::runPendingLoadSteps();
  }

 private:
  TempDir folder_;
};

// A loose message read from its text.
inline std::shared_ptr<mail::Message> messageFrom(std::string_view text) {
  auto data = mail::parseMessage(text);
  EXPECT_TRUE(data.ok()) << (data.ok() ? "" : data.error());
  return data.ok() ? mail::Message::make(std::move(*data)) : nullptr;
}

// A message from `from` (the whole From header value) sent at `date` (a Date header value).
inline std::shared_ptr<mail::Message> messageFromSender(std::string_view from,
                                                        std::string_view date) {
  std::string text;
  if (!from.empty()) text += "From: " + std::string(from) + "\r\n";
  text += "To: Bea <bea@example.org>\r\nSubject: Hello\r\n";
  if (!date.empty()) text += "Date: " + std::string(date) + "\r\n";
  text += "Message-ID: <one@example.com>\r\n\r\nHello there.\r\n";
  return messageFrom(text);
}

}  // namespace qvtest
