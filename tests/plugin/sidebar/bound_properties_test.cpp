// The sidebar's values that the interface and the rest of the sidebar bind: reachable through the
// runtime by name, declared with their types, and every change seen by key-value observers.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "platform/mail/lists.h"
#include "platform/objc/observing.h"
#include "tests/plugin/sidebar/sidebar_fixture.h"

namespace {

using objc::Id;

// Chooses the branch of setAndExpectReadBack: which value type goes through the setter and how the
// value read back is compared.
enum class Kind { object, list, text, number, views };

struct BoundCase {
  const char* key;
  const char* type;  // how the declaration starts
  Kind kind;
};

// GoogleTest finds this overload by the row's type and prints the key in failure messages instead
// of the struct's raw bytes.
void PrintTo(const BoundCase& row, std::ostream* out) {
  *out << row.key;
}

const BoundCase kBound[] = {
    {"editPersonController", "T@\"MRPEditPersonController\"", Kind::object},
    {"authenticatedUser", "T@\"MRPUser\"", Kind::object},
    {"applicationUsers", "T@\"NSArray\"", Kind::list},
    {"tagCategories", "T@\"NSArray\"", Kind::list},
    {"applicationSequences", "T@\"NSArray\"", Kind::list},
    {"currentlyLoadingCustomer", "T@\"NSDictionary\"", Kind::object},
    {"infusionsoftConnectionImagePath", "T@\"NSString\"", Kind::text},
    {"infusionsoftConnectionTooltip", "T@\"NSString\"", Kind::text},
    {"allControllerViews", "T@\"NSArray\"", Kind::views},
    {"previousMRPHeight", "Td", Kind::number},
};

// Builds the setter's selector from the key by raising the first letter and adding the colon:
// previousMRPHeight gives setPreviousMRPHeight:. It reads key[0], so a key must not be empty.
std::string setterOf(const std::string& key) {
  return "set" + std::string(1, static_cast<char>(std::toupper(key[0]))) + key.substr(1) + ":";
}

class BoundProperty : public qvtest::SidebarTest, public ::testing::WithParamInterface<BoundCase> {
 protected:
  // Sets the value through the runtime and reads it back the same way.
  void setAndExpectReadBack() {
    const BoundCase& c = GetParam();
    const std::string setter = setterOf(c.key);
    switch (c.kind) {
      case Kind::object: {
        // A plain NSObject serves every object row, whatever class the declaration names, because
        // the check is only that the object sent comes back.
        const Id value = objc::make(objc::getClass("NSObject"));
        objc::send<void(Id)>(sidebar, setter, value);
        EXPECT_EQ(objc::send<Id>(sidebar, c.key), value);
        break;
      }
      case Kind::list: {
        const Id first = objc::make(objc::getClass("NSObject"));
        objc::send<void(Id)>(sidebar, setter, mail::ObjectList::make({first}));
        // Compares the elements and not the list object, so a setter that stores another list with
        // the same contents passes too.
        EXPECT_EQ(mail::objectsOf(objc::send<Id>(sidebar, c.key)), std::vector<Id>{first});
        break;
      }
      case Kind::text:
        objc::send<void(std::string)>(sidebar, setter, std::string("/icons/connected.png"));
        EXPECT_EQ(objc::send<std::string>(sidebar, c.key), "/icons/connected.png");
        break;
      case Kind::number:
        objc::send<void(double)>(sidebar, setter, 612.5);
        // 612.5 has an exact binary form, so plain equality holds without a tolerance.
        EXPECT_EQ(objc::send<double>(sidebar, c.key), 612.5);
        break;
      case Kind::views: {
        const auto view = ui::View::make({0, 0, 5, 5});
        objc::send<void(Id)>(sidebar, setter, mail::ObjectList::make({view}));
        EXPECT_EQ(mail::objectsOf(objc::send<Id>(sidebar, c.key)), std::vector<Id>{view});
        break;
      }
    }
  }
};

TEST_P(BoundProperty, IsReachedByNameAndEveryChangeIsNoticed) {
  const BoundCase& c = GetParam();
  const auto declared = objc::findProperty(sidebar->cls(), c.key);
  ASSERT_TRUE(declared.has_value()) << "declared on the class";
  // rfind with position 0 can match only at the start, so this is a prefix test: the attributes
  // after the type may be anything.
  EXPECT_EQ(declared->attributes.rfind(c.type, 0), 0u) << declared->attributes;

  std::vector<objc::ChangePhase> seen;
  // Notices before the change are asked for as well, so one set should record willChange and then
  // didChange.
  const auto observation = objc::observeValueForKey(
      *sidebar, c.key, [&](const objc::ChangeNotice& notice) { seen.push_back(notice.phase); },
      {.willChange = true});
  // Runs after the observer is in place and sets the value once. The exact two-phase list below
  // therefore also fails if the setter notifies twice or the read back notifies at all.
  setAndExpectReadBack();
  EXPECT_EQ(seen, (std::vector<objc::ChangePhase>{objc::ChangePhase::willChange,
                                                  objc::ChangePhase::didChange}));
}

// The key doubles as the test's name, so each key must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Sidebar, BoundProperty, ::testing::ValuesIn(kBound),
                         [](const auto& param) { return std::string(param.param.key); });

using BoundBySidebar = qvtest::SidebarTest;

TEST_F(BoundBySidebar, AFrameChangeIsNoticedAsTheNewPreviousHeight) {
  int notices = 0;
  // No height is negative, so -1 left here at the end means the observer never ran.
  double heard = -1;
  const auto observation =
      objc::observeValueForKey(*sidebar, "previousMRPHeight", [&](const objc::ChangeNotice&) {
        ++notices;
        // Reads the property inside the notice instead of afterwards, which shows that the new
        // height is already in place when observers hear of it.
        heard = objc::send<double>(sidebar, "previousMRPHeight");
      });
  container->setFrameSize({1000, 640});
  sidebarView->setFrameSize({sidebarView->frame().width(), 640});
  // The two resizes may give more than one notice, so only a minimum is required; heard keeps the
  // reading from the last one.
  EXPECT_GE(notices, 1);
  EXPECT_EQ(heard, 640);
}

}  // namespace
