/*
 * Keeps a list of messages, a parallel list of one-message conversations and a table whose row
 * numbers index both. Reading the selection maps the table's selected rows to messages, while
 * selecting maps objects back to rows. The runtime methods are thin wrappers over the C++ ones.
 * Deletion closes the circle: it edits both lists, then sends the selecting method by name.
 */
#include "platform/mail/table_view_manager.h"

#include "platform/mail/lists.h"

namespace mail {
namespace {

using objc::Id;
using objc::SEL;

void addManagerMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("tableView", objc::imp([](TableViewManager& self, SEL) -> Id { return self.tableView(); }));
  add("selection", objc::imp([](TableViewManager& self, SEL) -> Id {
        const auto selected = self.selectedMessages();
        return ObjectList::make(std::vector<Id>(selected.begin(), selected.end()));
      }));
  add("messageSelection",
      objc::imp([](TableViewManager& self, SEL) -> Id { return self.messageSelection(); }));
  add("_selectMessages:scrollIfNeeded:",
      objc::imp([](TableViewManager& self, SEL, Id messages, bool) {
        self.selectMessages(objectsOf(messages));
      }));
  add("deleteKeyPressed",
      objc::imp([](TableViewManager& self, SEL) { self.deleteSelectedMessages(); }));
  add("numberOfRowsInTableView:", objc::imp([](TableViewManager& self, SEL, Id) {
        return static_cast<long>(self.messages().size());
      }));
}

const objc::ClassRegistrar kManagerRegistrar{{.name = kTableViewManagerClassName,
                                              .factory = objc::instanceFactory<TableViewManager>(),
                                              .setup = &addManagerMethods}};

}  // namespace

// Creates the object through the runtime class and gives null when that yields no
// TableViewManager.
std::shared_ptr<TableViewManager> TableViewManager::make(
    std::vector<std::shared_ptr<Message>> messages) {
  auto manager = std::dynamic_pointer_cast<TableViewManager>(
      objc::createInstance(objc::getClass(kTableViewManagerClassName)));
  if (!manager) return nullptr;
  // Built before `messages` is moved from below. Index n of both lists then belongs to the same
  // message, which every later edit must preserve.
  for (const auto& message : messages)
    manager->conversations_.push_back(Conversation::make({message}, {message}));
  manager->messages_ = std::move(messages);
  manager->table_ = ui::TableView::make();
  manager->table_->setIdentifier("messages");
  manager->table_->setDataSource(manager);
  return manager;
}

// Compares addresses, so an equal but separate message object gives -1; for a message listed twice
// the first row wins.
long TableViewManager::rowOf(const objc::Object* message) const {
  for (std::size_t row = 0; row < messages_.size(); ++row) {
    if (messages_[row].get() == message) return static_cast<long>(row);
  }
  return -1;
}

std::shared_ptr<Conversation> TableViewManager::conversationAt(long row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= conversations_.size()) return nullptr;
  return conversations_[static_cast<std::size_t>(row)];
}

std::vector<std::shared_ptr<Message>> TableViewManager::selectedMessages() const {
  std::vector<std::shared_ptr<Message>> selected;
  for (const long row : table_->selectedRowIndexes()) {
    // The cast turns a negative row into a huge number, so this one test drops rows on either side
    // of the list.
    if (static_cast<std::size_t>(row) < messages_.size())
      selected.push_back(messages_[static_cast<std::size_t>(row)]);
  }
  return selected;
}

std::shared_ptr<MessageSelection> TableViewManager::messageSelection() const {
  std::vector<ConversationPick> picks;
  for (const long row : table_->selectedRowIndexes()) {
    // The range check in conversationAt covers messages_ too, because both lists have the same
    // length.
    if (auto conversation = conversationAt(row)) {
      picks.push_back({conversation, {messages_[static_cast<std::size_t>(row)]}});
    }
  }
  const long initialRow = table_->selectedRow();
  // Stays nil when the table has no selected row or the row lies past the list.
  Id initial;
  if (initialRow >= 0 && static_cast<std::size_t>(initialRow) < messages_.size())
    initial = messages_[static_cast<std::size_t>(initialRow)];
  return MessageSelection::make(std::move(picks), std::move(initial));
}

void TableViewManager::selectMessages(const std::vector<Id>& messages) {
  ui::IndexSet rows;
  for (const auto& message : messages) {
    if (const long row = rowOf(message.get()); row >= 0) rows.insert(row);
  }
  table_->selectRowIndexes(rows, false);
}

// With A, B, C, D and rows 1 and 2 selected, `next` is 1, the lists shrink to A, D, and D is
// selected. When nothing follows the first removed row, an empty list is sent and nothing is
// selected.
void TableViewManager::deleteSelectedMessages() {
  const ui::IndexSet rows = table_->selectedRowIndexes();
  if (rows.empty()) return;
  const long next = *rows.begin();
  // Highest row first: erasing shifts only the later rows, so the smaller indexes still to come
  // stay right.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    messages_.erase(messages_.begin() + *row);
    conversations_.erase(conversations_.begin() + *row);
  }
  // The selected row numbers refer to the old list, so they are cleared before the table reloads.
  table_->deselectAll();
  table_->reloadData();
  std::vector<Id> following;
  if (static_cast<std::size_t>(next) < messages_.size())
    following.push_back(messages_[static_cast<std::size_t>(next)]);
  // Sent by name instead of calling selectMessages, so the implementation the runtime finds for
  // the selector is the one that runs.
  objc::send<void(Id, bool)>(
      self(), "_selectMessages:scrollIfNeeded:", Id(ObjectList::make(std::move(following))), true);
}

}  // namespace mail
