// The add-person window: the form and the person as one mapping, the combo boxes' lists and
// completion, Add with its success, missing connection, time-out and failure, Cancel, answers
// matched to their own add, a showing during an add, the tag sheet and the recording road's call.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "platform/appkit/screen.h"
#include "platform/appkit/text_view.h"
#include "platform/coredata/context.h"
#include "platform/coredata/model.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/error_value.h"
#include "platform/objc/observing.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/crm/customer_record.h"
#include "plugin/crm/tag_records.h"
#include "plugin/sidebar/editors/embedded_tags_controller.h"
#include "plugin/sidebar/editors/record_values.h"
#include "plugin/sidebar/windows/edit_person_controller.h"
#include "tests/plugin/sidebar/person_window_fixture.h"

namespace qvtest {
namespace {

using objc::Id;
using qv::crm::Customer;
using qv::sidebar::EditPersonController;

// The plugin bundle is opened once for the whole test program, before the first test, and set back
// to null after the last. A bundle that does not open is a fatal failure in a global environment,
// so the tests themselves do not run.
class PluginBundleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    auto bundle = ns::Bundle::open(QV_PLUGIN_BUNDLE);
    ASSERT_TRUE(bundle) << bundle.error();
    qv::core::setPluginBundle(*bundle);
  }
  void TearDown() override { qv::core::setPluginBundle(nullptr); }
};
// The constant exists for its initialiser: it registers the environment while statics are set up,
// before the tests start. GoogleTest owns the registered object and deletes it, so it must not be
// deleted here.
const auto* const kBundleEnvironment =
    ::testing::AddGlobalTestEnvironment(new PluginBundleEnvironment);

// Gives each test a record context with two lead sources, two person types and one person without
// phones, addresses or tags. The helpers below look the controller up through the sidebar each
// time, so they work only once a window has been shown.
class AddPerson : public PersonWindowTest {
 protected:
  // Model, coordinator and context are made first, then the base fixture is set up, and only then
  // is the sidebar used and given the context. A failed assertion leaves this method early, and
  // GoogleTest then skips the test body.
  void SetUp() override {
    auto model = cd::Model::load(std::string(QV_RESOURCES_DIR) + "/ISModel.momd");
    ASSERT_TRUE(model) << model.error();
    coordinator = std::make_shared<cd::StoreCoordinator>(std::make_shared<const cd::Model>(*model));
    cache = cd::Context::make(coordinator);
    PersonWindowTest::SetUp();
    sidebar->useMoc(cache);
    // The rows go in against name order, Web before Referral and Lead before Customer. Tests that
    // expect Referral and Customer at index 0 therefore show that the lists are sorted and do not
    // just follow insertion.
    leadSource(2, "Web");
    leadSource(1, "Referral");
    personType("Lead");
    personType("Customer");
    person = Customer::make("Sam Doe <sam@example.com>", cache);
    ASSERT_TRUE(person);
    // The record cache hands out the same record in every test: start it afresh.
    person->firstName = person->lastName = person->nickname = person->company = std::nullopt;
    person->contactType = std::nullopt;
    person->leadSourceId.reset();
    person->telephones.clear();
    person->faxes.clear();
    person->addresses.clear();
    person->tags.clear();
  }

  void leadSource(std::int64_t id, const char* name) {
    auto row = cache->insert("LeadSource");
    row->setValue("id", id);
    row->setValue("name", std::string(name));
  }
  // Each call adds one settings row under the same key, so the person types are the values of all
  // rows with that key, not one row holding a list.
  void personType(const char* value) {
    auto row = cache->insert("AppSettings");
    row->setValue("key", std::string("Contact_optiontypes"));
    row->setValue("value", std::string(value));
  }
  // Shows the window for the person from the sidebar, with a block that records its calls.
  void show(const Id& who, std::vector<std::string>* calls = nullptr) {
    // Without a vector the sidebar gets a null block, which covers showing the window for a caller
    // that wants no answer.
    sidebar->showAddPersonWindowWithCustomer(who, calls ? recorder(*calls) : Id());
  }
  Id recorder(std::vector<std::string>& calls) {
    return objc::makeBlock<void(Id, bool)>([&calls](Id who, bool notAdded) {
      const auto customer = std::dynamic_pointer_cast<Customer>(who);
      calls.push_back((customer && customer->email ? *customer->email : std::string("?")) +
                      (notAdded ? " not added" : " added"));
    });
  }
  // Gives null when the sidebar has no controller or it is of another class, so tests that depend
  // on it assert it first.
  std::shared_ptr<EditPersonController> edit() {
    return std::dynamic_pointer_cast<EditPersonController>(sidebar->editPersonController());
  }
  // Takes a pointer to the outlet member so one helper serves all text fields. The outlets are
  // weak, so the result is null when the control no longer exists.
  std::shared_ptr<ui::TextField> field(
      std::weak_ptr<ui::TextField> EditPersonController::Outlets::*member) {
    return (edit()->outlets().*member).lock();
  }
  // Asserts that the button is enabled before pressing it, so a press on a button the window has
  // disabled fails loudly. The assertions end this helper only; the calling test goes on after a
  // failure.
  void click(std::weak_ptr<ui::Button> EditPersonController::Outlets::*member) {
    const auto button = (edit()->outlets().*member).lock();
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isEnabled());
    button->performClick();
  }
  // Plays the CRM's side: the answer is a notification whose user info carries the request
  // identifier. The default "A1" is the identifier the first add of a test gets, as the "cancel
  // A1" of the time-out test shows.
  void answer(const char* name, objc::Id object, const std::string& identifier = "A1") {
    ns::NotificationCenter::defaultCenter().post(
        name, std::move(object), {{std::string(qv::crm::kMRPRequestIdentifier), identifier}});
  }
  // A success carries the new contact's number as a boxed 64-bit integer. The same number must
  // turn up in the tag request, as in "tags +[5 for 901] -[]".
  void answerAdded(long long contactId, const std::string& identifier = "A1") {
    answer(qv::crm::kMRPAddSucceededCustomerNotification.data(),
           ns::ValueObject::make(ns::Value(static_cast<std::int64_t>(contactId))), identifier);
  }
  // Returns what the fake CRM was asked after the first "add " call, leaving that call out. For
  // "categories", "add Sam Doe", "opt in …" it gives just "opt in …". The list is empty if no add
  // was made, and a second add would appear in it, which is why the two-window test filters by
  // itself.
  std::vector<std::string> callsAfterAdd() const {
    const auto& calls = windowCrm().calls;
    std::vector<std::string> out;
    bool seen = false;
    for (const auto& call : calls) {
      if (seen) out.push_back(call);
      if (call.rfind("add ", 0) == 0) seen = true;
    }
    return out;
  }
  // Makes a tag outside any context, with just the two values the tests look at: the identifier
  // for requests and the name for the summary.
  Id tag(long long id, const char* name) {
    const auto made = qv::crm::Tag::make(nullptr);
    made->setIdentifier(id);
    made->name = std::string(name);
    return made;
  }

  std::shared_ptr<cd::StoreCoordinator> coordinator;
  std::shared_ptr<cd::Context> cache;
  std::shared_ptr<Customer> person;
};

// --- Form and person

TEST_F(AddPerson, ANewPersonShowsItsLikelyNamesItsAddressAndEmptyFields) {
  // This person has names and an e-mail from the address string and nothing else, so anything
  // shown in another field would be made up or left over.
  show(person);
  ASSERT_TRUE(edit());
  const auto shown = edit()->window();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->isKeyWindow());
  EXPECT_EQ(shown->firstResponder(), Id(field(&EditPersonController::Outlets::firstName)));
  using O = EditPersonController::Outlets;
  EXPECT_EQ(field(&O::firstName)->stringValue(), "Sam");
  EXPECT_EQ(field(&O::lastName)->stringValue(), "Doe");
  EXPECT_EQ(field(&O::email)->stringValue(), "sam@example.com");
  for (auto member :
       {&O::workPhone, &O::mobilePhone, &O::fax, &O::nickname, &O::jobTitle, &O::company,
        &O::website, &O::address1, &O::address2, &O::city, &O::state, &O::postalCode})
    EXPECT_EQ(field(member)->stringValue(), "");
  EXPECT_EQ(edit()->outlets().country.lock()->stringValue(), "");
  // An index of -1 means no selection. A person without a lead source must not seem to have the
  // first one in the list.
  EXPECT_EQ(edit()->outlets().leadSource.lock()->indexOfSelectedItem(), -1);
  EXPECT_TRUE(edit()->outlets().busyView.lock()->isHidden());
  EXPECT_TRUE(edit()->outlets().addButton.lock()->isEnabled());
  // With no tags the summary has no value at all, which differs from an empty string.
  EXPECT_FALSE(edit()->tagNames());
  const ui::Rect screen = ui::mainScreenFrame();
  // The horizontal centres may differ by one point to allow for rounding. The vertical axis grows
  // upwards, so a larger middle y means the window sits higher on the screen.
  const ui::Rect frame = shown->frame();
  EXPECT_NEAR(frame.origin.x + frame.size.width / 2, screen.origin.x + screen.size.width / 2, 1)
      << "centred across";
  EXPECT_GT(frame.origin.y + frame.size.height / 2, screen.origin.y + screen.size.height / 2)
      << "a little above the middle";
}

TEST_F(AddPerson, AKnownPersonFillsEveryField) {
  auto work = qv::crm::Telephone::make();
  work->number = "555-0101";
  auto mobile = qv::crm::Telephone::make();
  mobile->number = "555-0102";
  auto fax = qv::crm::Telephone::make();
  fax->number = "555-0109";
  auto address = qv::crm::Address::make();
  address->street1 = "1 Main St";
  address->city = "Springfield";
  address->country = "Germany";
  // The two telephones are told apart by position alone: the first fills the work field and the
  // second the mobile field. The fax and the address come from the first entries of their own
  // lists.
  person->telephones = {work, mobile};
  person->faxes = {fax};
  person->addresses = {address};
  person->nickname = "Sammy";
  person->company = "Acme";
  person->contactType = "Customer";
  // The person stores the lead source's id, not its place in the list. Id 2 is looked up as "Web",
  // which stands at index 1 after "Referral".
  person->leadSourceId = ns::Value(std::int64_t{2});
  // The summary joins the tag names with a comma and a space, in the order of the person's list.
  person->tags = {tag(5, "VIP"), tag(6, "Web")};
  show(person);
  using O = EditPersonController::Outlets;
  EXPECT_EQ(field(&O::workPhone)->stringValue(), "555-0101");
  EXPECT_EQ(field(&O::mobilePhone)->stringValue(), "555-0102");
  EXPECT_EQ(field(&O::fax)->stringValue(), "555-0109");
  EXPECT_EQ(field(&O::nickname)->stringValue(), "Sammy");
  EXPECT_EQ(field(&O::company)->stringValue(), "Acme");
  EXPECT_EQ(field(&O::address1)->stringValue(), "1 Main St");
  EXPECT_EQ(field(&O::city)->stringValue(), "Springfield");
  EXPECT_EQ(edit()->outlets().country.lock()->stringValue(), "Germany");
  EXPECT_EQ(edit()->outlets().personType.lock()->stringValue(), "Customer");
  const auto leads = edit()->outlets().leadSource.lock();
  EXPECT_EQ(leads->indexOfSelectedItem(), 1) << "Referral, Web by name";
  EXPECT_EQ(leads->stringValue(), "Web");
  EXPECT_EQ(edit()->tagNames(), "VIP, Web");
}

// One round trip: `type` changes the open form, and `check` looks at the person after the form was
// written back. The label also becomes part of the test name, so it may hold only letters, digits
// and underscores.
struct FormCase {
  const char* label;
  std::function<void(EditPersonController&)> type;
  std::function<void(const Customer&)> check;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const FormCase& c, std::ostream* os) {
  *os << c.label;
}

class FormToPerson : public AddPerson, public ::testing::WithParamInterface<FormCase> {};

// Calls the form-to-person step directly, without pressing Add, so a failing case points at the
// mapping and not at the request or its answers.
TEST_P(FormToPerson, WritesTheTypedValues) {
  show(person);
  GetParam().type(*edit());
  edit()->fillObjectFromForm();
  GetParam().check(*person);
}

using O = EditPersonController::Outlets;
// Dereferences the locked outlet without a check, so the window must have been shown before.
void set(EditPersonController& e, std::weak_ptr<ui::TextField> O::*member, const char* text) {
  (e.outlets().*member).lock()->setStringValue(text);
}
// A separate helper is needed because a pointer to a weak combo box member does not convert to a
// pointer to a weak text field member, however the two control classes are related.
void setBox(EditPersonController& e, std::weak_ptr<ui::ComboBox> O::*member, const char* text) {
  (e.outlets().*member).lock()->setStringValue(text);
}
// Puts each number in brackets so that count, order and missing numbers show in one comparison:
// two phones give "[555-1][555-2]", and a phone without a number gives "[-]".
std::string numbers(const std::vector<std::shared_ptr<qv::crm::Telephone>>& list) {
  std::string out;
  for (const auto& phone : list)
    out += "[" + phone->number.value_or("-") + "]";
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Mapping, FormToPerson,
    ::testing::Values(
        FormCase{"names_and_nickname",
                 [](auto& e) {
                   set(e, &O::firstName, "Samuel");
                   set(e, &O::lastName, "Doering");
                   set(e, &O::nickname, "Sammy");
                 },
                 [](const Customer& p) {
                   EXPECT_EQ(p.firstName, "Samuel");
                   EXPECT_EQ(p.lastName, "Doering");
                   EXPECT_EQ(p.nickname, "Sammy");
                 }},
        FormCase{"phones_become_the_two_telephones",
                 [](auto& e) {
                   set(e, &O::workPhone, "555-1");
                   set(e, &O::mobilePhone, "555-2");
                 },
                 [](const Customer& p) { EXPECT_EQ(numbers(p.telephones), "[555-1][555-2]"); }},
        FormCase{"fax_list_of_one", [](auto& e) { set(e, &O::fax, "555-9"); },
                 [](const Customer& p) { EXPECT_EQ(numbers(p.faxes), "[555-9]"); }},
        FormCase{"address_made_when_absent",
                 [](auto& e) {
                   set(e, &O::city, "Berlin");
                   setBox(e, &O::country, "Germany");
                 },
                 [](const Customer& p) {
                   // The person starts with no address, so the single entry was made by writing
                   // the form. The assertion leaves the lambda on failure and so keeps the
                   // indexing below from reading past the end.
                   ASSERT_EQ(p.addresses.size(), 1u);
                   EXPECT_EQ(p.addresses[0]->city, "Berlin");
                   EXPECT_EQ(p.addresses[0]->country, "Germany");
                 }},
        FormCase{"person_type_as_typed", [](auto& e) { setBox(e, &O::personType, "Partner x"); },
                 [](const Customer& p) { EXPECT_EQ(p.contactType, "Partner x"); }},
        FormCase{"lead_source_by_name_in_any_case",
                 [](auto& e) { setBox(e, &O::leadSource, "rEFERRAL"); },
                 [](const Customer& p) {
                   // The typed "rEFERRAL" has to be turned into the id of the row named
                   // "Referral", which is 1. Text that matches no row clears the id instead, as
                   // the next case shows with "Fax".
                   ASSERT_TRUE(p.leadSourceId);
                   EXPECT_EQ(p.leadSourceId->integerValue(), 1);
                 }},
        FormCase{"unknown_lead_source_is_none", [](auto& e) { setBox(e, &O::leadSource, "Fax"); },
                 [](const Customer& p) { EXPECT_FALSE(p.leadSourceId); }},
        FormCase{"email_never_written_back", [](auto& e) { set(e, &O::email, "other@x.org"); },
                 [](const Customer& p) { EXPECT_EQ(p.email, "sam@example.com"); }}),
    [](const auto& row) { return std::string(row.param.label); });

// --- Combo boxes

struct ComboCase {
  const char* label;
  // Selects the box: 1 is the person type, 2 the lead source, 3 the country.
  long tag;
  const char* typed;
  // The full text expected after typing. It equals the typed text when nothing in the list begins
  // with it, as with "zz".
  const char* shown;
};
void PrintTo(const ComboCase& c, std::ostream* os) {
  *os << c.label;
}

class ComboCompletion : public AddPerson, public ::testing::WithParamInterface<ComboCase> {};

TEST_P(ComboCompletion, CompletesTheFirstItemInAnyCase) {
  const auto& c = GetParam();
  show(person);
  std::shared_ptr<ui::ComboBox> box;
  // Finds the box by its tag instead of its outlet, so the test also fails if a box in the
  // interface loses the tag its list depends on.
  for (const auto& candidate :
       {edit()->outlets().personType.lock(), edit()->outlets().leadSource.lock(),
        edit()->outlets().country.lock()})
    if (candidate->tag() == c.tag) box = candidate;
  ASSERT_TRUE(box);
  // Types as a user would, because completion belongs to typing. For "GER" the box must end up
  // with "Germany", in the list's spelling and not the typed one.
  ASSERT_TRUE(ui::typeText(*box, c.typed));
  EXPECT_EQ(box->stringValue(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Typing, ComboCompletion,
                         ::testing::Values(ComboCase{"country_lower", 3, "ger", "Germany"},
                                           ComboCase{"country_upper", 3, "GER", "Germany"},
                                           ComboCase{"country_first_in_name_order", 3, "gu",
                                                     "Guatemala"},
                                           ComboCase{"country_unknown_stays", 3, "zz", "zz"},
                                           ComboCase{"lead_source", 2, "w", "Web"},
                                           ComboCase{"person_type", 1, "cu", "Customer"}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(AddPerson, ComboListsComeFromTheCacheAndTheCountryFile) {
  show(person);
  const auto leads = edit()->outlets().leadSource.lock();
  EXPECT_EQ(edit()->numberOfItems(leads), 2);
  EXPECT_EQ(edit()->itemAt(leads, 0), "Referral");
  // Two rows exist, so index 2 is just past the end and must give no value instead of reading
  // outside the list.
  EXPECT_EQ(edit()->itemAt(leads, 2), std::nullopt);
  EXPECT_EQ(edit()->indexOfItem(leads, "web"), 1);
  // Looking up an item needs the whole name, in any case: "web" is found at 1 but "we" is not
  // found. Matching by beginning is left to completion.
  EXPECT_EQ(edit()->indexOfItem(leads, "we"), -1);
  const auto types = edit()->outlets().personType.lock();
  EXPECT_EQ(edit()->itemAt(types, 0), "Customer");
  const auto& countries = EditPersonController::countryNames();
  // A floor instead of an exact number, so the country file may change a little, while a file that
  // was not found or was cut short still fails.
  ASSERT_GT(countries.size(), 100u);
  // Name order is what makes completion predictable: the first match for "gu" is also the first in
  // the alphabet.
  EXPECT_TRUE(std::is_sorted(countries.begin(), countries.end()));
  EXPECT_EQ(edit()->numberOfItems(ui::ComboBox::make()), 0) << "an untagged box has no list";
}

// One notification and the list whose change it must announce. Both optional members use null for
// "none", so the test checks them before making strings of them.
struct SettingsCase {
  const char* label;
  const char* name;
  const char* loadType;   // nullptr: no MRPLoadNotificationType
  const char* announced;  // nullptr: nothing
};
void PrintTo(const SettingsCase& c, std::ostream* os) {
  *os << c.label;
}

class ListChanges : public AddPerson, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(ListChanges, AreAnnouncedForTheListThatChanged) {
  const auto& c = GetParam();
  show(person);
  std::vector<std::string> announced;
  // Keeps both observations until the test ends, so they are in place when the notification is
  // posted.
  std::vector<objc::Observation> observations;
  for (const char* key : {"leadSources", "personTypes"}) {
    observations.push_back(
        objc::observeValueForKey(*edit(), key, [&announced, key](const objc::ChangeNotice& notice) {
          // Counts just the notice that comes after a change, so one change gives one entry
          // whatever other phases are reported.
          if (notice.phase == objc::ChangePhase::didChange) announced.push_back(key);
        }));
  }
  ns::Dictionary info;
  if (c.loadType)
    info.emplace(std::string(qv::crm::kMRPLoadNotificationType), std::string(c.loadType));
  ns::NotificationCenter::defaultCenter().post(c.name, nullptr, info);
  // Compares the whole record, so it also fails when the other list is announced too or the right
  // one is announced twice.
  EXPECT_EQ(announced,
            c.announced ? std::vector<std::string>{c.announced} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ListChanges,
    ::testing::Values(SettingsCase{"lead_sources_loaded",
                                   qv::crm::kMRPLoadSucceededNotification.data(), "LeadSource",
                                   "leadSources"},
                      SettingsCase{"another_load", qv::crm::kMRPLoadSucceededNotification.data(),
                                   "Contact", nullptr},
                      SettingsCase{"app_settings",
                                   qv::crm::kQVLISAppSettingsChangedNotification.data(), nullptr,
                                   "personTypes"}),
    [](const auto& row) { return std::string(row.param.label); });

// --- Add

class AddPersonCrm : public AddPerson {
 protected:
  // Makes the person the sidebar's current customer before a window is shown. The success tests
  // below then expect that person to be loaded again after the add.
  void SetUp() override {
    AddPerson::SetUp();
    sidebar->setCustomer(person);
  }
};

TEST_F(AddPersonCrm, SuccessClosesOptsInSendsTheTagsReloadsAndTellsTheCallerLater) {
  person->tags = {tag(5, "VIP")};
  std::vector<std::string> calls;
  show(person, &calls);
  click(&O::addButton);
  // While the add is under way the busy view is visible and Cancel is off, so the user cannot
  // close the window under a pending request.
  EXPECT_FALSE(edit()->outlets().busyView.lock()->isHidden());
  EXPECT_FALSE(edit()->outlets().cancelButton.lock()->isEnabled());
  // Exactly one call so far: the opt-in and the tags have to wait, since the tag request needs the
  // contact number that comes with the answer.
  ASSERT_EQ(windowCrm().calls.size(), 1u);
  EXPECT_EQ(windowCrm().calls[0], "add Sam Doe");
  answerAdded(901);
  EXPECT_FALSE(edit()->window()->isVisible());
  // The order matters: opt-in first, then tag 5 for the new contact 901 with nothing to remove,
  // and the reload last, after the other requests have been sent.
  EXPECT_EQ(callsAfterAdd(),
            (std::vector<std::string>{"opt in sam@example.com", "tags +[5 for 901] -[]",
                                      "load sam@example.com"}));
  EXPECT_TRUE(calls.empty()) << "never inside the notification";
  // The block is called on a later turn of the loop, so the record fills only after the loop has
  // run.
  loop.runFor(0.1);
  EXPECT_EQ(calls, std::vector<std::string>{"sam@example.com added"});
  EXPECT_FALSE(edit()->isAdding());
}

TEST_F(AddPersonCrm, AClearOptInBoxSendsAnOptOutAndNoTagsNoTagRequest) {
  show(person);
  click(&O::optInCheckbox);
  // The box starts ticked, so a single click clears it and the answer must lead to an opt-out.
  EXPECT_EQ(edit()->outlets().optInCheckbox.lock()->state(), 0);
  click(&O::addButton);
  answerAdded(902);
  // The person has no tags here, so no tag request stands between the opt-out and the reload.
  EXPECT_EQ(callsAfterAdd(),
            (std::vector<std::string>{"opt out sam@example.com", "load sam@example.com"}));
}

TEST_F(AddPersonCrm, WithoutARequestIdentifierTheErrorSheetShowsAndTheBlockWaits) {
  // Makes the fake CRM hand out no request identifier, so there is nothing an answer could be
  // matched to and the add must end at once.
  windowCrm().refuses = true;
  std::vector<std::string> calls;
  show(person, &calls);
  click(&O::addButton);
  const auto alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->sheetWindow(), edit()->window());
  EXPECT_EQ(alert->messageText(),
            T("CANNOT_ADD_PERSON_NOT_CONNECTION") + "\n\n" + T("TRY_SUBMITTING_AGAIN"));
  EXPECT_TRUE(edit()->outlets().busyView.lock()->isHidden());
  EXPECT_TRUE(edit()->outlets().addButton.lock()->isEnabled());
  EXPECT_TRUE(edit()->outlets().cancelButton.lock()->isEnabled());
  EXPECT_FALSE(edit()->isAdding());
  // Eleven seconds is longer than the ten-second time-out, so this shows that no timer was left
  // running that could still call the block.
  loop.runFor(11);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(edit()->window()->isVisible());
}

TEST_F(AddPersonCrm, TimeOutCancelsShowsTheErrorAndIgnoresALateAnswer) {
  std::vector<std::string> calls;
  show(person, &calls);
  click(&O::addButton);
  // The limit is ten seconds: at 9.9 the add is still waiting, and the next 0.1 reaches it.
  loop.runFor(9.9);
  EXPECT_TRUE(edit()->isAdding());
  EXPECT_FALSE(shownAlert());
  loop.runFor(0.1);
  EXPECT_EQ(callsAfterAdd(), std::vector<std::string>{"cancel A1"});
  const auto alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->messageText(),
            T("CANNOT_ADD_PERSON_TIMED_OUT") + "\n\n" + T("TRY_SUBMITTING_AGAIN"));
  EXPECT_TRUE(edit()->window()->isVisible());
  // The alert appears with the time-out itself, but the block follows on a later turn, so the loop
  // runs once more before the record is checked.
  loop.runFor(0.1);
  EXPECT_EQ(calls, std::vector<std::string>{"sam@example.com not added"});
  // Answers the request that was already cancelled. It must not send an opt-in, call the block a
  // second time or close the window.
  answerAdded(903);
  loop.runFor(0.1);
  EXPECT_EQ(callsAfterAdd(), std::vector<std::string>{"cancel A1"}) << "late answer ignored";
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_TRUE(edit()->window()->isVisible());
}

TEST_F(AddPersonCrm, AFailureIsShownUnchangedAndCancelCallsTheBlockAgain) {
  std::vector<std::string> calls;
  show(person, &calls);
  // An edit the person did not have, to show afterwards that a failure leaves the typed form as it
  // was.
  field(&O::company)->setStringValue("Acme");
  click(&O::addButton);
  // The alert's text must be this localized description as it stands, without the "try again" line
  // that the two built-in messages add.
  const ns::ErrorValue error{
      .domain = "XMLRPC",
      .code = 7,
      .userInfo = {{std::string(ns::kLocalizedDescriptionKey), std::string("Duplicate contact")}}};
  answer(qv::crm::kMRPAddFailureCustomerNotification.data(), ns::ErrorObject::make(error));
  const auto alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->messageText(), "Duplicate contact");
  EXPECT_TRUE(edit()->window()->isVisible());
  EXPECT_EQ(field(&O::company)->stringValue(), "Acme");
  EXPECT_TRUE(callsAfterAdd().empty());
  loop.runFor(0.1);
  EXPECT_EQ(calls, std::vector<std::string>{"sam@example.com not added"});
  // The window keeps its block after a failed add, so the user can try again. Closing it with
  // Cancel therefore reports "not added" a second time, and the caller must expect more than one
  // call.
  click(&O::cancelButton);
  EXPECT_FALSE(edit()->window()->isVisible());
  loop.runFor(0.1);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"sam@example.com not added", "sam@example.com not added"}));
}

// --- Answers reach their own add only

TEST_F(AddPersonCrm, AnotherWindowsAddLeavesThisOneWaiting) {
  std::vector<std::string> calls;
  show(person, &calls);
  click(&O::addButton);
  // Sends both a success and a failure under an identifier that is not this window's "A1". Neither
  // may end the wait.
  answerAdded(777, "A9");
  answer(qv::crm::kMRPAddFailureCustomerNotification.data(),
         ns::ErrorObject::make({.domain = "x", .code = 1}), "A9");
  loop.runFor(0.1);
  EXPECT_TRUE(edit()->isAdding());
  EXPECT_TRUE(callsAfterAdd().empty()) << "no opt-in or tags for the other window's contact";
  EXPECT_FALSE(shownAlert());
  EXPECT_TRUE(calls.empty());
  // The window's own answer still works, so the foreign ones did not use up or reset its pending
  // add.
  answerAdded(901);
  loop.runFor(0.1);
  EXPECT_EQ(calls, std::vector<std::string>{"sam@example.com added"});
}

TEST_F(AddPersonCrm, TwoWindowsAddingAtOnceEachGetTheirOwnAnswers) {
  std::vector<std::string> calls, otherCalls;
  show(person, &calls);
  click(&O::addButton);
  // Builds a second controller through the class registry and its initialiser, because the sidebar
  // hands out a single one.
  auto other = std::dynamic_pointer_cast<EditPersonController>(objc::send<Id>(
      objc::createInstance(objc::getClass(qv::sidebar::kEditPersonControllerClass)),
      "initWithWindowNibName:", std::string(qv::sidebar::kEditPersonWindowInterface)));
  ASSERT_TRUE(other);
  auto ann = Customer::make("Ann Lee <ann@example.com>", cache);
  // Sidebar and customer are set before showing, since the window fills its form from the customer
  // and the sidebar does not do this for a controller made by hand.
  other->setSidebarController(sidebar);
  other->setCustomer(ann);
  objc::send<void(Id, Id)>(other, "showWindow:completionBlock:", Id(), recorder(otherCalls));
  // Pressed directly, because click() acts on the sidebar's own window.
  other->outlets().addButton.lock()->performClick();
  // The fake CRM numbers its adds in order, so the second window's request is "A2" while "A1" is
  // still open.
  EXPECT_EQ(other->addRequest(), "A2");

  // The later add is answered first, so matching by order of arrival instead of by identifier
  // would finish the wrong window.
  answerAdded(902, "A2");
  loop.runFor(0.1);
  EXPECT_EQ(otherCalls, std::vector<std::string>{"ann@example.com added"});
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(edit()->isAdding());
  // Collects just the "opt in" and "opt out" calls of both windows. callsAfterAdd() would also
  // return the second window's add.
  const auto optIns = [] {
    std::vector<std::string> out;
    for (const auto& call : windowCrm().calls)
      if (call.rfind("opt ", 0) == 0) out.push_back(call);
    return out;
  };
  EXPECT_EQ(optIns(), std::vector<std::string>{"opt in ann@example.com"});
  answerAdded(901, "A1");
  loop.runFor(0.1);
  EXPECT_EQ(calls, std::vector<std::string>{"sam@example.com added"});
  EXPECT_EQ(optIns(),
            (std::vector<std::string>{"opt in ann@example.com", "opt in sam@example.com"}));
}

// --- Showing during an add

TEST_F(AddPersonCrm, ShowingDuringAnAddChangesNothingAndTellsTheNewCallerNotAdded) {
  std::vector<std::string> calls, laterCalls;
  show(person, &calls);
  field(&O::company)->setStringValue("Acme");
  click(&O::addButton);
  auto ann = Customer::make("Ann Lee <ann@example.com>", cache);
  // Takes the key status away from the add window, so that finding it key again proves the new
  // showing brought it forward.
  auto elsewhere = ui::Window::make({{0, 0}, {100, 100}});
  elsewhere->makeKeyAndOrderFront();
  // Asks for Ann while Sam's add is open. The form, the customer and Sam's block must stay, or the
  // pending answer would be applied to the wrong person.
  show(ann, &laterCalls);
  EXPECT_TRUE(edit()->window()->isKeyWindow()) << "brought forward";
  EXPECT_EQ(edit()->customer(), Id(person));
  EXPECT_EQ(field(&O::firstName)->stringValue(), "Sam");
  EXPECT_EQ(field(&O::company)->stringValue(), "Acme");
  EXPECT_TRUE(laterCalls.empty()) << "on a later turn";
  loop.runFor(0.1);
  EXPECT_EQ(laterCalls, std::vector<std::string>{"ann@example.com not added"});
  answerAdded(901);
  loop.runFor(0.1);
  EXPECT_EQ(calls, std::vector<std::string>{"sam@example.com added"});
  EXPECT_EQ(callsAfterAdd().front(), "opt in sam@example.com");
  // The refused caller was told once and must not hear of Sam's result as well.
  EXPECT_EQ(laterCalls.size(), 1u);
}

TEST_F(AddPersonCrm, TheRecordingRoadsCallShowsTheMessagesPerson) {
  std::vector<std::string> calls;
  // This entry takes a message instead of a customer, so the sidebar has to find the person
  // through it. The block must still be passed on.
  objc::send<void(Id, Id)>(sidebar, "showAddPersonWindowForMessage:completionBlock:",
                           windowTestMessage(person), recorder(calls));
  ASSERT_TRUE(edit());
  EXPECT_EQ(edit()->customer(), Id(person));
  EXPECT_TRUE(edit()->window()->isVisible());
  // Nothing was sent here, so this also covers Cancel before any add: the window reports "not
  // added" once.
  click(&O::cancelButton);
  loop.runFor(0.1);
  EXPECT_EQ(calls, std::vector<std::string>{"sam@example.com not added"});
}

// --- The tag sheet

// The sheet with the real picker, against the fake client's categories and tag lists.
class AddPersonTagSheet : public AddPersonCrm {
 protected:
  void SetUp() override {
    AddPersonCrm::SetUp();
    std::vector<Id> made;
    for (const auto& [identifier, name] :
         {std::pair<long long, const char*>{1, "Interests"}, {2, "Events"}}) {
      auto category = qv::crm::TagGroup::make(nullptr);
      category->setIdentifier(identifier);
      category->name = std::string(name);
      made.push_back(category);
    }
    // The picker's categories come from the sidebar, so they are set before a sheet is opened.
    sidebar->setTagCategories(ns::ArrayObject::make(std::move(made)));
  }
  // Opens the sheet; the picker is the sheet's content.
  void openSheet() {
    // Remembered before the sheet opens, so tests can show that the picker's Add and Cancel leave
    // the sidebar's pane alone.
    paneBefore = sidebar->currentController();
    objc::send<void(Id)>(edit(), "showTagsController:", Id());
    sheet = ui::attachedSheet(*edit()->window());
    ASSERT_TRUE(sheet) << "the sheet is up";
    picker = ui::as<qv::sidebar::EmbeddedTagsController>(edit()->addTagsController());
    ASSERT_TRUE(picker) << "the sheet holds the real picker";
    // The sheet must hold the picker's own view, and the picker must work on the very person of
    // the window, since the ticks are written to that object.
    ASSERT_EQ(sheet->contentView(), picker->view());
    ASSERT_EQ(picker->object(), Id(person)) << "the picker works on the window's person";
    loop.runFor(0.05);
  }
  // Chooses the category and answers its tag list (not sorted) as the CRM does.
  void pick(const char* category) {
    ASSERT_TRUE(picker->tagCategoryPopup()->choose(category));
    // The fake client numbers its tag lists, so after the choice the count names the newest
    // request: the first list is "G1". The answer must carry that identifier to be taken.
    const std::string identifier = "G" + std::to_string(windowCrm().tagLists);
    ASSERT_EQ(windowCrm().calls.back(), "category 1 -> " + identifier);
    std::vector<Id> rows;
    // Sent as VIP, Newsletter, Alpha, so that the Alpha, Newsletter, VIP order in the table can
    // come only from sorting.
    for (const auto& [id, name] :
         {std::pair<long long, const char*>{32, "VIP"}, {31, "Newsletter"}, {33, "Alpha"}}) {
      auto row = cache->insert("ContactGroup");
      row->setValue("Id", static_cast<std::int64_t>(id));
      row->setValue("GroupName", std::string(name));
      rows.push_back(row);
    }
    ns::NotificationCenter::defaultCenter().post(
        std::string(qv::crm::kMRPLoadSucceededNotification), ns::ArrayObject::make(std::move(rows)),
        {{std::string(qv::crm::kMRPLoadNotificationType), std::string("ContactGroup")},
         {std::string(qv::crm::kMRPRequestIdentifier), identifier}});
    loop.runFor(0.1);
  }
  // Rows count in the shown, sorted order: 0 is Alpha, 1 is Newsletter and 2 is VIP.
  void clickRow(long row) {
    ASSERT_TRUE(picker->tagTableView()->clickRowAction(row));
    loop.runFor(0.05);
  }
  // Reads the table through its data source, as the table view itself would: column 0 holds the
  // tick and column 1 the name, giving lines such as "[x] Newsletter".
  std::vector<std::string> shownTicks() {
    std::vector<std::string> names;
    const auto table = picker->tagTableView();
    const auto& columns = table->tableColumns();
    for (long row = 0; row < table->numberOfRows(); ++row) {
      const auto value = [&](std::size_t column) {
        return ns::valueOf(objc::send<Id>(table->dataSource(),
                                          "tableView:objectValueForTableColumn:row:", Id(table),
                                          Id(columns[column]), row));
      };
      const ns::Value name = value(1);
      const auto* text = name.as<std::string>();
      // Anything but a true value counts as unticked, and a name that is not a string is shown as
      // "?" instead of being dereferenced.
      names.push_back((value(0) == ns::Value(true) ? "[x] " : "[ ] ") + (text ? *text : "?"));
    }
    return names;
  }
  std::vector<long long> personsTags() {
    std::vector<long long> found;
    for (const Id& tag : person->tags)
      found.push_back(qv::sidebar::integerValue(tag, "identifier"));
    return found;
  }
  // Records each announced change of tagNames with the value it then has.
  void watchTagNames() {
    // The observation is held in the fixture because it must last beyond this helper. Tests call
    // this after the first showing, so that showing's own notice is not recorded.
    tagNamesNotice =
        objc::observeValueForKey(*edit(), "tagNames", [this](const objc::ChangeNotice& notice) {
          if (notice.phase != objc::ChangePhase::didChange) return;
          // Reads the summary inside the notice, which proves that the new value is already in
          // place when observers are told.
          const Id names = objc::send<Id>(edit(), "tagNames");
          announcedNames.push_back(names ? textOf(names) : "none");
        });
  }
  void sheetEnded() {
    EXPECT_FALSE(ui::attachedSheet(*edit()->window())) << "the sheet ended";
    EXPECT_FALSE(sheet->isVisible());
  }

  std::shared_ptr<ui::Window> sheet;
  std::shared_ptr<qv::sidebar::EmbeddedTagsController> picker;
  objc::Observation tagNamesNotice;
  Id paneBefore;  // the sidebar's pane when the sheet opened
  std::vector<std::string> announcedNames;
};

TEST_F(AddPersonTagSheet, AddNotesTheTicksOnThePersonEndsWithOneAndTheyAreSentAfterTheAdd) {
  person->tags = {tag(31, "Newsletter")};
  show(person);
  ASSERT_EQ(edit()->tagNames(), "Newsletter");
  watchTagNames();
  openSheet();
  // Opening the sheet asks for the categories alone; a tag list is requested once a category is
  // chosen.
  EXPECT_EQ(windowCrm().calls, std::vector<std::string>{"categories"});
  EXPECT_EQ(picker->tagCategoryPopup()->titleOfSelectedItem(), "Not Selected");
  pick("Interests");
  EXPECT_EQ(shownTicks(), (std::vector<std::string>{"[ ] Alpha", "[x] Newsletter", "[ ] VIP"}));
  clickRow(0);  // Alpha on
  clickRow(1);  // Newsletter off
  ASSERT_TRUE(picker->addButton()->isEnabled());
  ASSERT_TRUE(picker->addButton()->performClick());
  sheetEnded();
  // Started with 31; ticking Alpha adds 33 and unticking Newsletter takes 31 out, so 33 alone is
  // left.
  EXPECT_EQ(personsTags(), std::vector<long long>{33});
  EXPECT_EQ(edit()->tagNames(), "Alpha") << "the sheet ended with 1: the summary follows";
  EXPECT_EQ(announcedNames, std::vector<std::string>{"Alpha"}) << "the shown summary is told";
  EXPECT_TRUE(edit()->window()->isVisible()) << "the window stays for the add";
  EXPECT_EQ(sidebar->currentController(), paneBefore)
      << "the picker's buttons never reach the sidebar";

  click(&EditPersonController::Outlets::addButton);
  answerAdded(901);
  // Tag 31 was dropped before the contact existed, so the request adds 33 and has nothing to
  // remove.
  EXPECT_EQ(callsAfterAdd(),
            (std::vector<std::string>{"opt in sam@example.com", "tags +[33 for 901] -[]",
                                      "load sam@example.com"}))
      << "nothing from the sheet went to the CRM before the add";
}

TEST_F(AddPersonTagSheet, CancelLeavesThePersonsTagsAndEndsWithZero) {
  person->tags = {tag(31, "Newsletter")};
  show(person);
  // The person's tags change behind the form: only an ending with 1 reads the summary again.
  person->tags = {tag(31, "Newsletter"), tag(5, "Web")};
  watchTagNames();
  openSheet();
  pick("Interests");
  clickRow(0);  // Alpha on
  clickRow(1);  // Newsletter off
  ASSERT_TRUE(picker->cancelButton()->performClick());
  sheetEnded();
  // Both ticks changed in the sheet are dropped, so the picker may not write to the person before
  // its Add is pressed.
  EXPECT_EQ(personsTags(), (std::vector<long long>{31, 5}));
  EXPECT_EQ(edit()->tagNames(), "Newsletter") << "the sheet ended with 0";
  EXPECT_TRUE(announcedNames.empty());
  // No add is running, so this showing fills the form afresh and picks up the second tag.
  show(person);
  EXPECT_EQ(announcedNames, std::vector<std::string>{"Newsletter, Web"})
      << "a showing's summary is told";
  EXPECT_TRUE(edit()->window()->isVisible());
  EXPECT_EQ(sidebar->currentController(), paneBefore);
}

TEST_F(AddPersonTagSheet, UntickingATagChosenInAnEarlierOpeningRemovesIt) {
  show(person);
  openSheet();
  pick("Interests");
  clickRow(0);  // Alpha
  clickRow(1);  // Newsletter
  ASSERT_TRUE(picker->addButton()->performClick());
  // The expected order is 31 before 33 although Alpha (33) was ticked first, so the list does not
  // follow the order of the clicks.
  ASSERT_EQ(personsTags(), (std::vector<long long>{31, 33}));
  sheetEnded();

  const auto firstPicker = picker;
  openSheet();
  EXPECT_EQ(picker, firstPicker) << "one picker for the window's life";
  EXPECT_EQ(picker->tagCategoryPopup()->titleOfSelectedItem(), "Not Selected");
  // The list arrives as new row objects, so the earlier choice can be recognised only by its
  // identifiers, not by comparing objects.
  pick("Interests");  // loaded again: new tag records
  EXPECT_EQ(shownTicks(), (std::vector<std::string>{"[x] Alpha", "[x] Newsletter", "[ ] VIP"}));
  clickRow(0);  // Alpha off
  ASSERT_TRUE(picker->addButton()->performClick());
  sheetEnded();
  // Tag 31 stays even though its row was not touched in this opening: Add changes the earlier
  // choice and does not start from an empty one.
  EXPECT_EQ(personsTags(), std::vector<long long>{31});
  EXPECT_EQ(edit()->tagNames(), "Newsletter");
}

TEST_F(AddPerson, TheTagSheetEndsByThePickersNoticeAndKeepsTheSummaryOnAdd) {
  show(person);
  const auto picker = windowTestPicker();
  edit()->setAddTagsController(picker);
  objc::send<void(Id)>(edit(), "showTagsController:", Id());
  const auto sheet = ui::attachedSheet(*edit()->window());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet, edit()->tagsDialog());
  EXPECT_EQ(sheet->contentView(), picker->view());
  // The person is handed over before the view appears, so the picker already knows its object when
  // it gets ready to show.
  EXPECT_EQ(pickerCalls(), (std::vector<std::string>{"object", "viewWillAppear"}));

  person->tags = {tag(5, "VIP")};
  // The closing notice goes through the shared notification centre, so the window must compare the
  // sender. This one comes from another controller, and the sheet has to stay.
  ns::NotificationCenter::defaultCenter().post(qv::sidebar::kEmbeddedTagsClosedNotification,
                                               ui::ViewController::make("Other"),
                                               {{"result", true}});
  EXPECT_EQ(ui::attachedSheet(*edit()->window()), sheet) << "another picker's notice";
  ns::NotificationCenter::defaultCenter().post(qv::sidebar::kEmbeddedTagsClosedNotification, picker,
                                               {{"result", true}});
  EXPECT_FALSE(ui::attachedSheet(*edit()->window()));
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(pickerCalls().back(), "viewWillDisappear");
  // The tag was put on the person while the sheet was open, so "VIP" shows that a true result
  // makes the window read the summary again.
  EXPECT_EQ(edit()->tagNames(), "VIP");

  objc::send<void(Id)>(edit(), "showTagsController:", Id());
  EXPECT_EQ(ui::attachedSheet(*edit()->window()), sheet) << "the same sheet again";
  // The person's tags are emptied before a closing with a false result. The summary must still say
  // "VIP", since nothing is read again in that case.
  person->tags = {};
  ns::NotificationCenter::defaultCenter().post(qv::sidebar::kEmbeddedTagsClosedNotification, picker,
                                               {{"result", false}});
  EXPECT_FALSE(ui::attachedSheet(*edit()->window()));
  EXPECT_EQ(edit()->tagNames(), "VIP") << "Cancel leaves the summary";
}

}  // namespace
}  // namespace qvtest
