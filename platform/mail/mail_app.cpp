/*
 * Provides the process's application object, its link handling and the client's bundle on disk.
 * The class setup attaches the methods that plug-ins call, and the free functions below send to
 * the same object or read what those methods recorded. Clicks are shared under clicksMutex, while
 * the preferences count is a separate atomic.
 */
#include "platform/mail/mail_app.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <utility>

#include "platform/appkit/workspace.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/plist.h"
#include "platform/mail/compose_window.h"
#include "platform/mail/preferences.h"

namespace mail {
namespace {

// The first call makes the object and later calls return that one, whatever class they pass.
// Initialisation of a local static runs once, so concurrent first calls wait for it.
objc::Id applicationInstance(objc::Class& cls, objc::SEL) {
  // Lives as long as the process and is never torn down, like the client's own application object:
  // plug-ins keep process-wide objects attached to it until the very end.
  static const auto* const application = new objc::Id(objc::make(&cls));
  return *application;
}

std::atomic<int> preferencesOpenings{0};

std::mutex clicksMutex;
// Callers hold clicksMutex while they use the returned reference.
std::vector<UrlClick>& clicks() {
  static std::vector<UrlClick> recorded;
  return recorded;
}

// The client's own handling of a clicked link: recorded, and the address opened in the browser.
bool handleClickOnURL(objc::Object&, objc::SEL, std::string url, std::string visibleText,
                      objc::Id window, bool dontSwitch) {
  {
    // The lock covers the recording alone and is released before the address is opened, so code
    // reached from there can call takeUrlClicks without blocking on this mutex. The url is copied
    // into the record because openURL still needs it; the other texts and objects are moved.
    std::lock_guard lock(clicksMutex);
    clicks().push_back({url, std::move(visibleText), std::move(window), dontSwitch});
  }
  return ui::Workspace::shared().openURL(url);
}

void addMailAppMethods(objc::Class& cls) {
  // Added to the metaclass because the class itself, not an instance, receives sharedApplication.
  objc::addMethod(cls.metaclass(), objc::sel("sharedApplication"), objc::imp(&applicationInstance));
  objc::addMethod(&cls, objc::sel("showPreferencesPanel:"),
                  objc::imp([](objc::Object&, objc::SEL, objc::Id) {
                    ++preferencesOpenings;
                    showPreferencesWindow();
                  }));
  objc::addMethod(&cls, objc::sel("handleClickOnURL:visibleText:window:dontSwitch:"),
                  objc::imp(&handleClickOnURL));
  objc::addMethod(
      &cls, objc::sel("preferencesController"),
      objc::imp([](objc::Object&, objc::SEL) -> objc::Id { return preferencesController(); }));
  addComposeWindowMethods(cls);
}

const objc::ClassRegistrar kMailAppRegistrar{
    {.name = kMailAppClassName, .setup = &addMailAppMethods}};

struct ClientVersion {
  int minor;
  const char* shortVersion;
  const char* version;
};

// The client's version on each release it runs on.
constexpr ClientVersion kClientVersions[] = {
    {9, "7.3", "1878.6"}, {10, "8.2", "2104"},      {11, "9.3", "3124"},
    {12, "10.3", "3273"}, {13, "11.5", "3445.9.1"},
};

// Relies on the table being sorted by rising minor: the first row at or above the release wins.
// Minor 12 gives 10.3, minor 8 falls to the first row with 7.3, and minor 14 matches no row and
// gets the last, 11.5.
ClientVersion clientVersionFor(const Release& release) {
  for (const auto& known : kClientVersions) {
    if (known.minor >= release.minor) return known;
  }
  return kClientVersions[std::size(kClientVersions) - 1];
}

}  // namespace

// Reading and emptying happen under one lock, so a click arriving meanwhile lands in this batch or
// the next, not in both and not lost.
std::vector<UrlClick> takeUrlClicks() {
  std::lock_guard lock(clicksMutex);
  return std::exchange(clicks(), {});
}

// Goes through the runtime by selector instead of calling handleClickOnURL directly, so the click
// reaches whatever implementation the class has at that time.
bool clickURL(const std::string& url, const std::string& visibleText, const objc::Id& window) {
  return objc::send<bool(std::string, std::string, objc::Id, bool)>(
      sharedApplication(), "handleClickOnURL:visibleText:window:dontSwitch:", url, visibleText,
      window, false);
}

int preferencesPanelOpenings() {
  return preferencesOpenings.load();
}

objc::Id sharedApplication() {
  return objc::send<objc::Id>(objc::getClass(kMailAppClassName), "sharedApplication");
}

ns::Status installClientBundle(const std::filesystem::path& folder, const Release& release) {
  const auto bundlePath = folder / "Mail.app";
  std::error_code error;
  // A failure here is not examined on the spot: without the folder the stream below cannot open,
  // and its check returns the error.
  std::filesystem::create_directories(bundlePath / "Contents", error);
  const ClientVersion version = clientVersionFor(release);
  ns::Dictionary info;
  info["CFBundleIdentifier"] = "com.apple.mail";
  info["CFBundleName"] = "Mail";
  info["CFBundleExecutable"] = "Mail";
  info["CFBundleShortVersionString"] = version.shortVersion;
  info["CFBundleVersion"] = version.version;
  auto xml = ns::writePlistXml(ns::Value(std::move(info)));
  if (!xml) return ns::Error{xml.error()};
  {
    // The inner scope closes the file, and so flushes it, before Bundle::open looks at the bundle.
    std::ofstream out(bundlePath / "Contents" / "Info.plist", std::ios::binary | std::ios::trunc);
    out << *xml;
    if (!out) return ns::Error{"cannot write the client's information list in " + folder.string()};
  }
  auto bundle = ns::Bundle::open(bundlePath);
  if (!bundle) return ns::Error{bundle.error()};
  // Comes last, so a failure in an earlier step leaves the process's main bundle as it was.
  ns::Bundle::setMain(*bundle);
  return {};
}

}  // namespace mail
