/*
 * Registers the runtime classes through which plug-ins read a selection, and builds their
 * instances. Callers hand vectors to a make function, which creates the object by class name and
 * then fills its private fields. The runtime methods answer from those fields, wrapping copies in
 * a new list or map at each call. A selection's messages, its conversations and its map by
 * conversation are derived from the picks, in pick order.
 */
#include "platform/mail/message_selection.h"

#include "platform/mail/lists.h"

namespace mail {
namespace {

using objc::Id;
using objc::SEL;

// Takes the vector by value: the accessors return const references, so a copy is moved into the
// list and the object's own vector stays untouched.
Id listOf(std::vector<Id> items) {
  return ObjectList::make(std::move(items));
}

void addConversationMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("messages"),
                  objc::imp([](Conversation& self, SEL) { return listOf(self.messages()); }));
  objc::addMethod(&cls, objc::sel("initialMessages"), objc::imp([](Conversation& self, SEL) {
    return listOf(self.initialMessages());
  }));
}

// A list of conversations; only the selection makes one.
class ConversationList final : public objc::Object {
 public:
  explicit ConversationList(objc::Class* cls) : Object(cls) {}
  std::vector<std::shared_ptr<Conversation>> items;
};

void addConversationListMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("count"), objc::imp([](ConversationList& self, SEL) {
    return static_cast<unsigned long>(self.items.size());
  }));
  objc::addMethod(&cls, objc::sel("firstConversation"),
                  objc::imp([](ConversationList& self, SEL) -> Id {
                    return self.items.empty() ? nullptr : self.items.front();
                  }));
}

void addObjectMapMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("count"), objc::imp([](ObjectMap& self, SEL) {
    return static_cast<unsigned long>(self.entries().size());
  }));
  // Keys come out in entry order, and a key stored twice is listed twice.
  objc::addMethod(&cls, objc::sel("allKeys"), objc::imp([](ObjectMap& self, SEL) {
    std::vector<Id> keys;
    for (const auto& [key, value] : self.entries())
      keys.push_back(key);
    return listOf(std::move(keys));
  }));
  objc::addMethod(&cls, objc::sel("objectForKey:"),
                  objc::imp([](ObjectMap& self, SEL, Id key) { return self.find(key); }));
}

void addSelectionMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("messages"),
                  objc::imp([](MessageSelection& self, SEL) { return listOf(self.messages()); }));
  objc::addMethod(&cls, objc::sel("initialMessage"),
                  objc::imp([](MessageSelection& self, SEL) { return self.initialMessage(); }));
  // Fills a fresh list with one item per pick; nil when the instance can't be created as a
  // ConversationList.
  objc::addMethod(&cls, objc::sel("conversations"), objc::imp([](MessageSelection& self, SEL) {
    auto list = std::dynamic_pointer_cast<ConversationList>(
        objc::createInstance(objc::getClass(kConversationListClassName)));
    if (!list) return Id();
    for (const auto& pick : self.picks())
      list->items.push_back(pick.conversation);
    return Id(list);
  }));
  // Picks A with messages 1 and 2, and B with message 3, give the entries A → (1, 2) and B → (3).
  // Two picks of one conversation would give two entries, of which objectForKey: finds the first.
  objc::addMethod(&cls, objc::sel("selectedMessagesByConversation"),
                  objc::imp([](MessageSelection& self, SEL) {
                    ObjectMap::Entries entries;
                    for (const auto& pick : self.picks())
                      entries.emplace_back(pick.conversation, listOf(pick.selected));
                    return Id(ObjectMap::make(std::move(entries)));
                  }));
}

// The factory must build the type that instanceOf casts this class name to; with another type the
// cast gives null, and so does make.
const objc::ClassRegistrar kConversationRegistrar{{.name = kConversationClassName,
                                                   .factory = objc::instanceFactory<Conversation>(),
                                                   .setup = &addConversationMethods}};
const objc::ClassRegistrar kConversationListRegistrar{
    {.name = kConversationListClassName,
     .factory = objc::instanceFactory<ConversationList>(),
     .setup = &addConversationListMethods}};
const objc::ClassRegistrar kObjectMapRegistrar{{.name = kObjectMapClassName,
                                                .factory = objc::instanceFactory<ObjectMap>(),
                                                .setup = &addObjectMapMethods}};
const objc::ClassRegistrar kSelectionRegistrar{
    {.name = kMessageSelectionClassName,
     .factory = objc::instanceFactory<MessageSelection>(),
     .setup = &addSelectionMethods}};

// Creates the object through its runtime class, so it answers the methods registered above. Null
// when the instance isn't a T.
template <class T>
std::shared_ptr<T> instanceOf(const char* className) {
  return std::dynamic_pointer_cast<T>(objc::createInstance(objc::getClass(className)));
}

}  // namespace

// The constructor takes just the class, so the fields are filled here after creation.
// initialMessages is stored as given, with no check that it is part of messages.
std::shared_ptr<Conversation> Conversation::make(std::vector<Id> messages,
                                                 std::vector<Id> initialMessages) {
  auto conversation = instanceOf<Conversation>(kConversationClassName);
  if (!conversation) return nullptr;
  conversation->messages_ = std::move(messages);
  conversation->initial_ = std::move(initialMessages);
  return conversation;
}

std::shared_ptr<ObjectMap> ObjectMap::make(Entries entries) {
  auto map = instanceOf<ObjectMap>(kObjectMapClassName);
  if (map) map->entries_ = std::move(entries);
  return map;
}

// Linear search; the first entry with an equal key wins. Nil means either no such key or a nil
// value stored under it.
Id ObjectMap::find(const Id& key) const {
  for (const auto& [candidate, value] : entries_) {
    if (candidate == key) return value;
  }
  return nullptr;
}

std::shared_ptr<MessageSelection> MessageSelection::make(std::vector<ConversationPick> picks,
                                                         Id initialMessage) {
  auto selection = instanceOf<MessageSelection>(kMessageSelectionClassName);
  if (!selection) return nullptr;
  selection->picks_ = std::move(picks);
  selection->initial_ = std::move(initialMessage);
  return selection;
}

// Picks with selected (1, 2) and (3) give (1, 2, 3); a pick with nothing selected adds nothing.
std::vector<Id> MessageSelection::messages() const {
  std::vector<Id> all;
  for (const auto& pick : picks_)
    all.insert(all.end(), pick.selected.begin(), pick.selected.end());
  return all;
}

}  // namespace mail
