// Grafted properties: reading declarations, the accessors per type code, the attachment key,
// existing accessors, storage policies and change notices.

#include "plugin/core/swizzle_properties.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/objc/runtime.h"
#include "plugin/core/boxed_value.h"
#include "plugin/core/swizzle.h"
#include "tests/plugin/core/support.h"

namespace qv::core {
namespace {

using ::testing::ElementsAre;
using testing::freshName;
using ::testing::IsEmpty;
using testing::makeClass;
using testing::ProviderBuilder;

// Checks how property declarations on a provider class turn into accessors on its target class.
// Attribute strings are first parsed on their own into descriptions. The later tests then register
// a target, build a provider named after it with "_MRP" added, run swizzle() on the provider, and
// send the getter and setter to instances of the target. The target must exist before swizzle()
// runs, because it is found through the provider's name. Values live outside the object as
// attachments, keyed by the property's name, so results are read back through messages or straight
// from the runtime's association.
constexpr objc::AssociationPolicy kUnretainedAtomic{objc::Retention::unretained, true};
constexpr objc::AssociationPolicy kUnretainedNonatomic{objc::Retention::unretained, false};

// The expected description is compared as a whole, so a field that a row leaves unset must come
// out of the parser at its default.
struct AttributeCase {
  std::string label;
  std::string attributes;
  PropertyDescription expected;  // propertyName is "value"
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// type; a failing row then shows its label.
void PrintTo(const AttributeCase& row, std::ostream* out) {
  *out << row.label;
}

// Starts from a default description, so a row states just what its attribute text changes. The
// name is set here because the test passes "value" as the property's name for each row.
PropertyDescription described(std::function<void(PropertyDescription&)> fill) {
  PropertyDescription d;
  d.propertyName = "value";
  fill(d);
  return d;
}

class AttributeText : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(AttributeText, IsReadIntoADescription) {
  EXPECT_EQ(detailsForProperty({"value", GetParam().attributes}), GetParam().expected);
}

// The labels become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    HookEngine, AttributeText,
    ::testing::Values(
        AttributeCase{"strongNonatomicObject", "T@,&,N,V_value", described([](auto& d) {
                        d.type = "@";
                        // "&" selects strong and "N" clears the policy's atomic flag; the separate
                        // atomic field below has to agree with it.
                        d.retainPolicy = {objc::Retention::strong, false};
                        d.atomic = false;
                        d.ivarName = "_value";
                      })},
        AttributeCase{"copyWeakCollectable", "T@\"NSString\",C,W,P", described([](auto& d) {
                        d.type = "@\"NSString\"";
                        // With no "N" in the text the copy policy stays atomic, and the atomic
                        // field keeps its default.
                        d.retainPolicy = {objc::Retention::copy, true};
                        d.weakReference = true;
                        d.garbageCollectable = true;
                      })},
        AttributeCase{"customAccessors", "Tc,N,GisOn,SturnOn:", described([](auto& d) {
                        d.type = "c";
                        // Neither "&" nor "C" is given, so the value is unretained, and "N" alone
                        // decides which of the two unretained policies applies.
                        d.retainPolicy = kUnretainedNonatomic;
                        d.atomic = false;
                        d.getterName = "isOn";
                        // The text after "S" is taken whole, with its colon, since that is the
                        // selector to register.
                        d.setterName = "turnOn:";
                      })},
        AttributeCase{"readOnlyDynamic", "Ti,R,D", described([](auto& d) {
                        d.type = "i";
                        d.readOnly = true;
                        d.dynamic = true;
                      })},
        AttributeCase{"noPolicyNamed", "Tq", described([](auto& d) {
                        d.type = "q";
                        // Spells out the policy that a declaration without "&", "C" or "N" ends up
                        // with.
                        d.retainPolicy = kUnretainedAtomic;
                      })},
        AttributeCase{"emptyPartsSkipped", ",,Td,,N,", described([](auto& d) {
                        // Splitting at the commas gives empty parts at the start, in the middle
                        // and at the end; just "Td" and "N" have an effect.
                        d.type = "d";
                        d.retainPolicy = kUnretainedNonatomic;
                        d.atomic = false;
                      })},
        AttributeCase{"unknownPartIgnored", "Xwhatever,Ti",
                      described([](auto& d) { d.type = "i"; })},
        AttributeCase{"atMostTenParts", "Ti,D,D,D,D,D,D,D,D,D,R", described([](auto& d) {
                        // "Ti" and nine "D" parts use up the ten that are read, so readOnly keeps
                        // its default.
                        d.type = "i";
                        d.dynamic = true;  // the eleventh part, "R", is not read
                      })},
        AttributeCase{"noType", "N,R", described([](auto& d) {
                        // Without a "T" part the type stays at its default, yet the other parts
                        // are still applied.
                        d.retainPolicy = kUnretainedNonatomic;
                        d.atomic = false;
                        d.readOnly = true;
                      })}),
    [](const auto& row) { return row.param.label; });

TEST(PropertyDetails, FillInTheAccessorNames) {
  // No class with the target's name is made here: the details come from the provider alone, before
  // any grafting.
  objc::Class* provider = ProviderBuilder(freshName("Details") + "_MRP")
                              .property("title", "T@,&,N")
                              .property("count", "Ti,R")
                              .property("on", "Tc,GisOn,SturnOn:")
                              .build();

  const auto all = allPropertyDetails(*provider);

  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all.at("title").getterName, "title");
  // The default setter name is "set", the property's name with its first letter raised, and a
  // colon.
  EXPECT_EQ(all.at("title").setterName, "setTitle:");
  EXPECT_EQ(all.at("count").getterName, "count");
  // An empty setter name is how a read-only property says that it has no setter.
  EXPECT_EQ(all.at("count").setterName, "");
  // Names given with "G" and "S" win over the derived "on" and "setOn:".
  EXPECT_EQ(all.at("on").getterName, "isOn");
  EXPECT_EQ(all.at("on").setterName, "turnOn:");
}

// A target with a property "value" of the given type code grafted from a fresh provider.
struct Grafted {
  // Members are initialised in this order and before the constructor's body, so the target is
  // registered under the name by the time the provider is grafted.
  std::string name = freshName("Holder");
  objc::Class* target = makeClass(objc::rootClass(), name);
  explicit Grafted(const std::string& attributes, std::string property = "value") {
    objc::Class* provider = ProviderBuilder(name + "_MRP").property(property, attributes).build();
    swizzle(*provider);
  }
};

struct RoundTripCase {
  std::string label;
  std::string code;
  std::string getterEncoding;
  std::function<void(objc::Object&)> check;
};

void PrintTo(const RoundTripCase& row, std::ostream* out) {
  *out << row.label;
}

// Builds a check that reads before writing: with nothing attached the getter must answer T{}, such
// as 0, false, an empty string or null. The value passed in should differ from T{}, or the last
// comparison would also hold with a setter that stores nothing.
template <class T>
std::function<void(objc::Object&)> roundTrip(T value) {
  return [value](objc::Object& object) {
    EXPECT_EQ(objc::send<T>(object, "value"), T{}) << "nothing attached yet";
    objc::send<void(T)>(object, "setValue:", value);
    EXPECT_EQ(objc::send<T>(object, "value"), value);
  };
}

class TypeCodes : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(TypeCodes, RoundTripThroughTheAccessors) {
  const RoundTripCase& c = GetParam();
  Grafted grafted("T" + c.code + ",N");
  const objc::Method* getter = objc::ownMethod(grafted.target, objc::sel("value"));
  const objc::Method* setter = objc::ownMethod(grafted.target, objc::sel("setValue:"));
  ASSERT_NE(getter, nullptr);
  ASSERT_NE(setter, nullptr);
  EXPECT_EQ(getter->typeEncoding(), c.getterEncoding);
  // Dropping the last two characters, "@:", leaves the value's own encoding, which becomes the
  // setter's argument: "c@:" gives "v@:c", and "^v@:" gives "v@:^v".
  EXPECT_EQ(setter->typeEncoding(),
            "v@:" + c.getterEncoding.substr(0, c.getterEncoding.size() - 2));

  objc::Id object = objc::make(grafted.target);
  c.check(*object);
}

// Static storage gives the pointer row an address that is not null and stays valid for the whole
// run.
int pointee = 0;

// Many values are picked to fail if a neighbouring type were used: 200 does not fit a signed char,
// 60000 a signed short, -70000 a short, 4000000000 an int, and -2.25e300 a float. The long row
// needs a 64-bit long.
INSTANTIATE_TEST_SUITE_P(
    HookEngine, TypeCodes,
    ::testing::Values(
        RoundTripCase{"char", "c", "c@:", roundTrip<char>('x')},
        RoundTripCase{"unsignedChar", "C", "C@:", roundTrip<unsigned char>(200)},
        RoundTripCase{"bool", "B", "B@:", roundTrip<bool>(true)},
        RoundTripCase{"short", "s", "s@:", roundTrip<short>(-30000)},
        RoundTripCase{"unsignedShort", "S", "S@:", roundTrip<unsigned short>(60000)},
        RoundTripCase{"int", "i", "i@:", roundTrip<int>(-70000)},
        RoundTripCase{"unsignedInt", "I", "I@:", roundTrip<unsigned int>(4000000000u)},
        RoundTripCase{"long", "l", "l@:", roundTrip<long>(-5000000000L)},
        RoundTripCase{"unsignedLong", "L", "L@:", roundTrip<unsigned long>(ULONG_MAX)},
        RoundTripCase{"longLong", "q", "q@:", roundTrip<long long>(LLONG_MIN)},
        RoundTripCase{"unsignedLongLong", "Q", "Q@:", roundTrip<unsigned long long>(ULLONG_MAX)},
        RoundTripCase{"float", "f", "f@:", roundTrip<float>(1.5f)},
        RoundTripCase{"double", "d", "d@:", roundTrip<double>(-2.25e300)},
        RoundTripCase{"cString", "*", "*@:", roundTrip<std::string>("gr\xc3\xbc\xc3\x9f")},
        // Pointers travel with the runtime's encoding for an untyped pointer.
        RoundTripCase{"pointer", "^", "^v@:", roundTrip<void*>(&pointee)},
        RoundTripCase{"object", "@", "@@:",
                      [](objc::Object& object) {
                        EXPECT_EQ(objc::send<objc::Id>(object, "value"), nullptr);
                        // The property is declared "T@,N", so the attachment does not retain its
                        // value; this local has to keep the object alive until it is read back.
                        const objc::Id value = objc::make(objc::rootClass());
                        objc::send<void>(object, "setValue:", value);
                        EXPECT_EQ(objc::send<objc::Id>(object, "value"), value);
                        // Storing null brings the property back to the state it had before the
                        // first write.
                        objc::send<void>(object, "setValue:", nullptr);
                        EXPECT_EQ(objc::send<objc::Id>(object, "value"), nullptr);
                      }}),
    [](const auto& row) { return row.param.label; });

TEST(PropertyStorage, NumbersAreAttachedUnderTheSharedKeyWithOneValuePerObject) {
  // Two unrelated targets declare the same property name, which shows that the key depends on the
  // name and not on the class.
  Grafted first("TB,N", "flag");
  Grafted second("TB,N", "flag");
  objc::Id a = objc::make(first.target);
  objc::Id b = objc::make(second.target);

  objc::send<void>(a, "setFlag:", true);
  objc::send<void>(b, "setFlag:", false);

  EXPECT_TRUE(objc::send<bool>(a, "flag"));
  EXPECT_FALSE(objc::send<bool>(b, "flag"));
  // The key is the address of a selector, so asking for the same selector text again yields the
  // same key without a shared variable.
  const objc::AssociationKey key = objc::sel("ODRProperty_flag").address();
  EXPECT_EQ(propertyKey("flag").address(), key);
  // The cast gives null if anything other than a boxed value was attached, and the assertions
  // below stop the test before it is used.
  const auto storedA = std::dynamic_pointer_cast<BoxedValue>(objc::associatedObject(*a, key));
  const auto storedB = std::dynamic_pointer_cast<BoxedValue>(objc::associatedObject(*b, key));
  ASSERT_NE(storedA, nullptr);
  ASSERT_NE(storedB, nullptr);
  EXPECT_NE(storedA, storedB);
  // A bool is boxed as a number, not as a kind of its own, and converted back on reading.
  EXPECT_TRUE(std::holds_alternative<BoxedValue::Number>(storedA->content()));
  EXPECT_TRUE(storedA->numberAs<bool>());
  EXPECT_FALSE(storedB->numberAs<bool>());
}

TEST(PropertyStorage, ObjectsFollowTheDeclaredPolicy) {
  Grafted strong("T@,&,N", "kept");
  Grafted unretained("T@,N", "watched");
  objc::Id keeper = objc::make(strong.target);
  objc::Id watcher = objc::make(unretained.target);

  // Both values are temporaries that nothing else owns once the statement ends, so what the
  // getters answer afterwards depends on the policy alone.
  objc::send<void>(keeper, "setKept:", objc::make(objc::rootClass()));
  objc::send<void>(watcher, "setWatched:", objc::make(objc::rootClass()));

  EXPECT_NE(objc::send<objc::Id>(keeper, "kept"), nullptr);
  // An unretained value that has died reads as null, not as a dangling object.
  EXPECT_EQ(objc::send<objc::Id>(watcher, "watched"), nullptr) << "an unretained value is gone";
}

TEST(PropertyStorage, SettersBracketTheChangeWithNotices) {
  Grafted grafted("Ti,N", "count");
  objc::Id object = objc::make(grafted.target);
  std::vector<std::string> seen;
  objc::Observation observation = objc::observeValueForKey(
      *object, "count",
      [&](const objc::ChangeNotice& notice) {
        // Reads the property while the notice is being delivered, so each entry records what is
        // stored at that moment: the old value before the change, the new one after it.
        seen.push_back((notice.phase == objc::ChangePhase::willChange ? "will " : "did ") +
                       std::to_string(objc::send<int>(notice.object, "count")));
      },
      {.willChange = true});

  objc::send<void>(object, "setCount:", 3);
  objc::send<void>(object, "setCount:", 4);

  // Setting 3 gives "will 0" and "did 3"; setting 4 then starts from the stored 3.
  EXPECT_THAT(seen, ElementsAre("will 0", "did 3", "will 3", "did 4"));
}

TEST(PropertySynthesis, AnExistingGetterGetsOnlyASetter) {
  const std::string name = freshName("Titled");
  objc::Class* target = makeClass(objc::rootClass(), name);
  // One fixed getter serves both properties, so an answer of 7 shows that the target's own method
  // still runs.
  const objc::Imp* ownGetter = objc::imp([](objc::Object&, objc::SEL) { return 7; });
  objc::addMethod(target, objc::sel("count"), ownGetter);
  objc::addMethod(target, objc::sel("size"), ownGetter);
  objc::Class* provider =
      ProviderBuilder(name + "_MRP").property("count", "Ti,N").property("size", "Ti,R").build();

  swizzle(*provider);

  EXPECT_EQ(objc::ownMethod(target, objc::sel("count"))->implementation(), ownGetter);
  ASSERT_NE(objc::ownMethod(target, objc::sel("setCount:")), nullptr);
  const objc::Id object = objc::make(target);
  objc::send<void>(object, "setCount:", 9);
  // The added setter attaches 9, but the target's own getter does not look at attachments and
  // still answers 7.
  EXPECT_EQ(objc::send<int>(object, "count"), 7);
  EXPECT_EQ(objc::ownMethod(target, objc::sel("setSize:")), nullptr);
  // The three are count, size and setCount:. The read-only size already had its getter, so nothing
  // was added for it.
  EXPECT_EQ(objc::methodList(target).size(), 3u);
}

TEST(PropertySynthesis, AnUnknownTypeCodeIsLoggedAndAddsNothing) {
  const std::string name = freshName("Shaped");
  objc::Class* target = makeClass(objc::rootClass(), name);
  // The type code is the first character after "T", here "{", which has no accessors; the log line
  // names that character and not the whole structure type.
  objc::Class* provider =
      ProviderBuilder(name + "_MRP").property("frame", "T{CGRect=dddd},N").build();

  ns::LogCapture log;
  swizzle(*provider);

  EXPECT_THAT(log.lines(), ElementsAre("No encoding for typeString {"));
  EXPECT_THAT(objc::methodList(target), IsEmpty());
}

TEST(PropertySynthesis, ReadOnlyPropertiesGetOnlyAGetter) {
  // "R" suppresses the setter even though the type code is one that supports both accessors.
  Grafted grafted("Tq,R,N", "total");
  EXPECT_NE(objc::ownMethod(grafted.target, objc::sel("total")), nullptr);
  EXPECT_EQ(objc::ownMethod(grafted.target, objc::sel("setTotal:")), nullptr);
}

}  // namespace
}  // namespace qv::core
