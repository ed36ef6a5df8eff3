/*
 * Wraps a message and a window in a runtime object that hands them back by text key, like a small
 * read-only dictionary. makeRecordingRequest creates it through the registered class and then
 * fills in both fields.
 */
#include "plugin/core/hooks/recording_request.h"

#include <string>

namespace qv::core {
namespace {

class RecordingRequest final : public objc::Object {
 public:
  explicit RecordingRequest(objc::Class* cls) : Object(cls) {}
  objc::Id message;
  objc::Id window;
};

const objc::ClassRegistrar kRequestClass{
    {.name = "MRPRecordingRequest",
     .factory = objc::instanceFactory<RecordingRequest>(),
     .setup = [](objc::Class& cls) {
       objc::addMethod(
           &cls, objc::sel("objectForKey:"),
           objc::imp([](RecordingRequest& self, objc::SEL, std::string key) -> objc::Id {
             if (key == "message") return self.message;
             // Any other key gives nil, just as a missing window does.
             return key == "window" ? self.window : objc::Id();
           }));
     }}};

}  // namespace

objc::Id makeRecordingRequest(objc::Id message, objc::Id window) {
  auto request = std::dynamic_pointer_cast<RecordingRequest>(
      objc::make(objc::getClass("MRPRecordingRequest")));
  // Nil tells the caller that no request object could be made.
  if (!request) return nullptr;
  request->message = std::move(message);
  request->window = std::move(window);
  return request;
}

}  // namespace qv::core
