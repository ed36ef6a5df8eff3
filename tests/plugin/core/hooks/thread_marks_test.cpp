// The message-table hook's thread marks: present only during the client's call, only on its
// thread, and gone afterwards however the call ends.

#include "plugin/core/hooks/thread_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/mail/lists.h"
#include "plugin/core/boxed_value.h"
#include "plugin/core/hooks/viewer_keys.h"
#include "tests/plugin/core/hooks/viewer_fixture.h"

namespace {

using objc::Id;
using objc::SEL;
using qv::core::kQVLAmDeletingMessagesKey;
using qv::core::kQVLSelectingMessagesKey;
using qv::core::threadMark;

// What the client's methods saw of the marks while they ran.
std::string describeMarks() {
  // Built up as one string so that a whole table row can be compared at once: the size of the
  // selecting list or "none", then the deleting mark if there is one, then any sighting from
  // another thread.
  std::string seen;
  const Id selecting = threadMark(kQVLSelectingMessagesKey);
  seen += selecting ? std::to_string(mail::objectsOf(selecting).size()) + " selecting" : "none";
  // The cast gives null both for an absent mark and for one that isn't a BoxedValue, and neither
  // adds text. A boxed false is spelled out as "deleting NO", so it can't pass for a set mark.
  const auto deleting =
      std::dynamic_pointer_cast<qv::core::BoxedValue>(threadMark(kQVLAmDeletingMessagesKey));
  if (deleting) seen += deleting->numberAs<bool>() ? ", deleting" : ", deleting NO";
  // Reads the same key from a new thread while this thread's mark is still in place. The join
  // comes before the test of elsewhere, so the two threads never touch it at the same time.
  Id elsewhere;
  std::thread([&] { elsewhere = threadMark(kQVLSelectingMessagesKey); }).join();
  if (elsewhere) seen += ", seen on another thread";
  return seen;
}

// Built on first use and shared by all cases, so the hook's methods are added a single time. The
// two recording methods are defined in the setup, before addAllMethodsToClass runs, so the class
// already has its client behaviour when the hook's methods arrive.
objc::Class* tableManagerClass() {
  static objc::Class* const cls = [] {
    objc::Class* target = objc::defineClass(
        {.name = qv::core::testing::freshName("MarksTableManager"), .setup = [](objc::Class& c) {
           objc::addMethod(&c, objc::sel("_selectMessages:scrollIfNeeded:"),
                           objc::imp([](objc::Object&, SEL, Id, bool) {
                             qvtest::clientCalls().push_back("select: " + describeMarks());
                           }));
           objc::addMethod(&c, objc::sel("deleteKeyPressed"), objc::imp([](objc::Object&, SEL) {
             qvtest::clientCalls().push_back("delete: " + describeMarks());
           }));
         }});
    qv::core::addAllMethodsToClass(*objc::getClass("TableViewManager_MRP"), target, "MRP_");
    return target;
  }();
  return cls;
}

struct MarkCase {
  const char* name;
  const char* call;    // "select one", "select two", "select nil" or "delete"
  // Set without a scope object, so nothing in the test itself takes this mark away again.
  bool markBefore;     // a selecting mark left on the thread before the call
  const char* during;  // what the client's method saw
};

// In the fourth row the client still sees the old mark ("1 selecting") because a nil selection
// sets none of its own; the mark must be gone after the call. In the last row no selection is
// made, so "none" is followed by the boxed true, giving "delete: none, deleting".
const MarkCase kMarkCases[] = {
    {"one message", "select one", false, "select: 1 selecting"},
    {"two messages", "select two", false, "select: 2 selecting"},
    {"nil sets no mark", "select nil", false, "select: none"},
    {"nil still removes a mark left behind", "select nil", true, "select: 1 selecting"},
    {"delete key", "delete", false, "delete: none, deleting"},
};

class ThreadMarks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(ThreadMarks, LastOnlyForTheClientsCall) {
  const MarkCase& c = GetParam();
  qvtest::clientCalls().clear();
  const Id manager = objc::make(tableManagerClass());
  const Id one = objc::make(qvtest::thingClass());
  const Id two = objc::make(qvtest::thingClass());
  if (c.markBefore)
    qv::core::setThreadMark(kQVLSelectingMessagesKey, mail::ObjectList::make({one}));

  const std::string call = c.call;
  if (call == "delete") {
    objc::send<void>(manager, "deleteKeyPressed");
  } else {
    const Id messages = call == "select one"   ? Id(mail::ObjectList::make({one}))
                        : call == "select two" ? Id(mail::ObjectList::make({one, two}))
                                               : Id();
    objc::send<void(Id, bool)>(manager, "_selectMessages:scrollIfNeeded:", messages, true);
  }
  // Stops here if the client's method ran twice or not at all, since the next line reads element
  // 0.
  ASSERT_EQ(qvtest::clientCalls().size(), 1u);
  EXPECT_EQ(qvtest::clientCalls()[0], c.during);
  EXPECT_EQ(threadMark(kQVLSelectingMessagesKey), nullptr) << "removed when the call ends";
  EXPECT_EQ(threadMark(kQVLAmDeletingMessagesKey), nullptr);
}

// Cases are named by their position, case0 to case4, because the row names contain spaces and
// googletest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Hooks, ThreadMarks, ::testing::ValuesIn(kMarkCases),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

TEST(ScopedThreadMark, IsRemovedOnAnEarlyReturn) {
  const auto select = [](bool leaveEarly) {
    // The return value below is worked out before mark is destroyed, so the lambda reports true
    // while the caller finds the key empty again.
    const qv::core::ScopedThreadMark mark("EarlyKey", objc::make(qvtest::thingClass()));
    if (leaveEarly) return threadMark("EarlyKey") != nullptr;
    return false;
  };
  EXPECT_TRUE(select(true));
  EXPECT_EQ(threadMark("EarlyKey"), nullptr);
}

TEST(ScopedThreadMark, EachThreadHasItsOwnValue) {
  const Id mine = objc::make(qvtest::thingClass());
  const qv::core::ScopedThreadMark mark("OwnKey", mine);
  Id theirs;
  Id seenThere;
  // The first thread puts its own object under the key while this thread's mark is in force, and
  // theirs keeps that object for the comparison. The second thread sets nothing and must read
  // null, so a value is neither shared with nor inherited by a new thread.
  std::thread([&] {
    const qv::core::ScopedThreadMark other("OwnKey", objc::make(qvtest::thingClass()));
    theirs = threadMark("OwnKey");
  }).join();
  std::thread([&] { seenThere = threadMark("OwnKey"); }).join();
  EXPECT_EQ(threadMark("OwnKey"), mine);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(seenThere, nullptr);
}

}  // namespace
