// Objects attached to objects: storage policies, refusals, atomic exchange and removal, threads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/objc/runtime.h"
#include "tests/platform/objc/support.h"

namespace objc {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LogCapture;
using testing::makeClass;
using testing::uniqueName;

// The copy method added in SetUp is what sets isCopy, so a test can tell a stored copy from the
// original even when their text is equal.
struct Note : Object {
  using Object::Object;
  std::string text;
  bool isCopy = false;
};

// Only the addresses of these two constants serve as keys. Their equal values don't matter,
// because two distinct objects have distinct addresses.
constexpr char kKey = 0;
constexpr char kOtherKey = 0;

// Gives each test a fresh owner and two classes of Note: one that implements copy and one that
// doesn't, for the refusal case.
class Attachments : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy policy depends on this method. It makes the new object from self.cls(), whose factory
    // builds a Note, so the cast succeeds.
    ASSERT_TRUE(addMethod(copyable, sel("copy"), imp([](Note& self, SEL) {
                            auto copy = std::dynamic_pointer_cast<Note>(make(self.cls()));
                            copy->text = self.text;
                            copy->isCopy = true;
                            return copy;
                          })));
  }

  std::shared_ptr<Note> note(Class* cls, std::string text) {
    auto made = std::dynamic_pointer_cast<Note>(make(cls));
    made->text = std::move(text);
    return made;
  }

  // The fixture is built anew for each test while class names can be defined only once in a
  // process, so each name goes through uniqueName.
  Class* copyable =
      defineClass({.name = uniqueName("CopyableNote"), .factory = instanceFactory<Note>()});
  Class* plain = defineClass({.name = uniqueName("PlainNote"), .factory = instanceFactory<Note>()});
  Id owner = make(rootClass());
};

TEST_F(Attachments, EachPolicyStoresWhatItSays) {
  struct Case {
    AssociationPolicy policy;
    bool keepsAlive;
    bool storesCopy;
  };
  // Each retention is tried with both values of the policy's second field, and the expected
  // outcome is the same for both.
  for (const Case& c :
       {Case{{Retention::strong, true}, true, false}, Case{{Retention::strong, false}, true, false},
        Case{{Retention::copy, true}, true, true}, Case{{Retention::copy, false}, true, true},
        Case{{Retention::unretained, true}, false, false},
        Case{{Retention::unretained, false}, false, false}}) {
    auto value = note(copyable, "text");
    WeakId watch = value;
    ASSERT_TRUE(setAssociatedObject(*owner, &kKey, value, c.policy));
    auto stored = std::dynamic_pointer_cast<Note>(associatedObject(*owner, &kKey));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->text, "text");
    EXPECT_EQ(stored->isCopy, c.storesCopy);
    EXPECT_EQ(stored == value, !c.storesCopy);
    // Both strong references must go before the next read, or they would keep an unretained value
    // alive and hide the difference between the policies.
    stored.reset();
    value.reset();
    EXPECT_EQ(associatedObject(*owner, &kKey) != nullptr, c.keepsAlive);
    // The watch follows the original, not the stored copy, so it says nothing about the
    // association when the policy copies.
    if (!c.storesCopy) {
      EXPECT_EQ(watch.expired(), !c.keepsAlive);
    }
    // The owner is shared by all the cases, so the slot is emptied before the next one.
    removeAssociatedObject(*owner, &kKey);
  }
}

TEST_F(Attachments, AValueThatCannotBeCopiedIsRefused) {
  auto first = note(plain, "first");
  ASSERT_TRUE(setAssociatedObject(*owner, &kKey, first, {Retention::strong}));
  LogCapture log;
  EXPECT_FALSE(setAssociatedObject(*owner, &kKey, note(plain, "second"), {Retention::copy}));
  EXPECT_FALSE(exchangeAssociatedObject(*owner, &kKey, note(plain, "third"), {Retention::copy}));
  EXPECT_EQ(associatedObject(*owner, &kKey), first) << "nothing changed";
  // One line is logged for each refused call, the set and the exchange.
  EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("does not implement copy"),
                                       HasSubstr("does not implement copy")));
}

TEST_F(Attachments, KeysAndOwnersAreSeparate) {
  Id otherOwner = make(rootClass());
  auto a = note(plain, "a"), b = note(plain, "b"), c = note(plain, "c");
  setAssociatedObject(*owner, &kKey, a, {});
  setAssociatedObject(*owner, &kOtherKey, b, {});
  setAssociatedObject(*otherOwner, &kKey, c, {});
  EXPECT_EQ(associatedObject(*owner, &kKey), a);
  EXPECT_EQ(associatedObject(*owner, &kOtherKey), b);
  EXPECT_EQ(associatedObject(*otherOwner, &kKey), c);
  // A selector's address works as a key because looking up the same name again gives the same
  // address, as the second sel call shows.
  SEL selectorKey = sel("ODRProperty_flag");
  setAssociatedObject(*owner, selectorKey.address(), c, {});
  EXPECT_EQ(associatedObject(*owner, sel("ODRProperty_flag").address()), c);
}

TEST_F(Attachments, ExchangeAndRemoveAnswerThePreviousValue) {
  auto a = note(plain, "a"), b = note(plain, "b");
  // The slot's history is empty, a, b, empty, and each call answers what was there before it:
  // null, then a, then b, then null.
  EXPECT_EQ(exchangeAssociatedObject(*owner, &kKey, a, {}), Id());
  EXPECT_EQ(exchangeAssociatedObject(*owner, &kKey, b, {}), a);
  EXPECT_EQ(removeAssociatedObject(*owner, &kKey), b);
  EXPECT_EQ(removeAssociatedObject(*owner, &kKey), nullptr);
  EXPECT_EQ(associatedObject(*owner, &kKey), nullptr);
  setAssociatedObject(*owner, &kKey, a, {});
  EXPECT_TRUE(setAssociatedObject(*owner, &kKey, nullptr, {}));
  EXPECT_EQ(associatedObject(*owner, &kKey), nullptr) << "nil removes";
}

TEST_F(Attachments, AttachmentsGoWithTheirOwner) {
  auto value = note(plain, "kept by the owner");
  WeakId watch = value;
  // Both an object made by alloc and one made directly drop their attachments.
  auto direct = std::make_shared<Object>(rootClass());
  setAssociatedObject(*owner, &kKey, value, {});
  setAssociatedObject(*direct, &kKey, value, {});
  value.reset();
  owner.reset();
  // The value had two holders. Losing the first leaves it alive through the second, so it expires
  // only once direct is gone.
  EXPECT_FALSE(watch.expired());
  direct.reset();
  EXPECT_TRUE(watch.expired());
}

TEST_F(Attachments, SetReadAndRemoveFromSeveralThreads) {
  constexpr int kRounds = 2000;
  std::atomic<bool> done{false};
  std::atomic<int> seenWrong{0};
  std::thread reader([&] {
    while (!done.load()) {
      // The Id is a strong reference, so the value stays valid for the className call even if the
      // remover empties the slot meanwhile. A null answer is normal here; a value of another class
      // is counted as wrong.
      Id value = associatedObject(*owner, &kKey);
      if (value && className(value.get()) != plain->name()) ++seenWrong;
    }
  });
  std::thread remover([&] {
    while (!done.load())
      removeAssociatedObject(*owner, &kKey);
  });
  for (int i = 0; i < kRounds; ++i) {
    setAssociatedObject(*owner, &kKey, note(plain, "v"), {Retention::strong, i % 2 == 0});
  }
  // Both threads loop until this flag is set, so it must come before the joins.
  done = true;
  reader.join();
  remover.join();
  EXPECT_EQ(seenWrong.load(), 0);
}

// Removal has to read and clear the slot as one step: of eight threads, exactly one may get the
// mark and the others null. The race is repeated for 300 rounds, since a single round could pass
// by luck.
TEST_F(Attachments, OnlyOneOfManyRacingRemoversTakesAMark) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    setAssociatedObject(*owner, &kKey, note(plain, "mark"), {});
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        if (removeAssociatedObject(*owner, &kKey)) ++taken;
      });
    }
    // The threads write to this round's counter by reference, so they are joined before it is read
    // or goes out of scope.
    for (auto& thread : threads)
      thread.join();
    ASSERT_EQ(taken.load(), 1) << "round " << round;
  }
}

}  // namespace
}  // namespace objc
