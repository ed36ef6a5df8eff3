// The tag editor: ticking and unticking against the person's tags, what a save sends, the
// category menu and its placeholders, and that an editor takes only the answers to its own
// requests.

#include <gtest/gtest.h>

#include <ostream>

#include "plugin/crm/customer_record.h"
#include "plugin/crm/tag_records.h"
#include "plugin/sidebar/editors/embedded_tags_controller.h"
#include "plugin/sidebar/editors/tags_controller.h"
#include "tests/plugin/sidebar/editor_fixture.h"

namespace qvtest {
namespace {

using objc::Id;
using qv::sidebar::kMRPNotSelectedTag;
using qv::sidebar::TagsController;

// What the fake CRM client was asked: "categories", "category 1 -> G1", "add 42:33",
// "remove 42:31", "save -> T1", "contact tags 42".
struct TagCrm {
  // The log and both counters start anew in each test's SetUp, so the first list asked for is G1
  // and the first save T1.
  std::vector<std::string> calls;
  int lists = 0;
  int saves = 0;
};
TagCrm& tagCrm() {
  static TagCrm crm;
  return crm;
}

void defineTagCrm() {
  // The class is registered for the whole process, so a later test finds it and must not define it
  // again.
  if (objc::getClass("TagsTestCrm") != nullptr) return;
  using objc::SEL;
  objc::defineClass(
      {.name = "TagsTestCrm", .setup = [](objc::Class& cls) {
         objc::addMethod(&cls, objc::sel("loadTagCategories"), objc::imp([](objc::Object&, SEL) {
           tagCrm().calls.push_back("categories");
           return std::string("C1");
         }));
         objc::addMethod(
             &cls, objc::sel("loadTagsForCategoryId:"),
             objc::imp([](objc::Object&, SEL, long long category) {
               // The identifier is both returned and logged, so a test can answer a given request
               // by its name: the second list asked for is G2.
               auto& crm = tagCrm();
               std::string identifier = "G" + std::to_string(++crm.lists);
               crm.calls.push_back("category " + std::to_string(category) + " -> " + identifier);
               return identifier;
             }));
         objc::addMethod(
             &cls, objc::sel("addNewTags:removeOldTags:"),
             objc::imp([](objc::Object&, SEL, Id add, Id remove) {
               auto& crm = tagCrm();
               // Logs the additions first and then the removals, each in the order of its list,
               // and the save after them, so one message gives one "save" line however many tags
               // it carries.
               for (const auto& [list, verb] : {std::pair{add, "add "}, {remove, "remove "}}) {
                 for (const Id& item : ns::objectsOf(list)) {
                   // Items must be managed objects with ContactId and GroupId. Anything else is
                   // logged as a text no test expects, so a wrong type fails the comparison.
                   const auto row = std::dynamic_pointer_cast<cd::ManagedObject>(item);
                   crm.calls.push_back(
                       verb + (row ? std::to_string(row->value("ContactId").integerValue()) + ":" +
                                         std::to_string(row->value("GroupId").integerValue())
                                   : std::string("not a cache object")));
                 }
               }
               std::string identifier = "T" + std::to_string(++crm.saves);
               crm.calls.push_back("save -> " + identifier);
               return identifier;
             }));
         objc::addMethod(
             &cls, objc::sel("loadTagsForContact:"), objc::imp([](objc::Object&, SEL, Id contact) {
               tagCrm().calls.push_back("contact tags " +
                                        std::to_string(ns::valueOf(contact).integerValue()));
               return std::string("L9");
             }));
       }});
}

class TagsEditorTest : public EditorTest {
 protected:
  // The client must be in place before an editor opens, since opening asks it for the categories.
  // The person holds tag 31 and no other, and two categories are known; the tests below build on
  // this.
  void SetUp() override {
    EditorTest::SetUp();
    defineTagCrm();
    tagCrm() = {};
    sidebar->useRemoteController(objc::make(objc::getClass("TagsTestCrm")));
    customer = qv::crm::Customer::make("jo@bloggs.test", cache);
    customer->setIdentifier(42);
    objc::send<void(Id)>(customer, "setTags:", ns::ArrayObject::make({held(31, "Newsletter")}));
    sidebar->setCustomer(customer);
    categories({{1, "Interests"}, {2, "Events"}});
  }

  Id held(long long identifier, const char* name) {
    auto tag = qv::crm::TagAssigned::make(nullptr);
    tag->setIdentifier(identifier);
    tag->name = std::string(name);
    tag->contactId = 42;
    return tag;
  }
  void categories(std::vector<std::pair<long long, const char*>> list) {
    std::vector<Id> made;
    for (const auto& [identifier, name] : list) {
      auto category = qv::crm::TagGroup::make(nullptr);
      category->setIdentifier(identifier);
      category->name = std::string(name);
      made.push_back(category);
    }
    sidebar->setTagCategories(ns::ArrayObject::make(std::move(made)));
  }
  std::shared_ptr<TagsController> editor() {
    return ui::as<TagsController>(sidebar->editorController(qv::sidebar::kTagsControllerClass));
  }
  std::shared_ptr<ui::PopUpButton> popup() { return editor()->tagCategoryPopup(); }
  std::vector<std::string> menuTitles() {
    std::vector<std::string> titles;
    for (const auto& item : popup()->items())
      titles.push_back(item->title() + (popup()->isItemEnabled(item) ? "" : " (off)"));
    return titles;
  }
  void open() {
    send("addNewTag:");
    ASSERT_TRUE(editor());
  }
  // A failed assertion ends only this helper, not the test that called it. The loop then gets 0.1
  // second for work the choice leaves to a later turn.
  void choose(const char* title) {
    ASSERT_TRUE(popup()->choose(title)) << title;
    loop.runFor(0.1);
  }
  // The CRM's answer to a category list request: "ContactGroup" rows, not sorted.
  void tagList(const std::string& identifier,
               std::vector<std::pair<long long, const char*>> rows = {
                   {32, "VIP"}, {31, "Newsletter"}, {33, "Alpha"}}) {
    std::vector<Id> objects;
    for (const auto& [id, name] : rows) {
      auto row = cache->insert("ContactGroup");
      row->setValue("Id", static_cast<std::int64_t>(id));
      row->setValue("GroupName", std::string(name));
      objects.push_back(row);
    }
    // Posted to the shared centre, so more than one editor can hear it; the request identifier is
    // what tells an editor whether the answer is its own.
    ns::NotificationCenter::defaultCenter().post(
        std::string(qv::crm::kMRPLoadSucceededNotification),
        ns::ArrayObject::make(std::move(objects)),
        {{std::string(qv::crm::kMRPLoadNotificationType), std::string("ContactGroup")},
         {std::string(qv::crm::kMRPRequestIdentifier), identifier}});
    loop.runFor(0.1);
  }
  // Does not run the loop, unlike tagList, so a test can look at the state between the notice and
  // the work left for a later turn.
  void saved(const std::string& identifier) {
    ns::NotificationCenter::defaultCenter().post(
        std::string(qv::crm::kMRPAddTagsSucceededNotification), nullptr,
        {{std::string(qv::crm::kMRPRequestIdentifier), identifier}});
  }
  // Add as the user clicks it: only when it is on.
  void clickAdd() {
    // The message is sent without a real click, so the button's state has to be checked here. A
    // row without changes thereby sends nothing.
    if (addEnabled(*editor())) send("addAndWaitforUpdate:");
  }
  void click(long row) {
    editor()->tagTableView()->clickRowAction(row);
    loop.runFor(0.05);
  }
  std::vector<std::string> shownNames() { return shownNamesOf(*editor()); }
  // Asks the data source as the table itself would: column 0 holds the tick and column 1 the name.
  // It takes the editor as an argument so that the picker's tests can use it too.
  static std::vector<std::string> shownNamesOf(TagsController& shown) {
    std::vector<std::string> names;
    const auto table = shown.tagTableView();
    for (long row = 0; row < table->numberOfRows(); ++row) {
      const auto& columns = table->tableColumns();
      const ns::Value tick = ns::valueOf(
          objc::send<Id>(table->dataSource(), "tableView:objectValueForTableColumn:row:", Id(table),
                         Id(columns[0]), row));
      const ns::Value name = ns::valueOf(
          objc::send<Id>(table->dataSource(), "tableView:objectValueForTableColumn:row:", Id(table),
                         Id(columns[1]), row));
      names.push_back((tick == ns::Value(true) ? "[x] " : "[ ] ") + *name.as<std::string>());
    }
    return names;
  }
  static std::vector<long long> identifiers(const TagsController::TagSet& tags) {
    std::vector<long long> found;
    for (const auto& [identifier, tag] : tags)
      found.push_back(identifier);
    return found;
  }
  // The bound on first gives an empty list when the log is shorter than that, instead of an
  // iterator past the end.
  std::vector<std::string> callsSince(std::size_t first) {
    const auto& calls = tagCrm().calls;
    return {calls.begin() + static_cast<long>(std::min(first, calls.size())), calls.end()};
  }

  std::shared_ptr<qv::crm::Customer> customer;
};

// The rows arrive as 32, 31, 33 and are shown by name: Alpha, Newsletter, VIP. Newsletter is
// ticked because the person holds 31. "Not Selected" is disabled and leaves the menu once a
// category is chosen.
TEST_F(TagsEditorTest, OpeningAsksForCategoriesAndShowsThePersonsTicksOnceAListArrives) {
  open();
  EXPECT_EQ(sidebar->currentController(), Id(editor()));
  EXPECT_EQ(editor()->object(), Id(customer));
  EXPECT_EQ(window->firstResponder(), Id(editor()->view()));
  EXPECT_EQ(menuTitles(), (std::vector<std::string>{"Not Selected (off)", "Interests", "Events"}));
  EXPECT_EQ(popup()->titleOfSelectedItem(), "Not Selected");
  EXPECT_EQ(editor()->tagTableView()->tableColumns()[0]->identifier(), "check");
  EXPECT_EQ(editor()->tagTableView()->tableColumns()[1]->identifier(), "text");
  choose("Interests");
  EXPECT_EQ(menuTitles(), (std::vector<std::string>{"Interests", "Events"}));
  tagList("G1");
  EXPECT_EQ(tagCrm().calls, (std::vector<std::string>{"categories", "category 1 -> G1"}));
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"[ ] Alpha", "[x] Newsletter", "[ ] VIP"}));
  EXPECT_FALSE(addEnabled(*editor()));
  EXPECT_EQ(editor()->addButton()->title(), "Set in Infusionsoft");
  // Nothing beyond the last row.
  const auto table = editor()->tagTableView();
  // Three rows are numbered 0 to 2, so row 3 is the first one past the end and must give null.
  EXPECT_EQ(objc::send<Id>(Id(editor()), "tableView:objectValueForTableColumn:row:", Id(table),
                           Id(table->tableColumns()[1]), 3L),
            nullptr);
}

// --- Ticks: the person has Newsletter (row 1) of Alpha, Newsletter, VIP

struct TickCase {
  const char* label;
  std::vector<long> clicks;
  std::vector<long long> add, remove;
  // An empty list also means that Add must be off.
  std::vector<std::string> sent;  // by Add, when it is on
};
void PrintTo(const TickCase& c, std::ostream* out) {
  *out << c.label;
}
class Ticks : public TagsEditorTest, public ::testing::WithParamInterface<TickCase> {};

// All changes travel in one message to the client: a log line for each tag, then a single save.
// The sets hold only differences from the person's tags, so two clicks on the same row cancel out.
TEST_P(Ticks, TheSetsFollowTheClicksAndAddSendsOneCallPerChangedTag) {
  const auto& c = GetParam();
  open();
  choose("Interests");
  tagList("G1");
  for (const long row : c.clicks)
    click(row);
  EXPECT_EQ(identifiers(editor()->addTags()), c.add);
  EXPECT_EQ(identifiers(editor()->removeTags()), c.remove);
  EXPECT_EQ(addEnabled(*editor()), !c.sent.empty());
  const std::size_t before = tagCrm().calls.size();
  clickAdd();
  EXPECT_EQ(callsSince(before), c.sent);
}

// Rows are in name order: 0 is Alpha (33), 1 is Newsletter (31, held) and 2 is VIP (32). Clicks on
// 2, 1, 0 thus add 32, drop 31 and add 33; the additions come out as 32, 33 and are logged before
// the removal.
INSTANTIATE_TEST_SUITE_P(
    Cases, Ticks,
    ::testing::Values(TickCase{"NoClick", {}, {}, {}, {}},
                      TickCase{"TickANewTag", {0}, {33}, {}, {"add 42:33", "save -> T1"}},
                      TickCase{"TickAndUntickANewTag", {0, 0}, {}, {}, {}},
                      TickCase{"UntickAHeldTag", {1}, {}, {31}, {"remove 42:31", "save -> T1"}},
                      TickCase{"UntickAndTickAHeldTagAgain", {1, 1}, {}, {}, {}},
                      TickCase{"TwoNewAndOneHeld",
                               {2, 1, 0},
                               {32, 33},
                               {31},
                               {"add 42:32", "add 42:33", "remove 42:31", "save -> T1"}},
                      TickCase{"AClickPastTheLastRowChangesNothing", {3}, {}, {}, {}}),
    [](const ::testing::TestParamInfo<TickCase>& row) { return std::string(row.param.label); });

TEST_F(TagsEditorTest, ACategoryChangeDiscardsTheTicksAndNoCategoryMeansNoAdd) {
  open();
  choose("Interests");
  tagList("G1");
  click(0);
  ASSERT_TRUE(addEnabled(*editor()));
  // The checks that follow run before any answer to this request: the change of category itself
  // drops the tick on Alpha, so Add cannot send a tag picked under the category just left.
  choose("Events");
  EXPECT_TRUE(editor()->addTags().empty());
  EXPECT_FALSE(addEnabled(*editor()));
  tagList("G2", {{33, "Alpha"}, {31, "Newsletter"}});
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"[ ] Alpha", "[x] Newsletter"}));
  EXPECT_FALSE(addEnabled(*editor()));
  click(0);
  ASSERT_TRUE(addEnabled(*editor()));

  // Leaving and coming back: "Not Selected", no tags and Add off, whatever was chosen before.
  send("goBack:");
  // Opening again asks for the categories anew and starts from nothing, even though a tick was
  // pending when the editor was left.
  send("addNewTag:");
  EXPECT_EQ(popup()->titleOfSelectedItem(), "Not Selected");
  EXPECT_TRUE(editor()->tags().empty());
  EXPECT_TRUE(editor()->addTags().empty());
  EXPECT_FALSE(addEnabled(*editor()));
  EXPECT_FALSE(popup()->choose("Not Selected"));
  EXPECT_EQ(tagCrm().calls.back(), "categories");
}

TEST_F(TagsEditorTest, PlaceholdersUntilTheCategoriesArriveThenTheChosenOneIsKept) {
  // A null list stands for categories not yet received, and brings in a second disabled item to
  // say so.
  sidebar->setTagCategories(nullptr);
  open();
  EXPECT_EQ(menuTitles(),
            (std::vector<std::string>{"Not Selected (off)", "Loading Categories\u2026 (off)"}));
  EXPECT_FALSE(popup()->choose("Loading Categories\u2026"));
  EXPECT_EQ(tagCrm().calls, std::vector<std::string>{"categories"});

  categories({{1, "Interests"}, {2, "Events"}});
  EXPECT_EQ(menuTitles(), (std::vector<std::string>{"Not Selected (off)", "Interests", "Events"}));
  EXPECT_EQ(popup()->titleOfSelectedItem(), "Not Selected");
  choose("Events");
  // The new list has another order and one more category. The choice survives, and its tag is the
  // category's identifier 2, not a position. "Not Selected" does not return, since something is
  // chosen.
  categories({{3, "Answers"}, {2, "Events"}, {1, "Interests"}});
  EXPECT_EQ(menuTitles(), (std::vector<std::string>{"Answers", "Events", "Interests"}));
  EXPECT_EQ(popup()->titleOfSelectedItem(), "Events");
  EXPECT_EQ(popup()->selectedTag(), 2);
}

TEST_F(TagsEditorTest, TwoCategoriesOfOneNameKeepAnItemAndTheirOwnIdentifierEach) {
  // The category with the empty name gets no item, so the count of 3 is "Not Selected" and the two
  // that share a name.
  categories({{1, "Interests"}, {5, "Interests"}, {2, ""}});
  open();
  ASSERT_EQ(popup()->numberOfItems(), 3);
  EXPECT_EQ(popup()->itemAtIndex(1)->tag(), 1);
  EXPECT_EQ(popup()->itemAtIndex(2)->tag(), 5);
  // A title could not tell the two apart, so the index is used. Selecting that way sends no
  // action, hence the direct changeCategory: message.
  popup()->selectItemAtIndex(2);
  objc::send<void(Id)>(Id(editor()), "changeCategory:", Id(popup()));
  EXPECT_EQ(tagCrm().calls.back(), "category 5 -> G1");
}

// T7 does not match the identifier kept from the save, T1, so it has no effect. T1 reloads the
// tags of contact 42 and leaves the editor, but only once the loop runs: right after the notice
// neither has happened.
TEST_F(TagsEditorTest, TheSavesOwnNoticeReloadsThePersonsTagsAndGoesBackOnALaterTurn) {
  open();
  choose("Interests");
  tagList("G1");
  click(0);
  clickAdd();
  // The editor keeps the identifier the client returned, and while it waits for that notice the
  // busy view is up and both Cancel and Add are off.
  ASSERT_EQ(editor()->saveIdentifier(), std::optional<std::string>("T1"));
  EXPECT_FALSE(editor()->busyView()->isHidden());
  EXPECT_EQ(editor()->busyView()->descriptionString(),
            std::optional<std::string>("Please wait while I update the Tags in Infusionsoft."));
  EXPECT_FALSE(editor()->cancelButton()->isEnabled());
  EXPECT_FALSE(addEnabled(*editor()));
  const std::size_t before = tagCrm().calls.size();

  saved("T7");  // another window's save
  loop.runFor(0.1);
  EXPECT_EQ(sidebar->currentController(), Id(editor()));
  EXPECT_TRUE(callsSince(before).empty());

  saved("T1");
  // Not inside the notice...
  EXPECT_EQ(sidebar->currentController(), Id(editor()));
  EXPECT_TRUE(callsSince(before).empty());
  loop.runFor(0.3);
  // ...but on a later turn.
  EXPECT_EQ(callsSince(before), std::vector<std::string>{"contact tags 42"});
  EXPECT_NE(sidebar->currentController(), Id(editor()));
  // A repeated notice of the same save does nothing more.
  saved("T1");
  loop.runFor(0.3);
  EXPECT_EQ(callsSince(before), std::vector<std::string>{"contact tags 42"});
}

// Answers may come late or belong to another editor: choosing Events replaced G1 with G2 as the
// request awaited, and X5 was not given to this editor at all.
TEST_F(TagsEditorTest, OnlyTheListOfItsLatestRequestIsTaken) {
  open();
  choose("Interests");  // G1
  choose("Events");     // G2
  tagList("G1");        // an earlier request, not the latest
  EXPECT_TRUE(editor()->tags().empty());
  tagList("X5");  // another window's editor asked for this one
  EXPECT_TRUE(editor()->tags().empty());
  tagList("G2", {{31, "Newsletter"}});
  EXPECT_EQ(shownNames(), std::vector<std::string>{"[x] Newsletter"});
  // Other tables' lists are not tag lists.
  ns::NotificationCenter::defaultCenter().post(
      std::string(qv::crm::kMRPLoadSucceededNotification), ns::ArrayObject::make({}),
      {{std::string(qv::crm::kMRPLoadNotificationType), std::string("ContactAction")},
       {std::string(qv::crm::kMRPRequestIdentifier), std::string("G2")}});
  loop.runFor(0.1);
  // That empty list carried the right identifier, G2, but another table's type; taking it would
  // have emptied the rows.
  EXPECT_EQ(shownNames(), std::vector<std::string>{"[x] Newsletter"});
}

// --- The picker of the add-person window's sheet

class TagPicker : public TagsEditorTest {
 protected:
  void SetUp() override {
    TagsEditorTest::SetUp();
    // Listens to any sender, so a notice from another editor is recorded too, marked "another's ",
    // and breaks the expected results. The picker is compared when a notice arrives, so it can be
    // assigned afterwards.
    closed = ns::NotificationCenter::defaultCenter().addObserver(
        qv::sidebar::kEmbeddedTagsControllerClosedNotification, nullptr,
        [this](const ns::Notification& notification) {
          // A missing result, or one that is not a boolean, is recorded as "no result" and so
          // cannot pass for a NO.
          const ns::Value* result = ns::find(notification.userInfo, "result");
          results.push_back((notification.object == Id(picker) ? "" : "another's ") +
                            std::string(result && result->as<bool>()
                                            ? (*result->as<bool>() ? "YES" : "NO")
                                            : "no result"));
        });
    picker = ui::as<qv::sidebar::EmbeddedTagsController>(
        objc::send<Id>(objc::createInstance(objc::getClass("QVLEmbeddedTagsController")),
                       "initWithNibName:bundle:sidebarController:", std::string("MRPTagsView"),
                       Id(), sidebar->self()));
    ASSERT_TRUE(picker);
    // Asking for the view loads it, and the "categories" request that the tests below find in the
    // log dates from this set-up, not from appearing.
    ASSERT_TRUE(picker->view());
    newcomer = qv::crm::Customer::make("new.person@example.test", cache);
    // Records are shared by address: no tags from an earlier test.
    objc::send<void(Id)>(Id(newcomer), "setTags:", Id());
    objc::send<void(Id)>(Id(picker), "setObject:", Id(newcomer));
  }
  // No sheet is run here, so the tests send the appearance messages by hand; with disappear they
  // mark off one opening of the picker from the next.
  void appear() {
    objc::send<void>(Id(picker), "viewWillAppear");
    loop.runFor(0.05);
  }
  void disappear() { objc::send<void>(Id(picker), "viewWillDisappear"); }
  void pick(const char* category, const std::string& list) {
    ASSERT_TRUE(picker->tagCategoryPopup()->choose(category));
    // Checks that the latest request ends in the identifier about to be answered: "category 1 ->
    // G1" ends in "G1". A wrong count of requests shows up here and not later as an empty table.
    ASSERT_EQ(tagCrm().calls.back().substr(tagCrm().calls.back().size() - list.size()), list);
    tagList(list);
  }
  void clickRow(long row) {
    picker->tagTableView()->clickRowAction(row);
    loop.runFor(0.05);
  }
  // Reads the tags from the customer record, not from the picker's pending ticks, so it shows what
  // was really handed over.
  std::vector<long long> newcomersTags() {
    std::vector<long long> found;
    for (const Id& tag : ns::objectsOf(objc::send<Id>(Id(newcomer), "tags")))
      found.push_back(qv::sidebar::integerValue(tag, "identifier"));
    return found;
  }

  ns::ObserverToken closed;
  std::vector<std::string> results;
  std::shared_ptr<qv::sidebar::EmbeddedTagsController> picker;
  std::shared_ptr<qv::crm::Customer> newcomer;
};

TEST_F(TagPicker, LoadingTitlesThePickerAndAsksForTheCategories) {
  EXPECT_EQ(picker->titleLabel()->stringValue(), "ADD_TAGS_WITH_CUSTOMER");
  EXPECT_EQ(tagCrm().calls, std::vector<std::string>{"categories"});
  appear();
  EXPECT_TRUE(newcomersTags().empty());
  EXPECT_EQ(picker->addButton()->title(), "ADD_TO_CUSTOMER");
  EXPECT_FALSE(picker->addButton()->isEnabled());
}

TEST_F(TagPicker, AddNotesTheTicksOnThePersonOnlyAndReportsYes) {
  appear();
  pick("Interests", "G1");
  clickRow(0);  // Alpha
  clickRow(2);  // VIP
  EXPECT_EQ(picker->addButton()->title(), "ADD_TO_CUSTOMER");
  ASSERT_TRUE(picker->addButton()->performClick());
  // Alpha is 33 and VIP is 32, clicked in that order, yet the person's tags come out as 32, 33.
  EXPECT_EQ(newcomersTags(), (std::vector<long long>{32, 33}));
  EXPECT_EQ(results, std::vector<std::string>{"YES"});
  // Nothing went to the CRM, and the sidebar stayed where it was.
  EXPECT_EQ(tagCrm().calls, (std::vector<std::string>{"categories", "category 1 -> G1"}));
  EXPECT_EQ(sidebar->currentController(), sidebar->customerController());
}

// The first opening gives the person Alpha (33). In the second, both changes, 33 off and 31 on,
// are only pending, so Cancel drops them and 33 remains. Lists are counted through the whole test,
// hence G2.
TEST_F(TagPicker, CancelLeavesThePersonsTagsAndReportsNo) {
  appear();
  pick("Interests", "G1");
  clickRow(0);
  ASSERT_TRUE(picker->addButton()->performClick());
  disappear();
  appear();
  pick("Interests", "G2");
  clickRow(0);  // Alpha off again
  clickRow(1);  // Newsletter on
  ASSERT_TRUE(picker->cancelButton()->performClick());
  EXPECT_EQ(newcomersTags(), std::vector<long long>{33});
  EXPECT_EQ(results, (std::vector<std::string>{"YES", "NO"}));
  EXPECT_EQ(sidebar->currentController(), sidebar->customerController());
}

TEST_F(TagPicker, UntickingATagChosenInAnEarlierOpeningRemovesItFromThePerson) {
  appear();
  pick("Interests", "G1");
  clickRow(0);  // Alpha
  clickRow(1);  // Newsletter
  ASSERT_TRUE(picker->addButton()->performClick());
  ASSERT_EQ(newcomersTags(), (std::vector<long long>{31, 33}));
  disappear();

  appear();
  EXPECT_EQ(picker->tagCategoryPopup()->titleOfSelectedItem(), "Not Selected");
  pick("Interests", "G2");  // the list is loaded again: new tag records
  EXPECT_EQ(shownNamesOf(*picker),
            (std::vector<std::string>{"[x] Alpha", "[x] Newsletter", "[ ] VIP"}));
  // The record clicked comes from the second list and the person's from the first, so the match
  // cannot rest on the object itself. 33 goes and 31 stays.
  clickRow(0);
  ASSERT_TRUE(picker->addButton()->performClick());
  EXPECT_EQ(newcomersTags(), std::vector<long long>{31});
  EXPECT_EQ(results, (std::vector<std::string>{"YES", "YES"}));
}

}  // namespace
}  // namespace qvtest
