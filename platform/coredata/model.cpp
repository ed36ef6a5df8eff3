/*
 * Builds object models from property lists and fills in their fetch templates. Model::load reads
 * the file and takes either the versioned path, which builds each version and joins them with
 * withVersions, or goes straight to fromValue. fromValue makes the entities first, then has
 * PredicateParser turn each template's text into conditions that hold attribute indexes.
 * fetchRequest later replaces the variables in those conditions with values. The indexes stay
 * meaningful only with the entity they were parsed against, whose attribute order is fixed at
 * construction.
 */
#include "platform/coredata/model.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/coredata/field_key.h"
#include "platform/foundation/plist.h"

namespace cd {
namespace {

// Type names match exactly, case included. No match gives none, which fromValue reports as an
// error, so a new AttributeType cannot be used in a model before it has a row here.
std::optional<AttributeType> typeNamed(std::string_view name) {
  static const std::pair<std::string_view, AttributeType> kTypes[] = {
      {"string", AttributeType::kString}, {"integer", AttributeType::kInteger},
      {"real", AttributeType::kReal},     {"boolean", AttributeType::kBoolean},
      {"date", AttributeType::kDate},     {"data", AttributeType::kData},
      {"any", AttributeType::kAny}};
  for (const auto& [text, type] : kTypes) {
    if (text == name) return type;
  }
  return std::nullopt;
}

// Reads "attr op rhs [AND attr op rhs]..." against an entity.
class PredicateParser {
 public:
  // Keeps a view of the text and a reference to the entity, so both must outlive the parser. The
  // conditions it returns own their strings and do not depend on either.
  PredicateParser(std::string_view text, const Entity& entity) : text_(text), entity_(entity) {}

  // Alternates between a comparison and AND until the text ends after a comparison. `age > 30 AND
  // name ==[c] $NAME` gives two conditions: one with the constant 30, one with the variable
  // "NAME". Blank text gives an empty list, while a trailing AND fails because another attribute
  // name must follow.
  ns::Result<std::vector<Condition>> parse() {
    std::vector<Condition> conditions;
    skipSpace();
    if (atEnd()) return conditions;
    while (true) {
      auto condition = comparison();
      if (!condition) return ns::Error{condition.error()};
      conditions.push_back(std::move(*condition));
      skipSpace();
      if (atEnd()) return conditions;
      if (!keyword("AND")) return fail("expected AND");
    }
  }

 private:
  ns::Result<Condition> comparison() {
    skipSpace();
    const std::string_view name = word();
    if (name.empty()) return failed("expected an attribute name");
    const auto index = entity_.attributeIndex(name);
    if (!index) return failed("no attribute \"" + std::string(name) + "\"");
    Condition condition;
    condition.attribute = *index;
    skipSpace();
    // The longer operator is tried first: "==" is a prefix of "==[c]" and would leave "[c]" to be
    // read as the right side.
    if (take("==[c]")) {
      condition.comparison = Comparison::kEqualsIgnoringCase;
    } else if (take("==")) {
      condition.comparison = Comparison::kEquals;
    } else if (take(">")) {
      condition.comparison = Comparison::kGreater;
    } else if (keyword("IN")) {
      condition.comparison = Comparison::kIn;
    } else {
      return failed("expected ==, ==[c], > or IN");
    }
    skipSpace();
    // A list cannot be written in the predicate text, so IN accepts nothing but a variable.
    if (condition.comparison == Comparison::kIn && !(!atEnd() && text_[pos_] == '$')) {
      return failed("IN takes a $VARIABLE");
    }
    if (take("$")) {
      condition.variable = std::string(word());
      if (condition.variable.empty()) return failed("expected a variable name");
    } else if (take("\"")) {
      // The text ends at the next quote, with no escape, so a constant cannot contain one.
      const auto end = text_.find('"', pos_);
      if (end == std::string_view::npos) return failed("unterminated text");
      condition.constant = std::string(text_.substr(pos_, end - pos_));
      pos_ = end + 1;
    } else {
      const std::string_view digits = word();
      std::int64_t number = 0;
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
      // The whole word has to be consumed: "12ab" stops at "a" and is refused, as is a number
      // beyond 64 bits. word() does not take a sign, so "-5" gives an empty word and fails too.
      if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) {
        return failed("expected $VARIABLE, \"text\" or an integer");
      }
      condition.constant = number;
    }
    return condition;
  }

  std::string_view word() {
    const auto start = pos_;
    while (!atEnd() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) != 0 || text_[pos_] == '_')) {
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }
  // Moves on only when the token matches, so the operators can be tried in turn from one position.
  // It asks for no space after the token: `IN$IDS` reads like `IN $IDS`. pos_ must not pass the
  // end of the text, or substr would throw.
  bool keyword(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  bool take(std::string_view token) { return keyword(token); }
  void skipSpace() {
    while (!atEnd() && std::isspace(static_cast<unsigned char>(text_[pos_])) != 0)
      ++pos_;
  }
  bool atEnd() const { return pos_ >= text_.size(); }
  // The offset is where reading stopped, so an unknown attribute is reported just after its name:
  // offset 4 for "agee > 3".
  ns::Error fail(std::string what) const {
    return ns::Error{what + " at offset " + std::to_string(pos_) + " of \"" + std::string(text_) +
                     "\""};
  }
  ns::Result<Condition> failed(std::string what) const { return fail(std::move(what)); }

  std::string_view text_;
  const Entity& entity_;
  std::size_t pos_ = 0;
};

}  // namespace

Entity::Entity(std::string name, std::vector<Attribute> attributes, std::string className)
    : name_(std::move(name)), attributes_(std::move(attributes)), className_(std::move(className)) {
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    // emplace keeps the first entry, so with "Name" and "name" both spellings reach index 0.
    // fromValue relies on this to find duplicates.
    byKey_.emplace(fieldKey(attributes_[i].name), i);
  }
}

namespace {
// Lowers ASCII letters only, as fieldKey does. The two must agree, since the keys stored in byKey_
// come from fieldKey.
char lowered(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

// Names that FieldEqual calls equal must hash alike, so the first letter goes in lowered and the
// rest as spelled: "FirstName" and "firstName" share a hash, "firstname" is another name.
std::size_t Entity::FieldHash::operator()(std::string_view field) const noexcept {
  if (field.empty()) return 0;
  const std::size_t rest = std::hash<std::string_view>{}(field.substr(1));
  return rest ^ (static_cast<std::size_t>(static_cast<unsigned char>(lowered(field.front()))) *
                 0x9E3779B97F4A7C15ULL);
}

bool Entity::FieldEqual::operator()(std::string_view a, std::string_view b) const noexcept {
  if (a.size() != b.size()) return false;
  // front() on an empty view is undefined, so two empty names are settled here.
  if (a.empty()) return true;
  return lowered(a.front()) == lowered(b.front()) && a.substr(1) == b.substr(1);
}

std::optional<std::size_t> Entity::attributeIndex(std::string_view field) const {
  const auto found = byKey_.find(field);
  if (found == byKey_.end()) return std::nullopt;
  return found->second;
}

// Either section may be absent, which leaves that part of the model empty, but one malformed entry
// rejects the whole model. Entities come first because templates look them up by name and parse
// against their attributes.
ns::Result<Model> Model::fromValue(const ns::Value& value) {
  const auto* root = value.as<ns::Dictionary>();
  if (root == nullptr) return ns::Error{"a model is a dictionary"};
  Model model;
  if (const auto* entities = ns::find(*root, "entities")) {
    const auto* table = entities->as<ns::Dictionary>();
    if (table == nullptr) return ns::Error{"\"entities\" is not a dictionary"};
    for (const auto& [name, description] : *table) {
      const auto* fields = description.as<ns::Dictionary>();
      const auto* attributes = fields != nullptr ? ns::find(*fields, "attributes") : nullptr;
      const auto* list = attributes != nullptr ? attributes->as<ns::Dictionary>() : nullptr;
      if (list == nullptr) return ns::Error{"entity \"" + name + "\" has no attributes dictionary"};
      std::vector<Attribute> declared;
      for (const auto& [attribute, typeValue] : *list) {
        const auto* typeText = typeValue.as<std::string>();
        const auto type = typeText != nullptr ? typeNamed(*typeText) : std::nullopt;
        if (!type) return ns::Error{"attribute " + name + "." + attribute + " has no known type"};
        declared.push_back({attribute, *type});
      }
      const auto* classValue = ns::find(*fields, "className");
      const auto* className = classValue != nullptr ? classValue->as<std::string>() : nullptr;
      Entity entity(name, std::move(declared), className != nullptr ? *className : std::string());
      const auto& made = entity.attributes();
      // Looks each attribute up by its own name and expects to get the same element back. With
      // "Name" at 0 and "name" at 1, the second lookup returns 0, the addresses differ and the
      // entity is refused.
      const bool distinct = std::all_of(made.begin(), made.end(), [&](const Attribute& attribute) {
        return &made[*entity.attributeIndex(attribute.name)] == &attribute;
      });
      if (!distinct) {
        return ns::Error{"entity \"" + name + "\" names one attribute twice"};
      }
      model.entities_.push_back(std::move(entity));
    }
  }
  if (const auto* templates = ns::find(*root, "fetchRequestTemplates")) {
    const auto* table = templates->as<ns::Dictionary>();
    if (table == nullptr) return ns::Error{"\"fetchRequestTemplates\" is not a dictionary"};
    for (const auto& [name, description] : *table) {
      const auto* fields = description.as<ns::Dictionary>();
      const auto* entityName = fields != nullptr ? ns::find(*fields, "entity") : nullptr;
      const auto* entityText = entityName != nullptr ? entityName->as<std::string>() : nullptr;
      const Entity* entity = entityText != nullptr ? model.entity(*entityText) : nullptr;
      if (entity == nullptr) return ns::Error{"template \"" + name + "\" names no known entity"};
      const auto* predicate = ns::find(*fields, "predicate");
      const auto* predicateText = predicate != nullptr ? predicate->as<std::string>() : nullptr;
      // The conditional makes a temporary string that the parser only views, so parse() has to run
      // within this same expression. A missing predicate becomes "", which matches every object.
      auto conditions =
          PredicateParser(predicateText != nullptr ? *predicateText : "", *entity).parse();
      if (!conditions) return ns::Error{"template \"" + name + "\": " + conditions.error()};
      // The template keeps the entity's name rather than the pointer, which would not follow the
      // model when it is copied.
      model.templates_.push_back({name, entity->name(), std::move(*conditions)});
    }
  }
  return model;
}

namespace {

ns::Result<Model> versionedFromValue(const ns::Dictionary& root) {
  const auto* nameValue = ns::find(root, "name");
  const auto* name = nameValue != nullptr ? nameValue->as<std::string>() : nullptr;
  const auto* currentValue = ns::find(root, "currentVersion");
  const auto* current = currentValue != nullptr ? currentValue->as<std::int64_t>() : nullptr;
  // The caller must have checked that "versions" is present, as load does; find's result is
  // dereferenced at once.
  const auto* versions = ns::find(root, "versions")->as<ns::Dictionary>();
  if (name == nullptr || name->empty()) return ns::Error{"a versioned model needs a name"};
  if (current == nullptr) return ns::Error{"a versioned model needs an integer currentVersion"};
  if (versions == nullptr) return ns::Error{"\"versions\" is not a dictionary"};
  std::map<int, Model> made;
  for (const auto& [key, description] : *versions) {
    int number = 0;
    const auto [ptr, ec] = std::from_chars(key.data(), key.data() + key.size(), number);
    if (ec != std::errc() || ptr != key.data() + key.size() || number <= 0) {
      return ns::Error{"version \"" + key + "\" is not a positive integer"};
    }
    auto model = Model::fromValue(description);
    if (!model) return ns::Error{"version " + key + ": " + model.error()};
    made.emplace(number, std::move(*model));
  }
  const auto found = made.find(static_cast<int>(*current));
  // withVersions calls at() with this number, which would throw if it were absent.
  if (found == made.end()) return ns::Error{"the current version is not among the versions"};
  return Model::withVersions(*name, static_cast<int>(*current), std::move(made));
}

}  // namespace

// Names and numbers are set in a first pass so that the copies made in the second carry them. With
// versions 1, 2, 3 and current 3, the result knows 1 and 2. Those copies know no other versions
// themselves, so asking version 1 for version 3 gives null.
Model Model::withVersions(const std::string& name, int current, std::map<int, Model> versions) {
  std::map<int, std::shared_ptr<const Model>> others;
  for (auto& [number, model] : versions) {
    model.name_ = name;
    model.version_ = number;
  }
  for (auto& [number, model] : versions) {
    if (number != current) others.emplace(number, std::make_shared<const Model>(model));
  }
  Model result = std::move(versions.at(current));
  result.otherVersions_ = std::move(others);
  return result;
}

ns::Result<Model> Model::load(const std::filesystem::path& path) {
  auto value = ns::readPlistFile(path, ns::PlistSource::kOwnFile);
  if (!value) return ns::Error{"cannot read the model " + path.string() + ": " + value.error()};
  const auto* root = value->as<ns::Dictionary>();
  auto model = root != nullptr && ns::find(*root, "versions") != nullptr ? versionedFromValue(*root)
                                                                         : fromValue(*value);
  if (!model) return ns::Error{"the model " + path.string() + " is not valid: " + model.error()};
  return model;
}

std::string Model::versionIdentifier() const {
  return name_ + "/" + std::to_string(version_);
}

std::shared_ptr<const Model> Model::versionNamed(int version) const {
  // This object may not be owned by a shared pointer, so its own version comes back as a fresh
  // copy on each call; other versions are shared.
  if (version == version_) return std::make_shared<const Model>(*this);
  const auto found = otherVersions_.find(version);
  return found != otherVersions_.end() ? found->second : nullptr;
}

// Entity names must match exactly, unlike the first letter of attribute names. The pointer leads
// into this model's own list and must not outlive it.
const Entity* Model::entity(std::string_view name) const {
  for (const auto& entity : entities_) {
    if (entity.name() == name) return &entity;
  }
  return nullptr;
}

const FetchTemplate* Model::fetchTemplate(std::string_view name) const {
  for (const auto& fetch : templates_) {
    if (fetch.name == name) return &fetch;
  }
  return nullptr;
}

// Each condition becomes one term in the same order. `age > $MIN` with MIN given as 30 yields the
// index of age, kGreater and 30. Substitutions that no condition asks for are ignored, and a
// value's type is not compared with the attribute's here.
ns::Result<FetchRequest> Model::fetchRequest(std::string_view templateName,
                                             const ns::Dictionary& substitutions) const {
  const FetchTemplate* fetch = fetchTemplate(templateName);
  if (fetch == nullptr) return ns::Error{"no fetch template \"" + std::string(templateName) + "\""};
  FetchRequest request{fetch->entity, {}};
  for (const auto& condition : fetch->conditions) {
    FetchRequest::Term term{condition.attribute, condition.comparison, condition.constant};
    if (!condition.variable.empty()) {
      const auto* value = ns::find(substitutions, condition.variable);
      if (value == nullptr) {
        return ns::Error{"fetch template \"" + fetch->name + "\" needs the variable " +
                         condition.variable};
      }
      term.value = *value;
    }
    request.terms.push_back(std::move(term));
  }
  return request;
}

}  // namespace cd
