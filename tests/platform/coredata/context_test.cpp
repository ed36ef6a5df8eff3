/*
 * Runs the object context through its whole life over an in-memory store: inserting, reading and
 * changing values, template fetches, counting, saving, use from a wrong thread and swapping the
 * coordinator. Each fixture test starts with a new model, coordinator and context, because SetUp
 * builds them in that order and each needs the one before. Tests insert through the context, fetch
 * by template name and compare the Ids that come back, so order and duplicates count as well as
 * membership. The bad-model rows at the end need no context; they only check that parsing a model
 * fails with a telling message.
 */
#include "platform/coredata/context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "platform/coredata/field_key.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Entries are keyed by the exact spelling, so "Id" and "id" both survive here; the
// AttributeTwiceByCase row needs that to reach the model's own check.
ns::Dictionary attributes(std::initializer_list<std::pair<const char*, const char*>> list) {
  ns::Dictionary d;
  for (const auto& [name, type] : list)
    d.emplace(name, type);
  return d;
}

// The attributes are declared with a small first letter while many tests write "Id" or "Email", so
// ordinary tests also exercise the lookup that ignores the first letter's case.
ns::Value modelValue() {
  ns::Dictionary entities;
  entities.emplace("Contact", ns::Dictionary{{"attributes", attributes({{"id", "integer"},
                                                                        {"firstName", "string"},
                                                                        {"email", "string"},
                                                                        {"score", "real"},
                                                                        {"optIn", "boolean"},
                                                                        {"anything", "any"}})}});
  entities.emplace(
      "LeadSource",
      ns::Dictionary{{"attributes",
                      attributes({{"id", "integer"}, {"name", "string"}, {"status", "string"}})}});
  ns::Dictionary templates;
  templates.emplace("LoadCustomer", ns::Dictionary{{"entity", "Contact"},
                                                   {"predicate", "email ==[c] $EMAIL_ADDRESS"}});
  // "Id" is spelled unlike the declared "id" on purpose of no special syntax: predicates find
  // attributes by the same first-letter rule as setValue.
  templates.emplace("LeadSourceByID", ns::Dictionary{{"entity", "LeadSource"},
                                                     {"predicate", "Id == $LEAD_SOURCE_ID"}});
  // Mixes a constant with a variable, so a fetch has to supply NAME alone.
  templates.emplace("ActiveByName",
                    ns::Dictionary{{"entity", "LeadSource"},
                                   {"predicate", "status == \"Active\" AND name == $NAME"}});
  templates.emplace("AllLeadSources", ns::Dictionary{{"entity", "LeadSource"}, {"predicate", ""}});
  return ns::Dictionary{{"entities", entities}, {"fetchRequestTemplates", templates}};
}

class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before any context is made, because contexts refuse calls from a thread other than
    // their own and the test body runs on this one.
    ns::RunLoop::bindMainToCurrentThread();
    auto model = cd::Model::fromValue(modelValue());
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
    // with a null coordinator or context.
    ASSERT_TRUE(model) << model.error();
    coordinator = std::make_shared<cd::StoreCoordinator>(
        std::make_shared<const cd::Model>(std::move(*model)));
    // Without a store a context can insert but not save; the last part of the save test shows that
    // case.
    ASSERT_TRUE(coordinator->addInMemoryStore());
    context = cd::Context::make(coordinator);
    ASSERT_NE(context, nullptr);
  }

  // An id of 0 means the Id is left unset. The checks are EXPECT because GoogleTest's ASSERT
  // macros return without a value and so cannot stand in a function that returns one.
  std::shared_ptr<cd::ManagedObject> contact(std::string email, std::int64_t id = 0) {
    auto object = context->insert("Contact");
    EXPECT_TRUE(object->setValue("Email", std::move(email)));
    if (id != 0) {
      EXPECT_TRUE(object->setValue("Id", id));
    }
    return object;
  }

  // Keeps the order of the fetch. A failed fetch is recorded as a test failure before the empty
  // list is returned, so it cannot pass for a fetch that found nothing.
  std::vector<std::int64_t> ids(
      const ns::Result<std::vector<std::shared_ptr<cd::ManagedObject>>>& found) {
    std::vector<std::int64_t> result;
    if (!found) {
      ADD_FAILURE() << found.error();
      return result;
    }
    for (const auto& object : *found)
      result.push_back(object->value("Id").integerValue());
    return result;
  }

  std::shared_ptr<cd::StoreCoordinator> coordinator;
  std::shared_ptr<cd::Context> context;
};

TEST_F(ContextTest, FieldsAreReachedWhateverTheCaseOfTheirFirstLetter) {
  auto object = context->insert("Contact");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->entityName(), "Contact");
  EXPECT_TRUE(object->setValue("FirstName", "Ann"));
  EXPECT_EQ(object->value("firstName"), ns::Value("Ann"));
  EXPECT_EQ(object->value("FirstName"), ns::Value("Ann"));
  EXPECT_TRUE(object->hasAttribute("Email"));
  EXPECT_FALSE(object->hasAttribute("FIRSTNAME")) << "only the first letter's case is ignored";

  // Capturing starts here, and both a refused write and a refused read must leave their own line:
  // the write also returns false, while the read can only answer null.
  ns::LogCapture log;
  EXPECT_FALSE(object->setValue("Nickname", "Annie"));
  EXPECT_TRUE(object->value("Nickname").isNull());
  EXPECT_TRUE(log.contains("Contact has no attribute \"Nickname\"; the value is not stored"));
  EXPECT_TRUE(log.contains("Contact has no attribute \"Nickname\"; nothing is read"));
}

// An insert that cannot be done answers null, both for a name the model lacks and for a context
// made with no coordinator, which has no model to look in.
TEST_F(ContextTest, UnknownEntitiesAndContextsWithoutAModelInsertNothing) {
  ns::LogCapture log;
  EXPECT_EQ(context->insert("Invoice"), nullptr);
  EXPECT_TRUE(log.contains("The object model has no entity \"Invoice\""));
  auto bare = cd::Context::make();
  EXPECT_EQ(bare->insert("Contact"), nullptr);
  EXPECT_FALSE(bare->save());
}

// Objects 1, 3 and 4 hold the wanted address in some mix of cases and 2 does not, hence 1, 3, 4.
// No match is a success with an empty list, whereas a missing variable or an unknown template is
// an error.
TEST_F(ContextTest, TemplateFetchesMatchTheirVariablesInInsertionOrder) {
  contact("ann@example.com", 1);
  contact("bob@example.com", 2);
  contact("ANN@Example.COM", 3);
  contact("ann@example.com", 4);

  EXPECT_THAT(ids(context->fetch("LoadCustomer", {{"EMAIL_ADDRESS", "Ann@example.com"}})),
              ElementsAre(1, 3, 4));
  EXPECT_THAT(ids(context->fetch("LoadCustomer", {{"EMAIL_ADDRESS", "carol@example.com"}})),
              ElementsAre());

  const auto missing = context->fetch("LoadCustomer", {});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("needs the variable EMAIL_ADDRESS"));
  const auto unknown = context->fetch("LoadInvoices", {});
  ASSERT_FALSE(unknown);
  EXPECT_THAT(unknown.error(), HasSubstr("no fetch template \"LoadInvoices\""));
}

TEST_F(ContextTest, NumbersMatchWhateverKindTheyArriveAs) {
  auto source = context->insert("LeadSource");
  source->setValue("Id", 42.0);  // an integer attribute takes an integral real as the integer
  source->setValue("Name", "Web");
  EXPECT_EQ(source->value("Id").kind(), ns::Value::Kind::kInteger);
  EXPECT_EQ(context->fetch("LeadSourceByID", {{"LEAD_SOURCE_ID", 42}})->size(), 1u);
  EXPECT_EQ(context->fetch("LeadSourceByID", {{"LEAD_SOURCE_ID", 42.0}})->size(), 1u);
  EXPECT_EQ(context->fetch("LeadSourceByID", {{"LEAD_SOURCE_ID", "42"}})->size(), 0u)
      << "text is not a number";
}

// A change has to move the object from its old address to its new one in whatever the fetch looks
// up, so the old address finds nothing and the new one finds Id 1.
TEST_F(ContextTest, ChangedAndRemovedObjectsAreFoundUnderTheirCurrentValuesOnly) {
  auto ann = contact("ann@example.com", 1);
  auto bob = contact("bob@example.com", 2);
  ann->setValue("Email", "anne@example.com");
  EXPECT_THAT(ids(context->fetch("LoadCustomer", {{"EMAIL_ADDRESS", "ann@example.com"}})),
              ElementsAre());
  EXPECT_THAT(ids(context->fetch("LoadCustomer", {{"EMAIL_ADDRESS", "anne@example.com"}})),
              ElementsAre(1));

  // The test's own pointer keeps bob alive after the removal; the object is then marked deleted,
  // has no context and refuses further changes.
  context->remove(bob);
  EXPECT_TRUE(bob->isDeleted());
  EXPECT_EQ(bob->context(), nullptr);
  EXPECT_THAT(ids(context->fetch("LoadCustomer", {{"EMAIL_ADDRESS", "bob@example.com"}})),
              ElementsAre());
  EXPECT_EQ(context->count("Contact"), 1u);
  ns::LogCapture log;
  EXPECT_FALSE(bob->setValue("Email", "bob@example.com"));
  EXPECT_TRUE(log.contains("A deleted Contact cannot be changed"));
}

TEST_F(ContextTest, ConstantsInPredicates) {
  // Only the first row names std::tuple: the list's element type is deduced from it and the bare
  // rows convert to that type. Row 2 fails on the status and row 3 on the name, which leaves 1 and
  // 4 for "Web".
  for (const auto& [name, status, id] : {std::tuple{"Web", "Active", 1},
                                         {"Web", "Inactive", 2},
                                         {"Fair", "Active", 3},
                                         {"Web", "Active", 4}}) {
    auto source = context->insert("LeadSource");
    source->setValue("Id", id);
    source->setValue("Name", name);
    source->setValue("Status", status);
  }
  EXPECT_THAT(ids(context->fetch("ActiveByName", {{"NAME", "Web"}})), ElementsAre(1, 4));
  EXPECT_THAT(ids(context->fetch("AllLeadSources", {})), ElementsAre(1, 2, 3, 4));
}

// The index must give what a walk over every object gives, through any mix of inserts, changes and
// removals.
TEST_F(ContextTest, IndexedFetchesAgreeWithAWalkOverEveryObject) {
  // The fixed seed and plain remainders, rather than a library distribution, give the same
  // sequence of steps on every standard library, so a failing step can be reproduced.
  std::mt19937 random(7);
  // Several addresses differ only in case, so they share a key. The ß and SS pair has no fixed
  // expectation: the fetch and the walk just have to agree on whether they match.
  const std::vector<std::string> addresses = {"a@x.com", "A@X.com", "b@x.com", "B@x.COM",
                                              "c@x.com", "ß@x.com", "SS@x.com"};
  std::vector<std::shared_ptr<cd::ManagedObject>> live;
  for (int step = 0; step < 2000; ++step) {
    const auto pick = random() % 10;
    // Picks 0 to 4 insert, 5 to 7 change an address and 8 to 9 remove. An empty list forces an
    // insert, which also keeps the remainders by live.size() below from dividing by zero.
    if (pick < 5 || live.empty()) {
      // The step is raised by one because contact takes an id of 0 as unset, and step 0 would lose
      // its Id.
      live.push_back(contact(addresses[random() % addresses.size()], step + 1));
    } else if (pick < 8) {
      live[random() % live.size()]->setValue("Email", addresses[random() % addresses.size()]);
    } else {
      const auto at = random() % live.size();
      context->remove(live[at]);
      // Dropped from the list as well, so that no later step tries to change a deleted object.
      live.erase(live.begin() + static_cast<long>(at));
    }
    // Compares at steps 0, 97, 194 and so on up to 1940, since walking all objects for each
    // address at every step would be slow.
    if (step % 97 != 0) continue;
    for (const auto& wanted : addresses) {
      std::vector<std::int64_t> walked;
      for (const auto& object : context->objects("Contact")) {
        if (cd::matchKey(object->value("Email"), true) == cd::matchKey(wanted, true)) {
          walked.push_back(object->value("Id").integerValue());
        }
      }
      // The lists are compared as they stand, so the index must also return objects in the order
      // of the walk after changes have moved them between keys.
      EXPECT_EQ(ids(context->fetch("LoadCustomer", {{"EMAIL_ADDRESS", wanted}})), walked)
          << "step " << step << ", " << wanted;
    }
  }
}

// Values that convert are converted when set, and one that does not is kept until the save refuses
// it. The error names the attribute as the model spells it, so setting "Id" is reported as
// Contact.id.
TEST_F(ContextTest, SavesCheckValueKindsAndNeedAStore) {
  auto object = contact("ann@example.com", 1);
  object->setValue("Score", 3);  // an integer becomes the real attribute's 3.0
  object->setValue("OptIn", 1);  // a number becomes the boolean's YES
  object->setValue("Anything", ns::Array{1, "two"});
  EXPECT_EQ(object->value("Score"), ns::Value(3.0));
  EXPECT_EQ(object->value("OptIn"), ns::Value(true));
  EXPECT_TRUE(context->hasChanges());
  ASSERT_TRUE(context->save());
  EXPECT_FALSE(context->hasChanges());

  object->setValue("Id", "seven");  // kept as given, refused by the save
  EXPECT_EQ(object->value("Id"), ns::Value("seven"));
  const auto refused = context->save();
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(),
              HasSubstr("the value of Contact.id is text, but the attribute holds an integer"));
  EXPECT_TRUE(context->hasChanges()) << "a failed save keeps its changes";
  object->setValue("Id", 7);
  EXPECT_TRUE(context->save());

  // Shares the first coordinator's model but adds no store, so the insert works and only the save
  // fails.
  auto storeless = std::make_shared<cd::StoreCoordinator>(coordinator->model());
  auto unsaved = cd::Context::make(storeless);
  ASSERT_NE(unsaved->insert("Contact"), nullptr);
  const auto noStore = unsaved->save();
  ASSERT_FALSE(noStore);
  EXPECT_THAT(noStore.error(), HasSubstr("no persistent store"));
}

// The flags start as true so that only a real refusal can turn them false. The join comes before
// the checks, so they read the results after the other thread has finished, and the object must
// still hold its first address.
TEST_F(ContextTest, UseFromAnotherThreadIsRefused) {
  auto object = contact("ann@example.com", 1);
  ns::LogCapture log;
  std::shared_ptr<cd::ManagedObject> inserted;
  bool changed = true;
  ns::Value read;
  bool fetched = true;
  bool saved = true;
  std::thread([&] {
    inserted = context->insert("Contact");
    changed = object->setValue("Email", "mallory@example.com");
    read = object->value("Email");
    fetched = context->fetch("LoadCustomer", {{"EMAIL_ADDRESS", "ann@example.com"}}).ok();
    saved = context->save().ok();
  }).join();
  EXPECT_EQ(inserted, nullptr);
  EXPECT_FALSE(changed);
  EXPECT_TRUE(read.isNull());
  EXPECT_FALSE(fetched);
  EXPECT_FALSE(saved);
  EXPECT_EQ(object->value("Email"), ns::Value("ann@example.com"));
  EXPECT_EQ(context->count("Contact"), 1u);
  EXPECT_TRUE(log.contains("from another thread; refused"));
}

// Objects made before the coordinator was replaced or dropped stay usable on their own; they
// reach no store of the new model, and changing them leaves the new model's fetches sound.
TEST_F(ContextTest, ObjectsOutliveAReplacedOrDroppedCoordinator) {
  auto kept = contact("ann@example.com", 1);
  // A second model parsed from the same value is a separate instance, so the kept object belongs
  // to an entity of the old one even though the names are equal.
  auto model = cd::Model::fromValue(modelValue());
  ASSERT_TRUE(model) << model.error();
  auto replacement =
      std::make_shared<cd::StoreCoordinator>(std::make_shared<const cd::Model>(std::move(*model)));
  context->setCoordinator(replacement);
  // Gives the old object the very address the new one will have; if this change entered the new
  // model's index, the fetch below would return 1 as well as 2.
  EXPECT_TRUE(kept->setValue("Email", "bob@example.com"));
  auto fresh = contact("bob@example.com", 2);
  EXPECT_THAT(ids(context->fetch("LoadCustomer", {{"EMAIL_ADDRESS", "bob@example.com"}})),
              ElementsAre(2));
  EXPECT_EQ(context->count("Contact"), 1u);

  // With no coordinator at all, both objects still know their attributes, so values can be set and
  // read back.
  context->setCoordinator(nullptr);
  EXPECT_TRUE(kept->setValue("Email", "cy@example.com"));
  EXPECT_EQ(kept->value("Email"), ns::Value("cy@example.com"));
  EXPECT_TRUE(fresh->setValue("Id", 3));
  EXPECT_EQ(fresh->value("Id"), ns::Value(3));
}

// One model that has to be refused; the error is a part of the message, not the whole of it.
struct BadModel {
  const char* label;
  ns::Value model;
  const char* error;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as the
// struct; without it a failing row would be printed as raw bytes.
void PrintTo(const BadModel& row, std::ostream* os) {
  *os << row.label;
}

class BadModels : public ::testing::TestWithParam<BadModel> {};

// Builds a model that is sound except for what the two arguments bring in, so that an error can
// come only from the template's entity or predicate.
ns::Value withTemplate(const char* entity, const char* predicate) {
  ns::Dictionary entities;
  entities.emplace("Contact", ns::Dictionary{{"attributes", attributes({{"email", "string"}})}});
  return ns::Dictionary{
      {"entities", entities},
      {"fetchRequestTemplates",
       ns::Dictionary{{"T", ns::Dictionary{{"entity", entity}, {"predicate", predicate}}}}}};
}

TEST_P(BadModels, AreRefusedWithAReason) {
  const auto model = cd::Model::fromValue(GetParam().model);
  ASSERT_FALSE(model);
  EXPECT_THAT(model.error(), HasSubstr(GetParam().error));
}

// Each row breaks one rule. In MissingAnd, for instance, the parser has read a full comparison up
// to $A and meets "email" where only AND may follow. The labels become test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Model, BadModels,
    ::testing::Values(
        BadModel{"NotADictionary", ns::Array{}, "a model is a dictionary"},
        BadModel{
            "UnknownType",
            ns::Dictionary{
                {"entities",
                 ns::Dictionary{
                     {"Contact", ns::Dictionary{{"attributes", attributes({{"id", "int32"}})}}}}}},
            "attribute Contact.id has no known type"},
        BadModel{"AttributeTwiceByCase",
                 ns::Dictionary{
                     {"entities",
                      ns::Dictionary{
                          {"Contact",
                           ns::Dictionary{{"attributes",
                                           attributes({{"Id", "integer"}, {"id", "integer"}})}}}}}},
                 "names one attribute twice"},
        BadModel{"TemplateOfUnknownEntity", withTemplate("Invoice", ""), "names no known entity"},
        BadModel{"UnknownAttribute", withTemplate("Contact", "name == $NAME"),
                 "no attribute \"name\""},
        BadModel{"MissingAnd", withTemplate("Contact", "email == $A email == $B"), "expected AND"},
        BadModel{"UnterminatedText", withTemplate("Contact", "email == \"ann"),
                 "unterminated text"},
        BadModel{"NoOperator", withTemplate("Contact", "email LIKE $A"),
                 "expected ==, ==[c], > or IN"}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
