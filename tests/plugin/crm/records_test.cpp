// The tag, note, task, file and sequence records: made from CRM cache rows, read through the
// runtime, and written back into the cache.

#include <gmock/gmock.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/context.h"
#include "platform/coredata/field_key.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/format.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/run_loop.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/crm/file_record.h"
#include "plugin/crm/note_records.h"
#include "plugin/crm/sequence_records.h"
#include "plugin/crm/tag_records.h"
#include "plugin/crm/user_record.h"
#include "tests/support/test_bundle.h"

namespace {

using namespace qv::crm;

// Seconds in one day. Dates are written as kNow plus or minus a number of these, so an expected
// phrase such as "2 Tage" can be checked by counting.
constexpr double kDay = 86400.0;
// The one moment from which the tests count. DuePhraseTest sets the clock to it, so day counts
// come out whole and do not depend on when the tests run.
constexpr double kNow = 1'700'000'000.0;

// A CRM cache made from the plug-in's model, and rows put into it under the CRM's field names.
class RecordsTest : public ::testing::Test {
 protected:
  // Runs before each test, so no rows carry over from one test to the next. The model must load
  // before the coordinator and the context can be built on it; if it does not, the fatal assertion
  // ends this function and leaves both pointers null.
  void SetUp() override {
    ns::RunLoop::bindMainToCurrentThread();
    auto model = cd::Model::load(std::string(QV_RESOURCES_DIR) + "/ISModel.momd");
    ASSERT_TRUE(model) << model.error();
    coordinator = std::make_shared<cd::StoreCoordinator>(std::make_shared<const cd::Model>(*model));
    cache = cd::Context::make(coordinator);
  }

  // Inserts one row and sets the given fields. A field that the entity refuses fails the test
  // under the name entity.field, but the row is still returned, so the remaining fields are tried
  // as well.
  std::shared_ptr<cd::ManagedObject> row(std::string_view entity, const ns::Dictionary& fields) {
    auto object = cache->insert(entity);
    for (const auto& [field, value] : fields)
      EXPECT_TRUE(object->setValue(field, value)) << entity << "." << field;
    return object;
  }

  // Calls the getter by its selector and unboxes the result. Anything that is not a string, nil
  // included, comes back as nullopt, so a missing text and an empty text stay distinguishable.
  static std::optional<std::string> text(const objc::Id& record, const char* getter) {
    const ns::Value value = ns::valueOf(objc::send<objc::Id>(record, getter));
    if (const auto* given = value.as<std::string>()) return *given;
    return std::nullopt;
  }

 public:
  // These makers are public because the lambdas in the parameter tables stand outside the class
  // and call them on the fixture. The category is fixed at 3, as the equality cases vary only the
  // id and the name.
  objc::Id tag(std::int64_t id, const char* name) {
    return Tag::make(
        row("ContactGroup", {{"Id", id}, {"GroupName", name}, {"GroupCategoryId", 3}}));
  }
  // Takes the id of the assignment row and the id of the tag separately, so that a case can tell
  // which of the two gives the record its identity.
  objc::Id assigned(std::int64_t rowId, std::int64_t tagId) {
    return TagAssigned::make(row("ContactGroupAssign", {{"Id", rowId}, {"GroupId", tagId}}));
  }
  objc::Id group(std::int64_t id) {
    return TagGroup::make(row("ContactGroupCategory", {{"Id", id}}));
  }
  objc::Id user(std::int64_t id, const char* first) {
    return User::make(row("User", {{"Id", id}, {"FirstName", first}}));
  }
  // A record of the class made as an editor makes one: no object, then its values.
  template <class T>
  std::shared_ptr<T> fresh(const char* cls) {
    // The cast gives null when cls does not name T's class, and the lines below use the result
    // unchecked, so the class name and T must match.
    auto record = std::dynamic_pointer_cast<T>(objc::createInstance(objc::getClass(cls)));
    // A nil object makes a new record: its identifier stays 0 until the caller sets one.
    objc::send<objc::Id>(record, "initWithManagedObject:", objc::Id());
    // The context is where the record later writes its row. Without it "managedObject" answers
    // nil, as ARecordWithoutAContextWritesNothing checks.
    record->setMoc(cache);
    return record;
  }

  // Kept apart from the cache so that a test can open a second context on the same model.
  std::shared_ptr<cd::StoreCoordinator> coordinator;
  std::shared_ptr<cd::Context> cache;
};

// --- Reading rows ------------------------------------------------------------------------------

TEST_F(RecordsTest, TagsReadTheirRowsAsTheCrmSpellsThem) {
  // The values are read by selector and not only through C++ members, so the test also covers the
  // getters as the runtime finds them.
  const auto tag = Tag::make(row("ContactGroup", {{"Id", 5},
                                                  {"GroupName", "VIP"},
                                                  {"GroupDescription", "Best customers"},
                                                  {"GroupCategoryId", 3}}));
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(objc::className(tag.get()), "MRPTag");
  EXPECT_EQ(objc::send<long long>(tag, "identifier"), 5);
  EXPECT_EQ(text(tag, "name"), "VIP");
  EXPECT_EQ(text(tag, "label"), "Best customers");
  EXPECT_EQ(objc::send<long long>(tag, "categoryId"), 3);

  // The row id 900 and the group id 5 differ on purpose: only then does an identifier of 5 prove
  // that it came from GroupId.
  const auto assigned =
      TagAssigned::make(row("ContactGroupAssign", {{"Id", 900},
                                                   {"GroupId", 5},
                                                   {"ContactGroup", "VIP"},
                                                   {"ContactId", 77},
                                                   {"DateCreated", ns::Date{kNow}}}));
  ASSERT_NE(assigned, nullptr);
  EXPECT_EQ(objc::className(assigned.get()), "MRPTagAssigned");
  EXPECT_EQ(assigned->identifier(), 5) << "the tag's id, not the row's";
  EXPECT_EQ(text(assigned, "name"), "VIP");
  EXPECT_EQ(objc::send<long long>(assigned, "contactId"), 77);
  EXPECT_EQ(ns::valueOf(objc::send<objc::Id>(assigned, "created")), ns::Value(ns::Date{kNow}));
  // Nothing in the assignment row supplies a description, so the getter has no text to give.
  EXPECT_EQ(text(assigned, "label"), std::nullopt);
}

TEST_F(RecordsTest, ATagGroupFindsItsTagsInItsOwnContext) {
  // The ids go in as 11, 12, 10. Expecting Gold (11) before Silver (10) therefore shows that the
  // tags are not sorted by id, and the tag of category 4 shows that the category is used as a
  // filter.
  row("ContactGroup", {{"Id", 11}, {"GroupName", "Gold"}, {"GroupCategoryId", 3}});
  row("ContactGroup", {{"Id", 12}, {"GroupName", "Elsewhere"}, {"GroupCategoryId", 4}});
  row("ContactGroup", {{"Id", 10}, {"GroupName", "Silver"}, {"GroupCategoryId", 3}});
  // A second cache with a tag of the same category: not the group's context.
  const auto other = cd::Context::make(coordinator);
  // This tag has no name. If the group looked beyond its own context, the list below would gain a
  // "?" and the comparison would fail.
  other->insert("ContactGroup")->setValue("GroupCategoryId", 3);

  const auto group = TagGroup::make(
      row("ContactGroupCategory",
          {{"Id", 3}, {"CategoryName", "Level"}, {"CategoryDescription", "How good"}}));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(objc::className(group.get()), "MRPTagGroup");
  EXPECT_EQ(group->identifier(), 3);
  EXPECT_EQ(text(group, "name"), "Level");
  EXPECT_EQ(text(group, "label"), "How good");
  // The group was given only its row, so its context must be the one that the row belongs to.
  EXPECT_EQ(objc::send<objc::Id>(group, "moc"), objc::Id(cache));
  std::vector<std::string> names;
  for (const auto& item : ns::objectsOf(objc::send<objc::Id>(group, "tags"))) {
    EXPECT_EQ(objc::className(item.get()), "MRPTag");
    names.push_back(text(item, "name").value_or("?"));
  }
  EXPECT_THAT(names, ::testing::ElementsAre("Gold", "Silver")) << "in the order found";
}

TEST_F(RecordsTest, NotesAndTasksReadTheirRows) {
  // One set of fields serves both classes, since notes and tasks are read from the same entity.
  // The three dates lie on different days, so a getter that reads the wrong field is caught.
  const ns::Dictionary fields{{"Id", 42},
                              {"ActionDescription", "Call back"},
                              {"ActionType", "Call"},
                              {"CreationNotes", "About the quote"},
                              {"ContactId", 77},
                              {"UserID", 8},
                              {"CreatedBy", 9},
                              {"CreationDate", ns::Date{kNow - 3 * kDay}},
                              {"ActionDate", ns::Date{kNow - 2 * kDay}},
                              {"EndDate", ns::Date{kNow + kDay}},
                              {"Priority", 2},
                              {"IsAppointment", true}};
  // Both classes must answer the same getters with the same values; the fields that only a task
  // reads are checked after the loop.
  for (const char* cls : {kNoteClassName, kTaskAppointmentClassName}) {
    SCOPED_TRACE(cls);
    const objc::Id record = objc::createInstance(objc::getClass(cls));
    ASSERT_NE(record, nullptr);
    objc::send<objc::Id>(record, "initWithManagedObject:", objc::Id(row("ContactAction", fields)));
    EXPECT_EQ(objc::send<long long>(record, "identifier"), 42);
    EXPECT_EQ(text(record, "label"), "Call back");
    EXPECT_EQ(text(record, "type"), "Call");
    EXPECT_EQ(text(record, "note"), "About the quote");
    EXPECT_EQ(objc::send<long long>(record, "contactID"), 77);
    EXPECT_EQ(objc::send<long long>(record, "userID"), 8);
    EXPECT_EQ(objc::send<long long>(record, "createdBy"), 9);
    EXPECT_EQ(ns::valueOf(objc::send<objc::Id>(record, "creationDate")),
              ns::Value(ns::Date{kNow - 3 * kDay}));
    EXPECT_EQ(ns::valueOf(objc::send<objc::Id>(record, "actionDate")),
              ns::Value(ns::Date{kNow - 2 * kDay}));
    // CompletionDate is not among the fields. The EndDate that is there must not stand in for it.
    EXPECT_EQ(objc::send<objc::Id>(record, "completionDate"), nullptr);
  }
  const auto task = TaskAppointment::make(row("ContactAction", fields));
  // The start date comes from ActionDate, the same field that "actionDate" reads, so a task shows
  // one stored value under two getters.
  EXPECT_EQ(ns::valueOf(objc::send<objc::Id>(task, "startDate")),
            ns::Value(ns::Date{kNow - 2 * kDay}));
  EXPECT_EQ(ns::valueOf(objc::send<objc::Id>(task, "endDate")), ns::Value(ns::Date{kNow + kDay}));
  EXPECT_EQ(objc::send<long long>(task, "priority"), 2);
  EXPECT_TRUE(objc::send<bool>(task, "appointment"));
}

TEST_F(RecordsTest, FilesReadTheirSizeAsAnIntegerAndPublicAsABoolean) {
  // Public is given here as the number 1, and the getter must turn it into a boolean.
  // ANegativeFileSizeReadsAsNothing passes a real boolean instead.
  const auto file = File::make(row("FileBox", {{"Id", 4},
                                               {"FileName", "quote.pdf"},
                                               {"Extension", "pdf"},
                                               {"FileSize", 123456},
                                               {"Public", 1}}));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(objc::className(file.get()), "MRPFile");
  EXPECT_EQ(file->identifier(), 4);
  EXPECT_EQ(text(file, "fileName"), "quote.pdf");
  EXPECT_EQ(text(file, "extension"), "pdf");
  EXPECT_EQ(objc::send<unsigned long long>(file, "fileSize"), 123456u);
  EXPECT_TRUE(objc::send<bool>(file, "publiclyAccessible"));
}

TEST_F(RecordsTest, AMembershipIsIdentifiedByItsCampaign) {
  // The membership row has its own Id, 7, while the campaign is 42. The identifier must be 42, so
  // that a membership and a row of the campaign itself stand for the same sequence when steps
  // arrive.
  const auto membership = Sequence::make(row("Campaignee", {{"Id", 7},
                                                            {"CampaignId", 42},
                                                            {"Campaign", "Welcome"},
                                                            {"Status", "Active"},
                                                            {"ContactId", 77}}));
  ASSERT_NE(membership, nullptr);
  EXPECT_EQ(objc::className(membership.get()), "MRPSequence");
  EXPECT_EQ(membership->identifier(), 42);
  EXPECT_EQ(text(membership, "name"), "Welcome");
  EXPECT_EQ(text(membership, "status"), "Active");
  EXPECT_EQ(objc::send<long long>(membership, "contactId"), 77);

  // In a Campaign row the identity comes from Id and the title from Name, where a membership uses
  // CampaignId and Campaign. There is no contact in such a row, so contactId stays 0.
  const auto campaign =
      Sequence::make(row("Campaign", {{"Id", 42}, {"Name", "Welcome"}, {"Status", "Inactive"}}));
  EXPECT_EQ(campaign->identifier(), 42);
  EXPECT_EQ(text(campaign, "name"), "Welcome");
  EXPECT_EQ(text(campaign, "status"), "Inactive");
  EXPECT_EQ(campaign->contactId, 0);

  // A step is unlike a membership: it keeps its own Id as identifier and carries the campaign
  // separately as sequenceId.
  const auto step = SequenceStep::make(
      row("CampaignStep",
          {{"Id", 3}, {"StepTitle", "Send offer"}, {"StepStatus", "PENDING"}, {"CampaignId", 42}}));
  EXPECT_EQ(objc::className(step.get()), "MRPSequenceStep");
  EXPECT_EQ(step->identifier(), 3);
  EXPECT_EQ(text(step, "name"), "Send offer");
  EXPECT_EQ(text(step, "status"), "PENDING");
  EXPECT_EQ(objc::send<long long>(step, "sequenceId"), 42);
}

TEST_F(RecordsTest, RecordsWithoutAnObjectAreNewAndEmpty) {
  for (const char* cls :
       {kTagClassName, kTagGroupClassName, kTagAssignedClassName, kNoteClassName,
        kTaskAppointmentClassName, kFileClassName, kSequenceClassName, kSequenceStepClassName}) {
    SCOPED_TRACE(cls);
    const objc::Id record = objc::createInstance(objc::getClass(cls));
    ASSERT_NE(record, nullptr);
    // The initialiser must accept nil and hand back the very object it was sent to, not a
    // replacement or nil.
    EXPECT_EQ(objc::send<objc::Id>(record, "initWithManagedObject:", objc::Id()), record);
    EXPECT_EQ(objc::send<long long>(record, "identifier"), 0);
  }
}

TEST_F(RecordsTest, ANegativeFileSizeReadsAsNothing) {
  // Turned straight into an unsigned 64-bit number, -1 would become 18446744073709551615. The
  // record must read it as 0.
  const auto file = File::make(row("FileBox", {{"Id", 4}, {"FileSize", -1}, {"Public", false}}));
  EXPECT_EQ(file->fileSize, 0u) << "not the largest size there is";
  EXPECT_FALSE(file->publiclyAccessible);
}

TEST_F(RecordsTest, SettersRefuseValuesOfAnotherKind) {
  // A setter called through the runtime takes an object of any kind, so it has to check the kind
  // itself. This test sends right and wrong kinds in turn to one note, and the order matters
  // because later checks rely on what earlier calls left behind.
  const auto note = Note::make(nullptr);
  objc::send<void>(note, "setLabel:", objc::Id(ns::ValueObject::make("Call back")));
  // A text sent to a date property must not be parsed or stored. The property was empty before, so
  // it has to be empty afterwards.
  objc::send<void>(note, "setCompletionDate:", objc::Id(ns::ValueObject::make("tomorrow")));
  // The label already holds "Call back", so refusing the number 7 must leave that text in place
  // and not clear it.
  objc::send<void>(note, "setLabel:", objc::Id(ns::ValueObject::make(7)));
  EXPECT_EQ(note->label, "Call back") << "kept";
  EXPECT_EQ(note->completionDate, std::nullopt);
  objc::send<void>(note, "setLabel:", objc::Id(ns::ValueObject::make(nullptr)));
  EXPECT_EQ(note->label, std::nullopt) << "the null object clears";
  // A real date is stored first, so that the nil sent next has something to clear.
  objc::send<void>(note, "setCompletionDate:", objc::Id(ns::ValueObject::make(ns::Date{kNow})));
  EXPECT_EQ(note->completionDate, ns::Date{kNow});
  objc::send<void>(note, "setCompletionDate:", objc::Id());
  EXPECT_EQ(note->completionDate, std::nullopt) << "nil clears";
}

// --- Equality ----------------------------------------------------------------------------------

struct EqualityCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique within the table.
  std::string label;
  // Functions and not finished records, because the table is built before a fixture exists. They
  // run inside the test, where the fixture's cache is ready to take their rows.
  std::function<objc::Id(RecordsTest&)> first, second;
  bool equal;
};

// GoogleTest finds this by argument lookup and prints the label for a failing case; otherwise it
// would dump the raw bytes of the struct.
void PrintTo(const EqualityCase& row, std::ostream* out) {
  *out << row.label;
}

class RecordEquality : public RecordsTest, public ::testing::WithParamInterface<EqualityCase> {};

// Checks the contract that hashed collections rely on: equality gives the same answer from both
// sides, and equal records have equal hashes.
TEST_P(RecordEquality, EqualRecordsHashAlike) {
  const EqualityCase& c = GetParam();
  const objc::Id a = c.first(*this);
  const objc::Id b = c.second(*this);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(objc::send<bool>(a, "isEqual:", b), c.equal);
  EXPECT_EQ(objc::send<bool>(b, "isEqual:", a), c.equal);
  // Asserted before the message is sent, so that a class lacking the selector stops the test here
  // with a clear failure.
  ASSERT_TRUE(objc::respondsToSelector(a.get(), objc::sel("hash")));
  ASSERT_TRUE(objc::respondsToSelector(b.get(), objc::sel("hash")));
  const auto hashA = objc::send<unsigned long long>(a, "hash");
  const auto hashB = objc::send<unsigned long long>(b, "hash");
  // Unequal records may share a hash, so a difference is demanded only when the identifiers
  // differ. For the user and the tag that both have id 5, the hashes are not compared at all.
  if (c.equal) {
    EXPECT_EQ(hashA, hashB);
  } else if (objc::send<long long>(a, "identifier") != objc::send<long long>(b, "identifier")) {
    EXPECT_NE(hashA, hashB) << "these identifiers differ in their hashes";
  }
}

// Tags, assigned tags and groups compare by identifier alone, across their classes: assignment 900
// of tag 5 equals tag 5 but not tag 900, and a group 5 equals a tag 5. Names and row ids play no
// part. A user equals another user of its id, but not a tag of that id.
INSTANTIATE_TEST_SUITE_P(
    TagsAndUsers, RecordEquality,
    ::testing::Values(
        EqualityCase{"TagsOfOneIdWithOtherNames", [](RecordsTest& fx) { return fx.tag(5, "VIP"); },
                     [](RecordsTest& fx) { return fx.tag(5, "Renamed"); }, true},
        EqualityCase{"TagsOfTwoIds", [](RecordsTest& fx) { return fx.tag(5, "VIP"); },
                     [](RecordsTest& fx) { return fx.tag(6, "VIP"); }, false},
        EqualityCase{"AnAssignedTagAndItsTag", [](RecordsTest& fx) { return fx.assigned(900, 5); },
                     [](RecordsTest& fx) { return fx.tag(5, "VIP"); }, true},
        EqualityCase{"AnAssignedTagAndTheTagOfItsRowId",
                     [](RecordsTest& fx) { return fx.assigned(900, 5); },
                     [](RecordsTest& fx) { return fx.tag(900, "VIP"); }, false},
        EqualityCase{"TwoAssignmentsOfOneTag", [](RecordsTest& fx) { return fx.assigned(900, 5); },
                     [](RecordsTest& fx) { return fx.assigned(901, 5); }, true},
        EqualityCase{"AGroupAndATagOfItsId", [](RecordsTest& fx) { return fx.group(5); },
                     [](RecordsTest& fx) { return fx.tag(5, "VIP"); }, true},
        EqualityCase{"UsersOfOneId", [](RecordsTest& fx) { return fx.user(7, "Ada"); },
                     [](RecordsTest& fx) { return fx.user(7, "Someone"); }, true},
        EqualityCase{"UsersOfTwoIds", [](RecordsTest& fx) { return fx.user(7, "Ada"); },
                     [](RecordsTest& fx) { return fx.user(9, "Ada"); }, false},
        EqualityCase{"AUserAndATagOfItsId", [](RecordsTest& fx) { return fx.user(5, "Ada"); },
                     [](RecordsTest& fx) { return fx.tag(5, "VIP"); }, false}),
    [](const auto& shown) { return shown.param.label; });

// --- Writing into the cache --------------------------------------------------------------------

struct WriteCase {
  // Used as the test's name, under the same limits as the label of an EqualityCase.
  std::string label;
  // Run inside the test, as the record has to be given the context of that test's fixture.
  std::function<objc::Id(RecordsTest&)> record;  // with moc set
  std::string entity;
  ns::Dictionary fields;  // every field written; all others of the entity stay unset
};

void PrintTo(const WriteCase& row, std::ostream* out) {
  *out << row.label;
}

class RecordWriting : public RecordsTest, public ::testing::WithParamInterface<WriteCase> {};

// Three different moments, one day before now, one day after and nine days before, so that a date
// written into the wrong field cannot match by chance.
constexpr ns::Date kStart{kNow - kDay};
constexpr ns::Date kEnd{kNow + kDay};
constexpr ns::Date kCreated{kNow - 9 * kDay};

// Asking a record for "managedObject" makes it write itself into its context. The test then
// compares the whole row with the case, so a field written needlessly fails just as a missing one
// does.
TEST_P(RecordWriting, WritesExactlyItsFields) {
  const WriteCase& c = GetParam();
  const objc::Id record = c.record(*this);
  const auto object = managedObjectOf(objc::send<objc::Id>(record, "managedObject"));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->entityName(), c.entity);
  EXPECT_EQ(object->context(), cache);
  // Walks the attributes of the model and not the fields of the case; this is how a value in a
  // field that the case does not list gets noticed.
  for (const auto& attribute : object->entity().attributes()) {
    const ns::Value* expected = nullptr;
    for (const auto& [field, value] : c.fields) {
      // The cases use the CRM's field names, while the attributes go by the model's names.
      // fieldKey turns the first into the second.
      if (cd::fieldKey(field) == attribute.name) expected = &value;
    }
    // An attribute that the case does not list must hold the empty value. A number 0 is not empty,
    // which is why the cases spell out their zeros.
    EXPECT_EQ(object->value(attribute.name), expected ? *expected : ns::Value()) << attribute.name;
  }
}

// The cases show two rules side by side. An identifier of 0 and absent texts or dates leave their
// fields unset, while numbers such as the category, the user or the priority are written even when
// they are 0.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordWriting,
    ::testing::Values(
        WriteCase{"AKnownTag",
                  [](RecordsTest& fx) {
                    auto tag = fx.fresh<Tag>(kTagClassName);
                    tag->setIdentifier(5);
                    tag->name = "VIP";
                    tag->label = "Best";
                    tag->categoryId = 3;
                    return objc::Id(tag);
                  },
                  "ContactGroup",
                  {{"Id", 5},
                   {"GroupName", "VIP"},
                   {"GroupDescription", "Best"},
                   {"GroupCategoryId", 3}}},
        WriteCase{"ANewTagWritesNoIdAndClearsAnAbsentLabel",
                  [](RecordsTest& fx) {
                    // The identifier is left at 0, which marks the tag as new, so Id must stay
                    // unset in the row. The category was not set either, yet it is written as 0.
                    auto tag = fx.fresh<Tag>(kTagClassName);
                    tag->name = "New";
                    return objc::Id(tag);
                  },
                  "ContactGroup",
                  {{"GroupName", "New"}, {"GroupCategoryId", 0}}},
        WriteCase{"AKnownTagGroup",
                  [](RecordsTest& fx) {
                    auto group = fx.fresh<TagGroup>(kTagGroupClassName);
                    group->setIdentifier(3);
                    group->name = "Level";
                    group->label = "How good";
                    group->categoryId = 99;  // a group writes no category of its own
                    return objc::Id(group);
                  },
                  "ContactGroupCategory",
                  {{"Id", 3}, {"CategoryName", "Level"}, {"CategoryDescription", "How good"}}},
        WriteCase{"ANewTagGroup",
                  [](RecordsTest& fx) {
                    // Neither identifier nor name is set, so the description is the only field
                    // that may appear.
                    auto group = fx.fresh<TagGroup>(kTagGroupClassName);
                    group->label = "How good";
                    return objc::Id(group);
                  },
                  "ContactGroupCategory",
                  {{"CategoryDescription", "How good"}}},
        WriteCase{"AnAssignedTagWritesTheTagIdAsGroupId",
                  [](RecordsTest& fx) {
                    // Made as the tag editor makes one: the plain initialiser, then its values.
                    const objc::Id record = objc::make(objc::getClass(kTagAssignedClassName));
                    // The LL suffix sends a 64-bit number, the type with which these tests also
                    // read identifiers. The value ends up in GroupId, and the row's own Id stays
                    // unset.
                    objc::send<void>(record, "setIdentifier:", 5LL);
                    objc::send<void>(record, "setContactId:", 77LL);
                    objc::send<void>(record, "setName:", objc::Id(ns::ValueObject::make("VIP")));
                    objc::send<void>(record, "setCreated:",
                                     objc::Id(ns::ValueObject::make(ns::Value(kCreated))));
                    // The context is given last here, whereas fresh() gives it before the values
                    // are set. Either order has to lead to a complete row.
                    objc::send<void>(record, "setMoc:", objc::Id(fx.cache));
                    return record;
                  },
                  "ContactGroupAssign",
                  {{"GroupId", 5},
                   {"ContactGroup", "VIP"},
                   {"ContactId", 77},
                   {"DateCreated", kCreated}}},
        WriteCase{"AnAssignedTagWithoutACreatedDate",
                  [](RecordsTest& fx) {
                    // The name and the date are both left out, so ContactGroup and DateCreated
                    // must stay unset; no current date is filled in.
                    auto tag = fx.fresh<TagAssigned>(kTagAssignedClassName);
                    tag->setIdentifier(5);
                    tag->contactId = 77;
                    return objc::Id(tag);
                  },
                  "ContactGroupAssign",
                  {{"GroupId", 5}, {"ContactId", 77}}},
        WriteCase{"ANewNoteWritesNoId",
                  [](RecordsTest& fx) {
                    // Only the label and the contact are set. The user and the creator are numbers
                    // and are therefore written as 0, while the absent texts and dates leave no
                    // trace.
                    auto note = fx.fresh<Note>(kNoteClassName);
                    note->label = "Call back";
                    note->contactID = 77;
                    return objc::Id(note);
                  },
                  "ContactAction",
                  {{"ActionDescription", "Call back"},
                   {"ContactId", 77},
                   {"UserID", 0},
                   {"CreatedBy", 0}}},
        WriteCase{"AKnownNoteWritesEveryValue",
                  [](RecordsTest& fx) {
                    // Sets every field that a note writes, each to its own value, so that two
                    // swapped fields cannot go unnoticed.
                    auto note = fx.fresh<Note>(kNoteClassName);
                    note->setIdentifier(42);
                    note->label = "Call back";
                    note->type = "Call";
                    note->note = "About the quote";
                    note->completionDate = kEnd;
                    note->creationDate = kCreated;
                    note->actionDate = kStart;
                    note->contactID = 77;
                    note->userID = 8;
                    note->createdBy = 9;
                    return objc::Id(note);
                  },
                  "ContactAction",
                  {{"Id", 42},
                   {"ActionDescription", "Call back"},
                   {"ActionType", "Call"},
                   {"CreationNotes", "About the quote"},
                   {"CompletionDate", kEnd},
                   {"CreationDate", kCreated},
                   {"ActionDate", kStart},
                   {"ContactId", 77},
                   {"UserID", 8},
                   {"CreatedBy", 9}}},
        WriteCase{"AnAppointmentWritesItsStartAsTheActionDateAndOne",
                  [](RecordsTest& fx) {
                    auto task = fx.fresh<TaskAppointment>(kTaskAppointmentClassName);
                    task->setIdentifier(43);
                    task->actionDate = kCreated;  // replaced by the start date
                    task->startDate = kStart;
                    task->endDate = kEnd;
                    task->priority = 2;
                    // A boolean in the record but a number in the row: true is written as 1, and
                    // the next case expects 0 for false.
                    task->appointment = true;
                    return objc::Id(task);
                  },
                  "ContactAction",
                  {{"Id", 43},
                   {"ActionDate", kStart},
                   {"EndDate", kEnd},
                   {"Priority", 2},
                   {"IsAppointment", 1},
                   {"ContactId", 0},
                   {"UserID", 0},
                   {"CreatedBy", 0}}},
        WriteCase{"ATaskWritesZeroAndClearsAnAbsentStart",
                  [](RecordsTest& fx) {
                    auto task = fx.fresh<TaskAppointment>(kTaskAppointmentClassName);
                    // There is no start date in this case. As a task writes its start into
                    // ActionDate, this action date must not survive: the field is expected to be
                    // unset and not to hold kCreated.
                    task->actionDate = kCreated;
                    task->label = "Send the offer";
                    return objc::Id(task);
                  },
                  "ContactAction",
                  {{"ActionDescription", "Send the offer"},
                   {"Priority", 0},
                   {"IsAppointment", 0},
                   {"ContactId", 0},
                   {"UserID", 0},
                   {"CreatedBy", 0}}}),
    [](const auto& shown) { return shown.param.label; });

TEST_F(RecordsTest, ARecordWithoutAContextWritesNothing) {
  // The records get the plain initialiser and no context. The fixture's cache exists all along,
  // but they were never told of it, so they must answer nil and insert no row.
  for (const char* cls : {kTagClassName, kTagGroupClassName, kTagAssignedClassName, kNoteClassName,
                          kTaskAppointmentClassName}) {
    const objc::Id record = objc::make(objc::getClass(cls));
    EXPECT_EQ(objc::send<objc::Id>(record, "managedObject"), nullptr) << cls;
  }
  EXPECT_EQ(cache->count("ContactGroup") + cache->count("ContactAction"), 0u);
}

// --- Due phrases -------------------------------------------------------------------------------

// A plug-in bundle whose string table words the phrases and the relative-time words differently
// from their keys, so a test can tell a looked-up text from a key shown as it is.
class DuePhraseTest : public RecordsTest {
 protected:
  // Builds the bundle once for the whole suite, since the tests only read it. The "%@" in a phrase
  // takes the number and its unit: 1 day becomes "1 Tag" and then "Fällig in 1 Tag."
  static void SetUpTestSuite() {
    bundle_ = std::make_unique<qvtest::TestBundle>(
        "com.example.records-test",
        ns::Dictionary{{"day", "Tag"},
                       {"days", "Tage"},
                       {"To be completed in %@.", "Fällig in %@."},
                       {"Completed %@ ago.", "Erledigt vor %@."},
                       {"Was scheduled to start %@ ago.", "Sollte vor %@ beginnen."},
                       {"Scheduled for %@ from now.", "Geplant in %@."}});
  }
  // Drops the bundle when the suite ends instead of leaving it to the destruction of static
  // objects at program exit.
  static void TearDownTestSuite() { bundle_.reset(); }
  // The clock and the string table must both be in place before a record is made, because the
  // phrase is worked out at that moment.
  void SetUp() override {
    RecordsTest::SetUp();
    ns::Clock::shared().useVirtualTime(kNow);
    qv::core::MRPUtilities::sharedInstance().setBundle(bundle_->bundle());
  }
  // The clock and the utilities are shared by the whole process. Left as they are, they would give
  // later tests a frozen time and German words, and the utilities would still point to this
  // suite's bundle.
  void TearDown() override {
    qv::core::MRPUtilities::sharedInstance().setBundle(nullptr);
    ns::Clock::shared().useRealTime();
  }
  // Static because SetUpTestSuite runs without a fixture object, and inline so that it can be
  // defined inside the class.
  static inline std::unique_ptr<qvtest::TestBundle> bundle_;
};

TEST_F(DuePhraseTest, FixedWhenTheRecordIsMade) {
  struct Case {
    const char* label;
    const char* cls;
    // Negative numbers lie in the past, 0 is this very moment, and an empty optional leaves the
    // field out of the row.
    std::optional<double> completion, start, end;  // days from now
    const char* expected;
  };
  // For a note only the completion date counts. For a task the first rule that fits decides: an
  // end in the past means completed, counted from the end; then a completion date, past or future;
  // then the start. With completion -9, start -12 and end -5 the answer is 5 days. A completion at
  // 0 counts as completed, not as due, and only the number 1 takes the singular. Without a usable
  // date the phrase is empty.
  const Case cases[] = {
      {"a note completed yesterday", kNoteClassName, -1, {}, {}, "Erledigt vor 1 Tag."},
      {"a note completed just now", kNoteClassName, 0, {}, {}, "Erledigt vor 0 Tage."},
      {"a note due tomorrow", kNoteClassName, 1, {}, {}, "Fällig in 1 Tag."},
      {"a note without a completion date", kNoteClassName, {}, -3, 4, ""},
      {"a task that should have started",
       kTaskAppointmentClassName,
       {},
       -2,
       {},
       "Sollte vor 2 Tage beginnen."},
      {"a task still to start", kTaskAppointmentClassName, {}, 3, {}, "Geplant in 3 Tage."},
      {"a task that ended, whatever its start",
       kTaskAppointmentClassName,
       {},
       2,
       -5,
       "Erledigt vor 5 Tage."},
      {"a task that ended, completed earlier", kTaskAppointmentClassName, -9, -12, -5,
       "Erledigt vor 5 Tage."},
      {"a task due and ending later", kTaskAppointmentClassName, 4, -2, 6, "Fällig in 4 Tage."},
      {"a task completed, ending later", kTaskAppointmentClassName, -1, -2, 6,
       "Erledigt vor 1 Tag."},
      {"a task ending later, no completion",
       kTaskAppointmentClassName,
       {},
       -2,
       6,
       "Sollte vor 2 Tage beginnen."},
      {"a task without dates", kTaskAppointmentClassName, {}, {}, {}, ""},
  };
  for (const Case& c : cases) {
    ns::Dictionary fields{{"Id", 1}};
    // Turns an offset into a date: -2 gives kNow minus 172800 seconds.
    const auto date = [](double days) { return ns::Value(ns::Date{kNow + days * kDay}); };
    // Only offsets that are present become fields. Writing a date of 0 for a missing one would
    // mean 1970 and count as long past.
    if (c.completion) fields.emplace("CompletionDate", date(*c.completion));
    if (c.start) fields.emplace("ActionDate", date(*c.start));
    if (c.end) fields.emplace("EndDate", date(*c.end));
    const objc::Id record = objc::createInstance(objc::getClass(c.cls));
    objc::send<objc::Id>(record, "initWithManagedObject:", objc::Id(row("ContactAction", fields)));
    EXPECT_EQ(objc::send<std::string>(record, "duePhrase"), c.expected) << c.label;
  }
}

TEST_F(DuePhraseTest, DoesNotAgeWhileShown) {
  const auto note = Note::make(row("ContactAction", {{"CompletionDate", ns::Date{kNow + kDay}}}));
  // Moves the clock to two days after the completion date. A phrase worked out afresh would now
  // speak of something completed 2 days ago; the stored one must still say that it is due in 1
  // day.
  ns::Clock::shared().advance(3 * kDay);
  EXPECT_EQ(note->duePhrase, "Fällig in 1 Tag.");
}

TEST_F(DuePhraseTest, WithoutATableEntryThePhraseIsTheEnglishKey) {
  // With no table the unit has no text, but the number and the space after it remain. That is
  // where the two spaces in the expected phrase come from: "3", a space, an empty word, and then
  // the key's " from now."
  qv::core::MRPUtilities::sharedInstance().setBundle(nullptr);  // no table: empty texts
  EXPECT_EQ(duePhraseFor(kDueScheduledKey, ns::Date{kNow + 3 * kDay}),
            "Scheduled for 3  from now.");
}

TEST_F(DuePhraseTest, ATableEntryThatTakesNoTextGivesWayToTheEnglishKey) {
  // The entry for the phrase has "%d", which cannot take a text. The entry for "days" is fine and
  // still used, so the result mixes the English phrase with "3 Tage".
  const qvtest::TestBundle broken(
      "com.example.records-broken",
      {{"days", "Tage"}, {"Scheduled for %@ from now.", "Geplant in %d Tagen."}});
  // Checked before the utilities are given the bundle, so leaving early here has nothing to undo.
  ASSERT_TRUE(broken.bundle());
  qv::core::MRPUtilities::sharedInstance().setBundle(broken.bundle());
  EXPECT_EQ(duePhraseFor(kDueScheduledKey, ns::Date{kNow + 3 * kDay}),
            "Scheduled for 3 Tage from now.");
  // The bundle is local to this test and is destroyed when the body ends, which is before TearDown
  // runs. The shared utilities have to let go of it first.
  qv::core::MRPUtilities::sharedInstance().setBundle(nullptr);
}

// --- Debug texts -------------------------------------------------------------------------------

TEST_F(RecordsTest, NotesAndTasksDescribeEveryValue) {
  // Dates of 0 and 86400 seconds fall on the first two midnights of 1970 in UTC, so the printed
  // text can be checked by eye. ActionType and CompletionDate are left out to show how absent
  // values print.
  const ns::Dictionary fields{{"Id", 42},
                              {"ContactId", 77},
                              {"ActionDescription", "Call back"},
                              {"CreationNotes", "About the quote"},
                              {"CreationDate", ns::Date{0}},
                              {"ActionDate", ns::Date{86400}},
                              {"Priority", 2},
                              {"IsAppointment", 1}};
  const auto note = Note::make(row("ContactAction", fields));
  const std::string noteLines =
      "\tIdentifier: 42\n"
      "\tContact ID: 77\n"
      "\tLabel: Call back\n"
      "\tType: (null)\n"
      "\tNote: About the quote\n"
      "\tCompletion Date: (null)\n"
      "\tCreation Date: 1970-01-01 00:00:00 +0000\n"
      "\tAction Date: 1970-01-02 00:00:00 +0000\n";
  // The heading holds the address of the record, which changes from run to run, so the expected
  // text has to be put together from the live pointer.
  EXPECT_EQ(objc::send<std::string>(note, "description"),
            ns::formatText("\n\nCLASS:MRPNote [%p]\n", note.get()) + noteLines);

  // A task prints its own heading, then exactly the lines of a note, and then four more. Its start
  // date repeats the action date because both are read from ActionDate.
  const auto task = TaskAppointment::make(row("ContactAction", fields));
  EXPECT_EQ(objc::send<std::string>(task, "description"),
            ns::formatText("\n\nCLASS:MRPTaskAppointment [%p]\n", task.get()) + noteLines +
                "\tStart Date: 1970-01-02 00:00:00 +0000\n"
                "\tEnd Date: (null)\n"
                "\tPriority: 2\n"
                "\tAppointment: YES\n");
  // The text is put together when asked for and not kept from the time the record was made, so the
  // changed value has to show in it.
  task->appointment = false;
  EXPECT_THAT(task->description(), ::testing::EndsWith("\tAppointment: NO\n"));
}

// --- Sequences and their steps -----------------------------------------------------------------

class SequenceStepsTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    // Passing no object listens to the notices of all sequences. The callback runs during the
    // post, so the tests can look at the list straight after a delivery.
    changes = ns::NotificationCenter::defaultCenter().addObserver(
        std::string(kMRPSequenceStepsChangedNotification), nullptr,
        [this](const ns::Notification& note) {
          // The notice carries nothing but the sequence as its object; a listener reads the new
          // steps from there.
          EXPECT_TRUE(note.userInfo.empty());
          changed.push_back(note.object);
        });
  }

  // The title is the same for all rows, as these tests tell steps apart by id, status and
  // campaign.
  std::shared_ptr<cd::ManagedObject> step(std::int64_t id, const char* status,
                                          std::int64_t campaign) {
    return row(
        "CampaignStep",
        {{"Id", id}, {"StepStatus", status}, {"StepTitle", "step"}, {"CampaignId", campaign}});
  }

  // Plays the part of a finished load by posting its notice by hand: the rows travel as the object
  // and the table name in the user info. Sequences react within the post, so no run loop has to
  // turn before the result is checked.
  static void deliver(std::vector<objc::Id> rows, std::string_view table = "CampaignStep") {
    ns::NotificationCenter::defaultCenter().post(
        std::string(kMRPLoadSucceededNotification), ns::ArrayObject::make(std::move(rows)),
        {{std::string(kMRPLoadNotificationType), std::string(table)}});
  }

  // Lists the steps as "id status" in the order the sequence holds them, with "-" for a missing
  // status. The items must be SequenceStep records, because the cast is used without a check.
  static std::vector<std::string> stepsOf(const objc::Id& sequence) {
    std::vector<std::string> shown;
    for (const auto& item : ns::objectsOf(objc::send<objc::Id>(sequence, "steps"))) {
      const auto* s = dynamic_cast<const SequenceStep*>(item.get());
      shown.push_back(std::to_string(s->identifier()) + " " + s->status.value_or("-"));
    }
    return shown;
  }

  // The sequences that announced a change, in the order of their notices.
  std::vector<objc::Id> changed;
  // Declared after the list that its callback fills, and therefore destroyed before it.
  ns::ObserverToken changes;
};

TEST_F(SequenceStepsTest, EverySequenceOfTheLastRowsCampaignTakesTheList) {
  // Two records of campaign 42 made from different entities, one of campaign 43, and a new one
  // with identifier 0. All are listening before the rows arrive.
  const auto onPane = Sequence::make(row("Campaignee", {{"Id", 7}, {"CampaignId", 42}}));
  const auto inEditor = Sequence::make(row("Campaign", {{"Id", 42}, {"Name", "Welcome"}}));
  const auto other = Sequence::make(row("Campaign", {{"Id", 43}}));
  const auto fresh = Sequence::make(nullptr);

  // The first row belongs to another campaign: the last row decides.
  deliver({step(3, "PENDING", 43), step(1, "COMPLETE", 42), step(3, "CANCELLED", 42),
           step(2, "PENDING", 42)});
  EXPECT_THAT(changed, ::testing::ElementsAre(objc::Id(onPane), objc::Id(inEditor)))
      << "each posts its own notice";
  // The whole delivery is taken over, including the row of campaign 43. The two steps with id 3
  // are ordered by status, and "CANCELLED" sorts before "PENDING".
  EXPECT_THAT(stepsOf(onPane),
              ::testing::ElementsAre("1 COMPLETE", "2 PENDING", "3 CANCELLED", "3 PENDING"))
      << "by Id, then by StepStatus";
  EXPECT_EQ(stepsOf(inEditor), stepsOf(onPane));
  EXPECT_TRUE(stepsOf(other).empty());
  EXPECT_TRUE(stepsOf(fresh).empty());
  // Stops the test before front() would be called on an empty list.
  ASSERT_FALSE(onPane->steps.empty());
  EXPECT_EQ(onPane->steps.front()->sequenceId, 42);

  // Forgets the first two notices, so that the next check sees only what the second delivery
  // causes.
  changed.clear();
  deliver({step(8, "PENDING", 43)});
  EXPECT_THAT(changed, ::testing::ElementsAre(objc::Id(other)));
  EXPECT_EQ(stepsOf(onPane).size(), 4u) << "another campaign's list changes nothing";
}

TEST_F(SequenceStepsTest, OtherListsAreIgnored) {
  const auto sequence = Sequence::make(row("Campaign", {{"Id", 42}}));
  const auto fresh = Sequence::make(nullptr);
  // Set directly on the member, which posts no notice, so changed is still empty before the
  // deliveries start.
  sequence->steps = {SequenceStep::make(step(1, "PENDING", 42))};

  // With no last row there is no campaign to go by. Reading that as campaign 0 would wrongly match
  // the new sequence, whose identifier is 0.
  deliver({});
  deliver({step(2, "PENDING", 42)}, "Campaignee");  // not a step list
  deliver({objc::Id(ns::ValueObject::make(42))});   // no row at all
  EXPECT_TRUE(changed.empty());
  EXPECT_THAT(stepsOf(sequence), ::testing::ElementsAre("1 PENDING")) << "the old list stays";
  EXPECT_TRUE(stepsOf(fresh).empty()) << "an empty list is no list of campaign 0";
}

TEST_F(SequenceStepsTest, ASequenceThatWentAwayNoLongerListens) {
  auto sequence = Sequence::make(row("Campaign", {{"Id", 42}}));
  ASSERT_TRUE(sequence->observingSteps());
  // A weak pointer can tell whether the sequence still exists without keeping it alive.
  const std::weak_ptr<Sequence> gone = sequence;
  // Drops the only strong reference held here. If the notification centre held another, the
  // pointer below would not expire.
  sequence.reset();
  EXPECT_TRUE(gone.expired()) << "listening does not keep the sequence alive";
  // Delivers steps of the very campaign the sequence had, so a listener left behind would be
  // called and would show up in changed.
  deliver({step(1, "PENDING", 42)});
  EXPECT_TRUE(changed.empty());
}

}  // namespace
