// What the CRM client adds to an answer's decode: the rows stored in the cache and the
// notification posted, per answer, measured beside the decode alone of the same bytes.
//
// A found contact also starts four list requests (actions, files, sequences, tags); they are part
// of its answer's cost. Two more lines show them apart: "contact, no Id" is the same row without
// its Id, which the client stores and posts without starting them, and the follow-up requests are
// also measured alone, from the same client, beside the contact's decode. Here the client has no
// server address: each request reaches the connection manager, which fails it on its own thread.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "bench/support/crm_client.h"
#include "bench/support/ratio_reporter.h"
#include "bench/support/xmlrpc_answer.h"
#include "platform/coredata/context.h"
#include "platform/foundation/run_loop.h"
#include "platform/xmlrpc/decoder.h"
#include "platform/xmlrpc/encoder.h"
#include "plugin/crm/crm_client.h"

namespace {

using ns::Value;

using qvbench::answerOf;

Value contactRow() {
  ns::Dictionary row;
  for (const auto& field : qv::crm::mrpCustomerFieldsToGet())
    row[field] = field + " of Jo Bloggs";
  row["Id"] = 101;
  row["LeadSourceId"] = 3;
  row["Email"] = "jo@bloggs.test";
  return row;
}

Value rows(int count, const std::function<ns::Dictionary(int)>& row) {
  ns::Array list;
  for (int i = 0; i < count; ++i)
    list.emplace_back(row(i));
  return list;
}

struct Case {
  const char* name;
  std::string body;
  xmlrpc::Request request;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    std::vector<Case> made;
    made.push_back({"contact (53 fields)", answerOf(ns::Array{contactRow()}),
                    xmlrpc::Request("", "ContactService.findByEmail",
                                    {"key", "jo@bloggs.test", ns::Array{}})});
    // The same contact without its Id: the client stores and posts it but, having no Id to ask
    // by, starts none of the four follow-up requests, so this line is the contact's cost without
    // them (one field fewer stored).
    Value withoutId = contactRow();
    withoutId.as<ns::Dictionary>()->erase("Id");
    made.push_back({"contact, no Id", answerOf(ns::Array{withoutId}),
                    xmlrpc::Request("", "ContactService.findByEmail",
                                    {"key", "jo@bloggs.test", ns::Array{}})});
    made.push_back({"500 actions", answerOf(rows(500, qvbench::actionRow)),
                    xmlrpc::Request("", "DataService.query",
                                    {"key", "ContactAction", 500, 0,
                                     ns::Dictionary{{"ContactId", 101}}, ns::Array{}})});
    made.push_back({"500 tags",
                    answerOf(rows(500,
                                  [](int i) {
                                    return ns::Dictionary{
                                        {"GroupId", 100 + i},
                                        {"ContactGroup", "Tag " + std::to_string(i)},
                                        {"DateCreated", ns::Date{1700000000.0}},
                                        {"ContactId", 101}};
                                  })),
                    xmlrpc::Request("", "DataService.query",
                                    {"key", "ContactGroupAssign", 500, 0,
                                     ns::Dictionary{{"ContactId", 101}}, ns::Array{}})});
    made.push_back(
        {"50 files",
         answerOf(rows(50,
                       [](int i) {
                         return ns::Dictionary{
                             {"Id", 900 + i},      {"FileName", "report-" + std::to_string(i)},
                             {"Extension", "pdf"}, {"FileSize", 123456 + i},
                             {"Public", 0},        {"ContactId", 101}};
                       })),
         xmlrpc::Request(
             "", "DataService.query",
             {"key", "FileBox", 500, 0, ns::Dictionary{{"ContactId", 101}}, ns::Array{}})});
    return made;
  }();
  return all;
}

using qvbench::newCache;
using qvbench::readyClient;

void BM_Decode(benchmark::State& state, const Case* c) {
  for (auto _ : state) {
    auto response = xmlrpc::decodeResponse(c->body);
    benchmark::DoNotOptimize(response);
  }
}

void BM_DecodeStoreAndPost(benchmark::State& state, const Case* c) {
  const auto client = readyClient();
  auto cache = newCache();
  client->setMoc(cache);
  int loads = 0;
  for (auto _ : state) {
    auto response = xmlrpc::decodeResponse(c->body);
    client->connectionFinished("bench", c->request, *response);
    if (++loads % 40 == 0) {  // keep the cache from growing without end
      state.PauseTiming();
      cache = newCache();
      client->setMoc(cache);
      state.ResumeTiming();
    }
  }
  if (!client->canFulfillRequests()) state.SkipWithError("the client was not ready");
}

// The four list requests a found contact starts (actions, files, sequences, tags), alone, from the
// same ready client: in this program the client has no server address, so each is made and then
// fails to start, as it does inside the contact's answer above.
void BM_ContactFollowUps(benchmark::State& state) {
  const auto client = readyClient();
  const ns::Value id = 101;
  for (auto _ : state) {
    benchmark::DoNotOptimize(client->loadActionsForContact(id));
    benchmark::DoNotOptimize(client->loadFileBoxForContact(id));
    benchmark::DoNotOptimize(client->loadSequencesForContact(id));
    benchmark::DoNotOptimize(client->loadTagsForContact(id));
  }
}

}  // namespace

int main(int argc, char** argv) {
  ns::RunLoop::bindMainToCurrentThread();
  for (const auto& c : cases()) {
    benchmark::RegisterBenchmark((std::string("Decode/") + c.name).c_str(), BM_Decode, &c)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("DecodeStoreAndPost/") + c.name).c_str(),
                                 BM_DecodeStoreAndPost, &c)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("FollowUps/contact (53 fields)", BM_ContactFollowUps)
      ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  const std::string before = qvbench::loadAverage();
  qvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const std::string after = qvbench::loadAverage();

  std::printf("\n");
  for (const auto& c : cases()) {
    const auto decode = reporter.micros.find(std::string("Decode/") + c.name);
    const auto handled = reporter.micros.find(std::string("DecodeStoreAndPost/") + c.name);
    if (decode == reporter.micros.end() || handled == reporter.micros.end()) continue;
    std::printf("%-20s decode %9.1f us | stored and posted %9.1f us | added %+.0f%%\n", c.name,
                decode->second, handled->second, 100.0 * (handled->second / decode->second - 1));
  }

  const Case& found = cases().front();
  const auto decode = reporter.micros.find(std::string("Decode/") + found.name);
  const auto followUps = reporter.micros.find(std::string("FollowUps/") + found.name);
  if (decode != reporter.micros.end() && followUps != reporter.micros.end()) {
    std::printf("%-20s its four follow-up requests alone %.1f us = %+.0f%% of its decode\n",
                found.name, followUps->second, 100.0 * followUps->second / decode->second);
  }

  // Every load adds rows: after 100 loads of one contact the cache holds 100 of them.
  const auto client = readyClient();
  const auto cache = newCache();
  client->setMoc(cache);
  const Case& contact = cases().front();
  for (int i = 0; i < 100; ++i) {
    client->connectionFinished("bench", contact.request, *xmlrpc::decodeResponse(contact.body));
  }
  std::printf("after 100 loads of one contact: %zu Contact rows in the cache\n",
              cache->count("Contact"));
  std::printf("load average before %s, after %s\n", before.c_str(), after.c_str());
  return 0;
}
