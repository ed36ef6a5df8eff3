/*
 * Turns the text of an XML-RPC answer into a Response in one pass over libxml2's SAX events. run()
 * checks the size and parse() feeds the parser, whose callbacks lead to start(), text() and end().
 * start() checks an element against kRules and opens a frame on a stack, text() collects into the
 * top frame, and end() converts what the frame gathered and hands it to the parent frame or to
 * response_. The first failure fills error_, which stops the parser and leaves later events
 * without effect. A Decoder serves one body, since nothing resets its state.
 */
#include "platform/xmlrpc/decoder.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/xmlrpc/base64.h"
#include "platform/xmlrpc/iso8601.h"

namespace xmlrpc {

namespace {

// libxml2 makes its global state on first use. Made here, while the program loads this code and
// before any worker thread parses, it belongs to no thread and lives as long as the process.
[[maybe_unused]] const bool kLibxmlReady = [] {
  xmlInitParser();
  return true;
}();

// The order matters: isScalar() and makeRules() take everything from kInt on as a scalar, and
// kTagCount counts up to kNil. A new container goes before kInt, a new scalar between kInt and
// kNil.
enum class Tag {
  kMethodResponse,
  kParams,
  kParam,
  kFault,
  kValue,
  kArray,
  kData,
  kStruct,
  kMember,
  kName,
  kInt,
  kI8,
  kBoolean,
  kString,
  kDouble,
  kDateTime,
  kBase64,
  kNil,
};

struct TagName {
  std::string_view name;
  Tag tag;
};

// Read by nameOf() for error messages, while tagNamed() has a list of its own, so a new element
// name goes in both. Two names share kInt, and nameOf() reports the first of them, i4.
constexpr std::array<TagName, 19> kTags{{
    {"methodResponse", Tag::kMethodResponse},
    {"params", Tag::kParams},
    {"param", Tag::kParam},
    {"fault", Tag::kFault},
    {"value", Tag::kValue},
    {"array", Tag::kArray},
    {"data", Tag::kData},
    {"struct", Tag::kStruct},
    {"member", Tag::kMember},
    {"name", Tag::kName},
    {"i4", Tag::kInt},
    {"int", Tag::kInt},
    {"i8", Tag::kI8},
    {"boolean", Tag::kBoolean},
    {"string", Tag::kString},
    {"double", Tag::kDouble},
    {"dateTime.iso8601", Tag::kDateTime},
    {"base64", Tag::kBase64},
    {"nil", Tag::kNil},
}};

// The tag of an element name, by its length first: called for every element.
std::optional<Tag> tagNamed(std::string_view name) {
  // The length leaves at most six names to compare. Names match exactly, case included.
  switch (name.size()) {
    case 2:
      if (name == "i4") return Tag::kInt;
      if (name == "i8") return Tag::kI8;
      break;
    case 3:
      if (name == "int") return Tag::kInt;
      if (name == "nil") return Tag::kNil;
      break;
    case 4:
      if (name == "name") return Tag::kName;
      if (name == "data") return Tag::kData;
      break;
    case 5:
      if (name == "value") return Tag::kValue;
      if (name == "param") return Tag::kParam;
      if (name == "array") return Tag::kArray;
      if (name == "fault") return Tag::kFault;
      break;
    case 6:
      if (name == "member") return Tag::kMember;
      if (name == "string") return Tag::kString;
      if (name == "struct") return Tag::kStruct;
      if (name == "params") return Tag::kParams;
      if (name == "double") return Tag::kDouble;
      if (name == "base64") return Tag::kBase64;
      break;
    case 7:
      if (name == "boolean") return Tag::kBoolean;
      break;
    case 14:
      if (name == "methodResponse") return Tag::kMethodResponse;
      break;
    case 16:
      if (name == "dateTime.iso8601") return Tag::kDateTime;
      break;
    default:
      break;
  }
  return std::nullopt;
}

bool isScalar(Tag tag) {
  return tag >= Tag::kInt;
}

// Tags whose text is content; anywhere else only whitespace may stand between elements.
bool holdsText(Tag tag) {
  return tag == Tag::kValue || tag == Tag::kName || isScalar(tag);
}

bool isBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.substr(0, 1)))
    text.remove_prefix(1);
  while (!text.empty() && isBlank(text.substr(text.size() - 1)))
    text.remove_suffix(1);
  return text;
}

// Which elements may open inside which, as a table (looked up for every element).
enum class Rule : std::uint8_t {
  // Must stay the first, with value zero: makeRules() starts from a zero-filled table, so a pair
  // it does not set is forbidden.
  kNever,
  kMany,
  kOnce,        // while the parent has no value yet; the value is marked when it closes
  kOnceMarked,  // once, marked as it opens
  kOnceName,    // a <member>'s one <name>
};

constexpr std::size_t kTagCount = static_cast<std::size_t>(Tag::kNil) + 1;

// Indexed by parent, then by child. kOnceMarked is for children whose close does not set the
// parent's flag: end() marks nothing for <params>, <fault>, <param> or <data>, so the mark has to
// be made as they open.
constexpr std::array<std::array<Rule, kTagCount>, kTagCount> makeRules() {
  std::array<std::array<Rule, kTagCount>, kTagCount> rules{};
  const auto set = [&](Tag parent, Tag child, Rule rule) {
    rules[static_cast<std::size_t>(parent)][static_cast<std::size_t>(child)] = rule;
  };
  set(Tag::kMethodResponse, Tag::kParams, Rule::kOnceMarked);
  set(Tag::kMethodResponse, Tag::kFault, Rule::kOnceMarked);
  set(Tag::kParams, Tag::kParam, Rule::kOnceMarked);
  set(Tag::kParam, Tag::kValue, Rule::kOnce);
  set(Tag::kFault, Tag::kValue, Rule::kOnce);
  for (std::size_t child = static_cast<std::size_t>(Tag::kInt); child < kTagCount; ++child)
    set(Tag::kValue, static_cast<Tag>(child), Rule::kOnce);  // one scalar, array or struct
  set(Tag::kValue, Tag::kArray, Rule::kOnce);
  set(Tag::kValue, Tag::kStruct, Rule::kOnce);
  set(Tag::kArray, Tag::kData, Rule::kOnceMarked);
  set(Tag::kData, Tag::kValue, Rule::kMany);
  set(Tag::kStruct, Tag::kMember, Rule::kMany);
  set(Tag::kMember, Tag::kName, Rule::kOnceName);
  set(Tag::kMember, Tag::kValue, Rule::kOnce);
  return rules;  // scalars and <name> hold text only
}

constexpr auto kRules = makeRules();

// One open element. `value` holds what the element has built so far: the typed value of a
// <value>, the list of a <data>, the members of a <struct>, the value of a <member>, <param> or
// <fault>. Frames are kept when their element closes, so the next element at that depth reuses
// the buffer of `text`.
struct Frame {
  Tag tag = Tag::kMethodResponse;
  // Separate from `value` because a typed <nil/> leaves that null. In a <methodResponse>, <params>
  // or <array> it tells that the child has opened, not that `value` is filled.
  bool hasValue = false;
  bool hasName = false;
  ns::Value value;
  std::string text;
  std::string name;  // a <member>'s name
};

class Decoder {
 public:
  explicit Decoder(const DecodeLimits& limits) : limits_(limits) {
    frames_.reserve(16);  // as deep as answers usually go
  }

  ns::Result<Response> run(std::string body) {
    if (body.size() > limits_.maxBytes)
      return ns::Error{"the answer is " + std::to_string(body.size()) + " bytes, more than the " +
                       std::to_string(limits_.maxBytes) + " allowed"};
    if (!parse(body)) return ns::Error{"malformed answer: " + error_};
    if (!done_) return ns::Error{"malformed answer: it ends before </methodResponse>"};
    response_.body = std::move(body);
    return std::move(response_);
  }

 private:
  using ParserPtr = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;

  bool parse(const std::string& body) {
    xmlSAXHandler handler{};
    // This mark makes libxml2 use the namespace-aware element callbacks and serror; without it
    // they would be passed over.
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = &Decoder::onStart;
    handler.endElementNs = &Decoder::onEnd;
    handler.characters = &Decoder::onText;
    handler.cdataBlock = &Decoder::onText;
    handler.internalSubset = &Decoder::onDoctype;
    handler.externalSubset = &Decoder::onDoctype;
    handler.entityDecl = &Decoder::onEntityDecl;
    handler.getEntity = &Decoder::onGetEntity;
    handler.reference = &Decoder::onReference;
    handler.serror = &Decoder::onError;

    ParserPtr parser(xmlCreatePushParserCtxt(&handler, this, nullptr, 0, nullptr),
                     &xmlFreeParserCtxt);
    if (!parser) return fail("the XML parser could not be made");
    parser_ = parser.get();
    xmlCtxtUseOptions(parser_, XML_PARSE_NONET | XML_PARSE_NOCDATA);

    // Fed in pieces, so the parser never holds a second copy of a large body.
    constexpr std::size_t kPiece = 64 * 1024;
    // Ends at the first failure, as fail() has stopped the parser by then. A body of 150000 bytes
    // goes in as pieces of 65536, 65536 and 18928.
    for (std::size_t at = 0; at < body.size() && error_.empty(); at += kPiece) {
      const std::size_t length = std::min(kPiece, body.size() - at);
      xmlParseChunk(parser_, body.data() + at, static_cast<int>(length), 0);
    }
    // The empty last piece tells libxml2 that the document is over, which is when a missing end
    // tag comes to light. An empty body skips the loop and is refused through this call.
    if (error_.empty()) xmlParseChunk(parser_, nullptr, 0, 1);
    if (error_.empty() && !parser_->wellFormed) fail("the XML is not well formed");
    parser_ = nullptr;
    return error_.empty();
  }

  // Keeps the first message, since later ones tend to follow from it. error_ is also the flag that
  // start(), text(), end() and parse() test, so a message must not be empty. The result is false
  // so that callers can return it directly.
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    if (parser_) xmlStopParser(parser_);
    return false;
  }

  static Decoder& self(void* context) { return *static_cast<Decoder*>(context); }

  // Prefix, namespace and attributes are dropped here, so <ex:nil/> reads like <nil/>.
  static void onStart(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*, int,
                      const xmlChar**, int, int, const xmlChar**) {
    self(context).start(localName);
  }
  static void onEnd(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    self(context).end();
  }
  static void onText(void* context, const xmlChar* text, int length) {
    self(context).text({reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)});
  }
  static void onDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    self(context).fail("a DOCTYPE is not allowed in an answer");
  }
  static void onEntityDecl(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*,
                           xmlChar*) {
    self(context).fail("entity declarations are not allowed in an answer");
  }
  // Reached for names that are not predefined; libxml2 resolves &amp; and its like by itself.
  // fail() runs before the return so that its message is the one kept, not libxml2's own about an
  // undefined entity.
  static xmlEntityPtr onGetEntity(void* context, const xmlChar* name) {
    self(context).fail("the entity &" + std::string(reinterpret_cast<const char*>(name)) +
                       "; is not allowed in an answer");
    return nullptr;
  }
  static void onReference(void* context, const xmlChar* name) { onGetEntity(context, name); }
  static void onError(void* context, xmlError* error) {
    // Warnings and namespace errors do not end the parse. An undeclared prefix is one of the
    // latter and does no harm, since onStart() drops prefixes.
    if (!error || error->level < XML_ERR_ERROR || error->domain == XML_FROM_NAMESPACE) return;
    std::string message = error->message ? error->message : "unknown XML error";
    while (!message.empty() && message.back() == '\n')
      message.pop_back();
    self(context).fail(message + " (line " + std::to_string(error->line) + ")");
  }

  // Element names arrive interned in the parser's dictionary, where one name is one pointer for
  // the whole parse: the tag of each such pointer is kept after its first look-up, in a small
  // open-addressed table (an answer has at most as many names as there are tags).
  std::optional<Tag> tagOf(const xmlChar* localName) {
    const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(localName));
    // The top six bits of the product give a slot from 0 to 63, to match the 64 slots of
    // tagCache_. Another table size needs another shift.
    std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 58);
    for (std::size_t probes = 0; probes < tagCache_.size(); ++probes) {
      auto& slot = tagCache_[at];
      if (slot.name == localName) return slot.tag;
      if (!slot.name) {
        const auto tag = tagNamed(reinterpret_cast<const char*>(localName));
        // A pointer is kept only when the dictionary owns it: any other buffer could be freed and
        // its address come back with a different name.
        if (tag && parser_->dict && xmlDictOwns(parser_->dict, localName) == 1)
          slot = {localName, *tag};
        return tag;
      }
      at = (at + 1) % tagCache_.size();
    }
    return tagNamed(reinterpret_cast<const char*>(localName));
  }

  void start(const xmlChar* localName) {
    if (!error_.empty()) return;
    const auto tag = tagOf(localName);
    // The order of the tests counts. `*tag` is read after the check that it is set, and
    // allowedHere() comes last because it may mark the parent, so it runs once for an element.
    if (!tag || (open_ == 0 && tag != Tag::kMethodResponse) || !allowedHere(*tag)) {
      refuse(localName, tag);
      return;
    }
    // One <value> more than maxDepth may be open, for the plain value inside the innermost
    // container. With maxDepth 64 the 65th nested <value> still opens and the 66th fails. end()
    // counts back down.
    if (tag == Tag::kValue && ++depth_ > limits_.maxDepth + 1) {
      tooDeep();
      return;
    }
    if (open_ == frames_.size()) frames_.emplace_back();
    Frame& frame = frames_[open_++];
    frame.tag = *tag;
    frame.hasValue = false;
    frame.hasName = false;
    frame.text.clear();
    // A reused frame may hold a moved-from value, so it is set afresh. <data> and <struct> need
    // their container ready now, because end() adds their children through as<>() without testing
    // for null.
    if (tag == Tag::kData)
      frame.value = ns::Array{};
    else if (tag == Tag::kStruct)
      frame.value = ns::Dictionary{};
    else if (!frame.value.isNull())
      frame.value = ns::Value();
  }

  // Says why an element may not open where it does (kept out of start(), which runs for every
  // element).
  [[gnu::noinline]] void refuse(const xmlChar* localName, std::optional<Tag> tag) {
    const std::string name(reinterpret_cast<const char*>(localName));
    // Tested first so that a wrong root such as <html>, whose tag is unknown, gets the message
    // about the root.
    if (open_ == 0 && tag != Tag::kMethodResponse)
      fail("the root element is <" + name + ">, not <methodResponse>");
    else if (!tag)
      fail("unexpected element <" + name + ">");
    else
      fail("<" + name + "> is not allowed " +
           (open_ == 0 ? std::string("as the root element")
                       : "inside <" + std::string(nameOf(frames_[open_ - 1].tag)) + ">"));
  }

  [[gnu::noinline]] void tooDeep() {
    fail("values are nested more than " + std::to_string(limits_.maxDepth) + " deep");
  }

  // For kOnceMarked this also records the child in the parent, so asking twice about the same
  // element would give false the second time.
  bool allowedHere(Tag tag) {
    if (open_ == 0) return tag == Tag::kMethodResponse && !done_;
    Frame& parent = frames_[open_ - 1];
    const Rule rule = kRules[static_cast<std::size_t>(parent.tag)][static_cast<std::size_t>(tag)];
    if (rule == Rule::kMany) return true;
    if (rule == Rule::kNever) return false;
    bool& seen = rule == Rule::kOnceName ? parent.hasName : parent.hasValue;
    if (seen) return false;
    if (rule == Rule::kOnceMarked) seen = true;
    return true;
  }

  static std::string_view nameOf(Tag tag) {
    for (const auto& entry : kTags)
      if (entry.tag == tag) return entry.name;
    return "?";
  }

  // libxml2 may split one run of text over several calls, so the parts are appended. Blank text in
  // a <value> is kept as well, because a typed child may or may not follow; end() settles that.
  void text(std::string_view text) {
    if (!error_.empty() || open_ == 0) return;
    Frame& frame = frames_[open_ - 1];
    if (holdsText(frame.tag)) {
      frame.text.append(text);
    } else if (!isBlank(text)) {
      fail("text is not allowed inside <" + std::string(nameOf(frame.tag)) + ">");
    }
  }

  void end() {
    if (!error_.empty() || open_ == 0) return;
    Frame& frame = frames_[--open_];
    Frame* parent = open_ == 0 ? nullptr : &frames_[open_ - 1];
    // The rules let scalars open inside <value> alone, so `parent` is not null here.
    if (isScalar(frame.tag)) {
      if (scalar(frame.tag, frame.text, parent->value)) parent->hasValue = true;
      return;
    }
    switch (frame.tag) {
      case Tag::kValue: {
        --depth_;
        // Without a typed child the text itself is the value, blanks included, and <value></value>
        // gives an empty string. With a typed child, blank text around it is dropped.
        if (!frame.hasValue) {
          frame.value = std::move(frame.text);
        } else if (!isBlank(frame.text)) {
          fail("a <value> holds both text and a typed value");
          return;
        }
        if (parent->tag == Tag::kData) {
          parent->value.as<ns::Array>()->push_back(std::move(frame.value));
        } else {
          parent->value = std::move(frame.value);
          parent->hasValue = true;
        }
        return;
      }
      case Tag::kData:
        parent->value = std::move(frame.value);
        return;
      case Tag::kArray:
      case Tag::kStruct:
        // A <struct> without members passes and gives an empty dictionary, while an empty list
        // still needs its <data>.
        if (frame.tag == Tag::kArray && !frame.hasValue) {
          fail("an <array> without <data>");
          return;
        }
        parent->value = std::move(frame.value);
        parent->hasValue = true;
        return;
      case Tag::kName:
        parent->name = std::move(frame.text);
        parent->hasName = true;
        return;
      case Tag::kMember:
        if (!frame.hasName || !frame.hasValue) {
          fail("a struct <member> needs a <name> and a <value>");
          return;
        }
        {
          auto& members = *parent->value.as<ns::Dictionary>();
          // A later member of the same name wins.
          auto [member, added] = members.try_emplace(std::move(frame.name), std::move(frame.value));
          // try_emplace() leaves its arguments alone when the key exists, so frame.value still
          // holds the later value here.
          if (!added) member->second = std::move(frame.value);
        }
        return;
      case Tag::kParam:
        if (!frame.hasValue) {
          fail("a <param> without a <value>");
          return;
        }
        response_.object = std::move(frame.value);
        return;
      case Tag::kFault:
        if (!frame.hasValue) {
          fail("a <fault> without a <value>");
          return;
        }
        takeFault(std::move(frame.value));
        return;
      case Tag::kMethodResponse:
        if (!frame.hasValue) {
          fail("a <methodResponse> without <params> or <fault>");
          return;
        }
        done_ = true;
        return;
      // <params> ends here with nothing to do. It may be empty, and response_.object then stays as
      // it was made.
      default:
        return;
    }
  }

  // Reads a scalar element's text into `out`; false after an error.
  bool scalar(Tag tag, std::string& text, ns::Value& out) {
    switch (tag) {
      case Tag::kInt:
      case Tag::kI8: {
        auto digits = trimmed(text);
        // from_chars() accepts a minus sign but no plus sign, so "+5" loses its plus first.
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        std::int64_t value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // Refuses text without digits, a number outside 64 bits such as 9223372036854775808, and
        // leftover characters, as in "12abc", where `end` stops at the a.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
          return bad("integer", text);
        out = ns::Value(value);
        return true;
      }
      case Tag::kBoolean: {
        const auto digit = trimmed(text);
        if (digit != "0" && digit != "1") return bad("boolean", text);
        out = ns::Value(digit == "1");
        return true;
      }
      case Tag::kDouble: {
        const auto number = trimmed(text);
        double value = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), value);
        // from_chars() also reads inf and nan, which isfinite() turns away; 1e400 fails as out of
        // range.
        if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
            !std::isfinite(value))
          return bad("double", text);
        out = ns::Value(value);
        return true;
      }
      case Tag::kString:
        out = ns::Value(std::move(text));
        return true;
      case Tag::kDateTime: {
        const auto date = parseIso8601(text);
        if (!date) return bad("dateTime.iso8601", text);
        out = ns::Value(*date);
        return true;
      }
      case Tag::kBase64: {
        auto data = decodeBase64(text);
        if (!data) return bad("base64", text, data.error());
        out = ns::Value(std::move(*data));
        return true;
      }
      case Tag::kNil:
        if (!isBlank(text)) return bad("nil", text);
        out = ns::Value();
        return true;
      default:
        return false;
    }
  }

  bool bad(std::string_view kind, std::string_view text, std::string_view why = {}) {
    return fail("\"" + std::string(text.substr(0, 40)) + "\" is not a valid " + std::string(kind) +
                (why.empty() ? std::string() : ": " + std::string(why)));
  }

  // The code may come as <int>, <i4> or <i8>, since all three give a std::int64_t; one sent as a
  // string is refused.
  void takeFault(ns::Value fault) {
    const auto* members = fault.as<ns::Dictionary>();
    const ns::Value* code = members ? ns::find(*members, "faultCode") : nullptr;
    const ns::Value* text = members ? ns::find(*members, "faultString") : nullptr;
    if (!code || !code->as<std::int64_t>() || !text || !text->as<std::string>()) {
      fail("a <fault> needs a struct with an integer faultCode and a string faultString");
      return;
    }
    response_.isFault = true;
    response_.faultCode = *code->as<std::int64_t>();
    response_.faultString = *text->as<std::string>();
    // Moved last, because `code` and `text` point into `fault`.
    response_.object = std::move(fault);
  }

  const DecodeLimits& limits_;
  xmlParserCtxt* parser_ = nullptr;  // only while parse() runs
  struct CachedTag {
    const xmlChar* name = nullptr;
    Tag tag = Tag::kMethodResponse;
  };
  std::array<CachedTag, 64> tagCache_{};
  std::vector<Frame> frames_;  // the first `open_` are the open elements, outermost first
  std::size_t open_ = 0;
  Response response_;
  std::string error_;
  int depth_ = 0;
  bool done_ = false;
};

}  // namespace

ns::Result<Response> decodeResponse(std::string body, const DecodeLimits& limits) {
  return Decoder(limits).run(std::move(body));
}

}  // namespace xmlrpc
