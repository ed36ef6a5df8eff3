// The tag, note, task, file and sequence records: made from CRM cache rows, read through the
// runtime, and written back into the cache.

#include <gmock/gmock.h>

#include <optional>
#include <string>

#include "platform/coredata/context.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/run_loop.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/crm/file_record.h"
#include "plugin/crm/note_records.h"
#include "plugin/crm/sequence_records.h"
#include "plugin/crm/tag_records.h"
#include "plugin/crm/user_record.h"

namespace {

using namespace qv::crm;

constexpr double kDay = 86400.0;
constexpr double kNow = 1'700'000'000.0;

// A CRM cache made from the plug-in's model, and rows put into it under the CRM's field names.
class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ns::RunLoop::bindMainToCurrentThread();
    auto model = cd::Model::load(std::string(QV_RESOURCES_DIR) + "/ISModel.momd");
    ASSERT_TRUE(model) << model.error();
    coordinator = std::make_shared<cd::StoreCoordinator>(std::make_shared<const cd::Model>(*model));
    cache = cd::Context::make(coordinator);
  }

  std::shared_ptr<cd::ManagedObject> row(std::string_view entity, const ns::Dictionary& fields) {
    auto object = cache->insert(entity);
    for (const auto& [field, value] : fields)
      EXPECT_TRUE(object->setValue(field, value)) << entity << "." << field;
    return object;
  }

  static std::optional<std::string> text(const objc::Id& record, const char* getter) {
    const ns::Value value = ns::valueOf(objc::send<objc::Id>(record, getter));
    if (const auto* given = value.as<std::string>()) return *given;
    return std::nullopt;
  }

  std::shared_ptr<cd::StoreCoordinator> coordinator;
  std::shared_ptr<cd::Context> cache;
};

// --- Reading rows ------------------------------------------------------------------------------

TEST_F(RecordsTest, TagsReadTheirRowsAsTheCrmSpellsThem) {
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
  EXPECT_EQ(text(assigned, "label"), std::nullopt);
}

TEST_F(RecordsTest, ATagGroupFindsItsTagsInItsOwnContext) {
  row("ContactGroup", {{"Id", 11}, {"GroupName", "Gold"}, {"GroupCategoryId", 3}});
  row("ContactGroup", {{"Id", 12}, {"GroupName", "Elsewhere"}, {"GroupCategoryId", 4}});
  row("ContactGroup", {{"Id", 10}, {"GroupName", "Silver"}, {"GroupCategoryId", 3}});
  // A second cache with a tag of the same category: not the group's context.
  const auto other = cd::Context::make(coordinator);
  other->insert("ContactGroup")->setValue("GroupCategoryId", 3);

  const auto group = TagGroup::make(
      row("ContactGroupCategory",
          {{"Id", 3}, {"CategoryName", "Level"}, {"CategoryDescription", "How good"}}));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(objc::className(group.get()), "MRPTagGroup");
  EXPECT_EQ(group->identifier(), 3);
  EXPECT_EQ(text(group, "name"), "Level");
  EXPECT_EQ(text(group, "label"), "How good");
  EXPECT_EQ(objc::send<objc::Id>(group, "moc"), objc::Id(cache));
  std::vector<std::string> names;
  for (const auto& item : ns::objectsOf(objc::send<objc::Id>(group, "tags"))) {
    EXPECT_EQ(objc::className(item.get()), "MRPTag");
    names.push_back(text(item, "name").value_or("?"));
  }
  EXPECT_THAT(names, ::testing::ElementsAre("Gold", "Silver")) << "in the order found";
}

TEST_F(RecordsTest, NotesAndTasksReadTheirRows) {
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
    EXPECT_EQ(objc::send<objc::Id>(record, "completionDate"), nullptr);
  }
  const auto task = TaskAppointment::make(row("ContactAction", fields));
  EXPECT_EQ(ns::valueOf(objc::send<objc::Id>(task, "startDate")),
            ns::Value(ns::Date{kNow - 2 * kDay}));
  EXPECT_EQ(ns::valueOf(objc::send<objc::Id>(task, "endDate")), ns::Value(ns::Date{kNow + kDay}));
  EXPECT_EQ(objc::send<long long>(task, "priority"), 2);
  EXPECT_TRUE(objc::send<bool>(task, "appointment"));
}

TEST_F(RecordsTest, FilesReadTheirSizeAsAnIntegerAndPublicAsABoolean) {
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

  const auto campaign =
      Sequence::make(row("Campaign", {{"Id", 42}, {"Name", "Welcome"}, {"Status", "Inactive"}}));
  EXPECT_EQ(campaign->identifier(), 42);
  EXPECT_EQ(text(campaign, "name"), "Welcome");
  EXPECT_EQ(text(campaign, "status"), "Inactive");
  EXPECT_EQ(campaign->contactId, 0);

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
    EXPECT_EQ(objc::send<objc::Id>(record, "initWithManagedObject:", objc::Id()), record);
    EXPECT_EQ(objc::send<long long>(record, "identifier"), 0);
  }
}

}  // namespace
