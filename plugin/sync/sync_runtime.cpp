// The sync service as the runtime reaches it (the simulated client's commands, hosts that do not
// link the plug-in): runtime class "QVLMessageSyncService".
//   +sharedService        the one object, on the shared recording controller
//   -start                loads a kept token and observes the disconnect; once per process
//   -recordsChanged       the record keeping's hook (SyncService::recordsChanged); starts the
//                         service first when nothing has
//   -syncMessagesWithRemote, -loadUserSyncingServerStatus
//   -isExchanging → BOOL
//   -statusText → text    status, syncing, whether a token is held (never the token), the list
//                         timer

#include <mutex>
#include <sstream>

#include "platform/objc/runtime.h"
#include "plugin/sync/sync_service.h"

namespace qv::sync {
namespace {

using objc::Class;
using objc::Id;
using objc::SEL;

class SyncServiceObject final : public objc::Object {
 public:
  explicit SyncServiceObject(Class* cls) : Object(cls) {}
  std::once_flag started;
};

std::string statusText(const SyncService& service) {
  const auto& controller = *service.controller();
  std::ostringstream out;
  out << "status: " << (controller.syncStatusIsSet() ? "known" : "unknown") << '\n'
      << "syncing: " << (controller.userIsSyncing() ? "yes" : "no") << '\n'
      << "token: " << (controller.syncToken() ? "held" : "none") << '\n';
  if (const auto timer = service.resyncTimer()) {
    out << "list timer: every " << timer->interval() << " s, tolerance " << timer->tolerance()
        << " s\n";
  } else {
    out << "list timer: none\n";
  }
  out << "exchanging: " << (service.exchanging() ? "yes" : "no") << '\n';
  return out.str();
}

void addMethods(Class& cls) {
  objc::addMethod(cls.metaclass(), objc::sel("sharedService"), objc::imp([](Class&, SEL) -> Id {
                    static const Id shared =
                        objc::createInstance(objc::getClass("QVLMessageSyncService"));
                    return shared;
                  }));
  objc::addMethod(&cls, objc::sel("start"), objc::imp([](SyncServiceObject& self, SEL) {
    std::call_once(self.started, [] { SyncService::shared()->start(); });
  }));
  objc::addMethod(&cls, objc::sel("recordsChanged"), objc::imp([](SyncServiceObject&, SEL) {
    SyncService::shared()->recordsChanged();
  }));
  objc::addMethod(&cls, objc::sel("syncMessagesWithRemote"), objc::imp([](SyncServiceObject&, SEL) {
    SyncService::shared()->syncMessagesWithRemote();
  }));
  objc::addMethod(&cls, objc::sel("loadUserSyncingServerStatus"),
                  objc::imp([](SyncServiceObject&, SEL) {
                    SyncService::shared()->loadUserSyncingServerStatus();
                  }));
  objc::addMethod(&cls, objc::sel("isExchanging"), objc::imp([](SyncServiceObject&, SEL) {
    return SyncService::shared()->exchanging();
  }));
  objc::addMethod(&cls, objc::sel("statusText"), objc::imp([](SyncServiceObject&, SEL) {
    return statusText(*SyncService::shared());
  }));
}

const objc::ClassRegistrar kRegistrar{{.name = "QVLMessageSyncService",
                                       .factory = objc::instanceFactory<SyncServiceObject>(),
                                       .setup = &addMethods}};

}  // namespace
}  // namespace qv::sync
