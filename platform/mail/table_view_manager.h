#pragma once

// The manager of a viewer window's message list: the messages in list order, each a conversation
// of its own, the table that shows them (the manager is its data source) and the selection.
//
// Runtime class "TableViewManager", instance methods:
//   tableView → NSTableView
//   selection → MCObjectList               the selected messages, in list order
//   messageSelection → MCMessageSelection  the same, with the message at the table's selected row
//                                          as its initial message
//   _selectMessages:scrollIfNeeded: (MCObjectList or nil, bool)   selects the rows of those
//                                          messages (others are ignored; nil selects nothing),
//                                          as the client does from code
//   deleteKeyPressed                       takes the selected messages out of the list, then
//                                          selects the message that followed them (through
//                                          _selectMessages:scrollIfNeeded:)
//   numberOfRowsInTableView: (table) → long
// Main thread only.

#include <memory>
#include <vector>

#include "platform/appkit/table_view.h"
#include "platform/mail/message.h"
#include "platform/mail/message_selection.h"
#include "platform/objc/runtime.h"

namespace mail {

inline constexpr const char* kTableViewManagerClassName = "TableViewManager";

class TableViewManager final : public objc::Object {
 public:
  explicit TableViewManager(objc::Class* cls) : Object(cls) {}

  static std::shared_ptr<TableViewManager> make(std::vector<std::shared_ptr<Message>> messages);

  const std::shared_ptr<ui::TableView>& tableView() const noexcept { return table_; }
  const std::vector<std::shared_ptr<Message>>& messages() const noexcept { return messages_; }
  // The row of the message, or -1.
  long rowOf(const objc::Object* message) const;
  std::shared_ptr<Conversation> conversationAt(long row) const;

  std::vector<std::shared_ptr<Message>> selectedMessages() const;
  std::shared_ptr<MessageSelection> messageSelection() const;

  void selectMessages(const std::vector<objc::Id>& messages);
  void deleteSelectedMessages();

 private:
  std::vector<std::shared_ptr<Message>> messages_;
  std::vector<std::shared_ptr<Conversation>> conversations_;
  std::shared_ptr<ui::TableView> table_;
};

}  // namespace mail
