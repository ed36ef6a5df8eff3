// The sidebar's main road, without a network, each beside an anchor measured in the same run:
//   (a) a selection in the message list until the contact look-up is handed to the transport,
//       beside the same selection in a viewer that has no sidebar;
//   (b) the contact answer's bytes until the person pane is on display, then the bytes of the
//       contact's 500 actions until its tasks and notes are filled, beside the decode alone of
//       the same bytes.
// The CRM client has no server address here: every request reaches the connection manager, which
// fails it on its own thread; the failures are taken off the main queue between iterations.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "bench/support/crm_client.h"
#include "bench/support/ratio_reporter.h"
#include "bench/support/xmlrpc_answer.h"
#include "platform/coredata/context.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/notification_object.h"
#include "platform/foundation/run_loop.h"
#include "platform/mail/message_folder.h"
#include "platform/mail/message_viewer.h"
#include "platform/xmlrpc/decoder.h"
#include "plugin/crm/crm_client.h"
#include "plugin/sidebar/sidebar_controller.h"

namespace {

using objc::Id;
using qvbench::answerOf;

constexpr const char* kAddress = "jo@bloggs.test";

// --- What both halves share ---------------------------------------------------------------------

using qvbench::newCache;
using qvbench::readyClient;

// The viewer the sidebar belongs to: its one selected message is that of a real viewer's list.
std::weak_ptr<mail::MessageViewer>& listViewer() {
  static std::weak_ptr<mail::MessageViewer> viewer;
  return viewer;
}
const objc::ClassRegistrar kBenchViewer{
    {.name = "BenchRoadViewer", .superclass = "NSResponder", .setup = [](objc::Class& cls) {
       objc::addMethod(&cls, objc::sel("quorvellaSelectedMessage"),
                       objc::imp([](objc::Object&, objc::SEL) -> Id {
                         const auto viewer = listViewer().lock();
                         const auto selected = viewer
                                                   ? viewer->tableManager()->selectedMessages()
                                                   : std::vector<std::shared_ptr<mail::Message>>{};
                         return selected.size() == 1 ? Id(selected.front()) : Id();
                       }));
       objc::addMethod(&cls, objc::sel("contentViewHeightDifferenceForQuorvella"),
                       objc::imp([](objc::Object&, objc::SEL) { return 22.0; }));
     }}};

std::shared_ptr<qv::sidebar::SidebarController> sidebarWith(const Id& viewer) {
  auto sidebar = qv::sidebar::SidebarController::make();
  sidebar->setMessageViewer(viewer);
  (void)sidebar->view();
  sidebar->useRemoteController(readyClient());
  return sidebar;
}

std::shared_ptr<mail::MessageViewer> openSamples() {
  auto messages = mail::loadMessageFolder(QV_MAIL_SAMPLES);
  return mail::MessageViewer::open(messages.value(), "Inbox", {10, 13, 0});
}

// The rows of the first message's and the sixth's senders alternate: two people, so the 5-second
// rule never holds a selection back.
constexpr long kRows[] = {0, 5};

// --- (a) A selection until the look-up is handed to the transport --------------------------------

void BM_SelectionWithoutSidebar(benchmark::State& state) {
  const auto viewer = openSamples();
  const auto table = viewer->tableManager()->tableView();
  long turn = 0;
  for (auto _ : state) {
    table->clickRow(kRows[turn++ % 2]);
  }
}

void BM_SelectionToRequest(benchmark::State& state) {
  const auto viewer = openSamples();
  listViewer() = viewer;
  const Id owner = objc::make(objc::getClass("BenchRoadViewer"));
  const auto sidebar = sidebarWith(owner);
  const auto table = viewer->tableManager()->tableView();
  sidebar->setConversationTableView(table);
  long turn = 0;
  for (auto _ : state) {
    table->clickRow(kRows[turn++ % 2]);
    state.PauseTiming();
    ns::RunLoop::main().runOnce();  // the transport's failures
    state.ResumeTiming();
  }
  if (!sidebar->customer()) state.SkipWithError("the sidebar took no person");
  sidebar->setConversationTableView(nullptr);
}

// --- (b) The answers until the person pane shows the person and its actions ---------------------

ns::Value contactRow() {
  ns::Dictionary row;
  for (const auto& field : qv::crm::mrpCustomerFieldsToGet())
    row[field] = field + " of Jo Bloggs";
  row["Id"] = 101;
  row["LeadSourceId"] = 3;
  row["Email"] = kAddress;
  return ns::Array{row};
}

ns::Value actionRows() {
  ns::Array list;
  for (int i = 0; i < 500; ++i) {
    list.emplace_back(qvbench::actionRow(i));
  }
  return list;
}

const std::string& contactBytes() {
  static const std::string bytes = answerOf(contactRow());
  return bytes;
}
const std::string& actionBytes() {
  static const std::string bytes = answerOf(actionRows());
  return bytes;
}
const xmlrpc::Request& contactRequest() {
  static const xmlrpc::Request request("", "ContactService.findByEmail",
                                       {"key", kAddress, ns::Array{}});
  return request;
}
const xmlrpc::Request& actionRequest() {
  static const xmlrpc::Request request(
      "", "DataService.query",
      {"key", "ContactAction", 500, 0, ns::Dictionary{{"ContactId", 101}}, ns::Array{}});
  return request;
}

void BM_DecodeAlone(benchmark::State& state) {
  for (auto _ : state) {
    auto contact = xmlrpc::decodeResponse(contactBytes());
    auto actions = xmlrpc::decodeResponse(actionBytes());
    benchmark::DoNotOptimize(contact);
    benchmark::DoNotOptimize(actions);
  }
}

long countOf(const Id& list) {
  return static_cast<long>(ns::objectsOf(list).size());
}

void BM_AnswersToPersonPane(benchmark::State& state) {
  const auto client = readyClient();
  auto cache = newCache();
  client->setMoc(cache);
  const Id owner = objc::make(objc::getClass("BenchRoadViewer"));
  const auto sidebar = sidebarWith(owner);
  auto& loop = ns::RunLoop::main();
  bool shown = true;
  long filled = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (++round % 20 == 0) {  // keep the cache from growing without end
      cache = newCache();
      client->setMoc(cache);
    }
    const Id person = objc::send<Id>(objc::createInstance(objc::getClass("MRPCustomer")),
                                     "initWithEmail:andContext:", std::string(kAddress), cache);
    objc::send<void(Id)>(sidebar, "setCustomer:", person);
    sidebar->resetWithController(sidebar->notFoundController());
    sidebar->setCurrentlyLoadingCustomer(ns::ValueObject::make(
        ns::Value(ns::Dictionary{{"loadedAt", 0.0}, {std::string(kAddress), "L1"}})));
    loop.runOnce();
    state.ResumeTiming();

    client->connectionFinished("L1", contactRequest(), *xmlrpc::decodeResponse(contactBytes()));
    loop.runOnce();  // the found notice: the record and the sidebar
    client->connectionFinished("L2", actionRequest(), *xmlrpc::decodeResponse(actionBytes()));
    loop.runOnce();  // the actions' notice: the record's tasks and notes

    state.PauseTiming();
    shown = shown && sidebar->currentController() == sidebar->customerController();
    filled = countOf(objc::send<Id>(person, "tasks")) + countOf(objc::send<Id>(person, "notes"));
    state.ResumeTiming();
  }
  if (!shown) state.SkipWithError("the person pane was not on display after the contact");
  if (filled != 500) state.SkipWithError("the actions did not fill the tasks and notes");
}

}  // namespace

int main(int argc, char** argv) {
  ns::RunLoop::bindMainToCurrentThread();
  benchmark::RegisterBenchmark("SelectionWithoutSidebar", BM_SelectionWithoutSidebar)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("SelectionToRequest", BM_SelectionToRequest)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("DecodeAlone", BM_DecodeAlone)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("AnswersToPersonPane", BM_AnswersToPersonPane)
      ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  const std::string before = qvbench::loadAverage();
  qvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const std::string after = qvbench::loadAverage();

  const auto ratio = [&](const char* measured, const char* anchor, const char* what) {
    const auto m = reporter.micros.find(measured);
    const auto a = reporter.micros.find(anchor);
    if (m == reporter.micros.end() || a == reporter.micros.end()) return;
    std::printf("%-58s %9.1f us / %9.1f us = %.2fx\n", what, m->second, a->second,
                m->second / a->second);
  };
  std::printf("\n");
  ratio("SelectionToRequest", "SelectionWithoutSidebar",
        "(a) selection to the look-up handed over / no sidebar:");
  ratio("AnswersToPersonPane", "DecodeAlone",
        "(b) contact and 500 actions to the pane / decode alone:");
  std::printf("load average before %s, after %s\n", before.c_str(), after.c_str());
  return 0;
}
