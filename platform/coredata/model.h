#pragma once

// An object model: entities with typed attributes, and named fetch templates whose predicates take
// substitution variables. A model is read from a property list (a bundle resource of type "momd"):
//
//   entities                 dictionary: entity name → { attributes: { name → type },
//                            className: the runtime class of its objects (optional) }
//                            types: "string", "integer", "real", "boolean", "date", "data", "any"
//   fetchRequestTemplates    dictionary: template name → { entity: name, predicate: text }
//
// A predicate is one or more comparisons joined by AND: `attribute == $VARIABLE`,
// `attribute ==[c] $VARIABLE` (text compared without regard to case), `attribute > $VARIABLE`
// (numbers and dates by value, texts by their bytes) and `attribute IN $VARIABLE` (the variable is
// a list; an empty list matches nothing); the right side of == and > may also be a quoted text
// ("Active") or a number. An empty predicate matches every object.
//
// A versioned model file holds every version of one model:
//
//   name                     the model's name
//   currentVersion           the version a store is opened with (an integer)
//   versions                 dictionary: version ("1", "2", ...) → a model as above
//
// Loading it gives the current version, which knows the others.
//
// Attribute names are matched with the case of their first letter ignored: "FirstName" and
// "firstName" name one attribute, so a field can be read by the name the data's source spells it.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace cd {

enum class AttributeType { kString, kInteger, kReal, kBoolean, kDate, kData, kAny };

struct Attribute {
  std::string name;
  AttributeType type = AttributeType::kAny;
};

class Entity {
 public:
  Entity(std::string name, std::vector<Attribute> attributes, std::string className = {});

  const std::string& name() const noexcept { return name_; }
  // The runtime class of the entity's objects ("className" in the model); "" for the plain one.
  const std::string& className() const noexcept { return className_; }
  const std::vector<Attribute>& attributes() const noexcept { return attributes_; }
  // The index of the attribute a field name reaches (first letter's case ignored), or none.
  std::optional<std::size_t> attributeIndex(std::string_view field) const;

 private:
  std::string name_;
  std::vector<Attribute> attributes_;
  std::string className_;
  // Hashes and compares names as if their first letter were lowered, without making the lowered
  // text.
  struct FieldHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view field) const noexcept;
  };
  struct FieldEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
  };
  std::unordered_map<std::string, std::size_t, FieldHash, FieldEqual> byKey_;
};

enum class Comparison { kEquals, kEqualsIgnoringCase, kGreater, kIn };

inline bool isEquality(Comparison comparison) {
  return comparison == Comparison::kEquals || comparison == Comparison::kEqualsIgnoringCase;
}

struct Condition {
  std::size_t attribute = 0;  // index in the entity
  Comparison comparison = Comparison::kEquals;
  std::string variable;  // the substitution variable, without "$"; empty for a constant
  ns::Value constant;    // the value compared with when there is no variable
};

struct FetchTemplate {
  std::string name;
  std::string entity;
  std::vector<Condition> conditions;  // all must hold
};

// A fetch with its values filled in: every condition compares with a value.
struct FetchRequest {
  std::string entity;
  struct Term {
    std::size_t attribute = 0;
    Comparison comparison = Comparison::kEquals;
    ns::Value value;
  };
  std::vector<Term> terms;
};

class Model {
 public:
  static ns::Result<Model> fromValue(const ns::Value& value);
  // The version `current` of `versions`, named `name`, knowing the other versions.
  static Model withVersions(const std::string& name, int current, std::map<int, Model> versions);
  // A model file, or the current version of a versioned one.
  static ns::Result<Model> load(const std::filesystem::path& path);

  // The model's name and version; "" and 0 for a model read without versions.
  const std::string& name() const noexcept { return name_; }
  int version() const noexcept { return version_; }
  // "name/version": how stores and mapping models name a model version.
  std::string versionIdentifier() const;
  // Another version of the same model file (this one for its own version), or null.
  std::shared_ptr<const Model> versionNamed(int version) const;

  const Entity* entity(std::string_view name) const;
  const std::vector<Entity>& entities() const noexcept { return entities_; }
  const FetchTemplate* fetchTemplate(std::string_view name) const;
  const std::vector<FetchTemplate>& fetchTemplates() const noexcept { return templates_; }

  // The template's request with every variable replaced from `substitutions`; an error names an
  // unknown template or a variable that was not given.
  ns::Result<FetchRequest> fetchRequest(std::string_view templateName,
                                        const ns::Dictionary& substitutions) const;

 private:
  std::vector<Entity> entities_;
  std::vector<FetchTemplate> templates_;
  std::string name_;
  int version_ = 0;
  std::map<int, std::shared_ptr<const Model>> otherVersions_;
};

}  // namespace cd
