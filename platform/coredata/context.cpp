#include "platform/coredata/context.h"

#include <algorithm>

#include "platform/coredata/field_key.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"

namespace cd {
namespace {

const objc::ClassRegistrar kContextRegistrar{
    {.name = kContextClassName, .factory = objc::instanceFactory<Context>()}};
const objc::ClassRegistrar kManagedObjectRegistrar{
    {.name = kManagedObjectClassName, .factory = objc::instanceFactory<ManagedObject>()}};

const char* typeName(AttributeType type) {
  switch (type) {
    case AttributeType::kString:
      return "text";
    case AttributeType::kInteger:
      return "an integer";
    case AttributeType::kReal:
      return "a real number";
    case AttributeType::kBoolean:
      return "a boolean";
    case AttributeType::kDate:
      return "a date";
    case AttributeType::kData:
      return "data";
    case AttributeType::kAny:
      return "any value";
  }
  return "?";
}

const char* kindName(const ns::Value& value) {
  switch (value.kind()) {
    case ns::Value::Kind::kNull:
      return "null";
    case ns::Value::Kind::kBool:
      return "a boolean";
    case ns::Value::Kind::kInteger:
      return "an integer";
    case ns::Value::Kind::kReal:
      return "a real number";
    case ns::Value::Kind::kString:
      return "text";
    case ns::Value::Kind::kData:
      return "data";
    case ns::Value::Kind::kDate:
      return "a date";
    case ns::Value::Kind::kArray:
      return "a list";
    case ns::Value::Kind::kDictionary:
      return "a dictionary";
  }
  return "?";
}

bool isNumber(const ns::Value& value) {
  const auto kind = value.kind();
  return kind == ns::Value::Kind::kBool || kind == ns::Value::Kind::kInteger ||
         kind == ns::Value::Kind::kReal;
}

// Numbers take the attribute's own kind; other values are kept as given.
void convert(AttributeType type, ns::Value& value) {
  if (!isNumber(value)) return;
  switch (type) {
    case AttributeType::kInteger:
      if (value.kind() == ns::Value::Kind::kInteger) return;
      if (value.kind() == ns::Value::Kind::kReal) {
        const double number = *value.as<double>();
        if (number != static_cast<double>(static_cast<std::int64_t>(number))) return;
      }
      value = ns::Value(value.integerValue());
      return;
    case AttributeType::kReal:
      if (value.kind() != ns::Value::Kind::kReal) value = ns::Value(value.doubleValue());
      return;
    case AttributeType::kBoolean:
      if (value.kind() != ns::Value::Kind::kBool) value = ns::Value(value.doubleValue() != 0);
      return;
    default:
      return;
  }
}

bool fits(AttributeType type, const ns::Value& value) {
  using Kind = ns::Value::Kind;
  if (value.isNull() || type == AttributeType::kAny) return true;
  switch (type) {
    case AttributeType::kString:
      return value.kind() == Kind::kString;
    case AttributeType::kInteger:
      return value.kind() == Kind::kInteger;
    case AttributeType::kReal:
      return value.kind() == Kind::kReal;
    case AttributeType::kBoolean:
      return value.kind() == Kind::kBool;
    case AttributeType::kDate:
      return value.kind() == Kind::kDate;
    case AttributeType::kData:
      return value.kind() == Kind::kData;
    case AttributeType::kAny:
      return true;
  }
  return false;
}

bool matches(const FetchRequest::Term& term, const ns::Value& value) {
  const bool ignoringCase = term.comparison == Comparison::kEqualsIgnoringCase;
  const auto have = matchKey(value, ignoringCase);
  const auto want = matchKey(term.value, ignoringCase);
  return have && want && *have == *want;
}

}  // namespace

ns::Status StoreCoordinator::addInMemoryStore() {
  if (!model_) return ns::Error{"the coordinator has no model"};
  ++stores_;
  return {};
}

// --- ManagedObject ----------------------------------------------------------------------------

std::shared_ptr<Context> ManagedObject::context() const {
  if (deleted_) return nullptr;
  return context_.lock();
}

bool ManagedObject::hasAttribute(std::string_view field) const {
  return entity_->attributeIndex(field).has_value();
}

ns::Value ManagedObject::value(std::string_view field) const {
  if (const auto context = context_.lock(); context && !context->onOwnThread("read a value")) {
    return nullptr;
  }
  const auto index = entity_->attributeIndex(field);
  if (!index) {
    ns::log("%@ has no attribute \"%@\"; nothing is read", entity_->name(), std::string(field));
    return nullptr;
  }
  return values_[*index];
}

bool ManagedObject::setValue(std::string_view field, ns::Value value) {
  const auto index = entity_->attributeIndex(field);
  if (!index) {
    if (const auto context = context_.lock(); context && !context->onOwnThread("change a value")) {
      return false;
    }
    ns::log("%@ has no attribute \"%@\"; the value is not stored", entity_->name(),
            std::string(field));
    return false;
  }
  return setValue(*index, std::move(value));
}

bool ManagedObject::setValue(std::size_t attribute, ns::Value value) {
  const auto context = context_.lock();
  if (context && !context->onOwnThread("change a value")) return false;
  if (attribute >= values_.size()) return false;
  if (deleted_) {
    ns::log("A deleted %@ cannot be changed; \"%@\" is not set", entity_->name(),
            entity_->attributes()[attribute].name);
    return false;
  }
  Context::Store* store = context ? context->storeFor(*entity_) : nullptr;
  const bool indexed = store != nullptr && store->indexed[attribute];
  if (indexed) context->indexValue(*store, *this, attribute, false);
  ns::Value& slot = values_[attribute];
  slot = std::move(value);
  convert(entity_->attributes()[attribute].type, slot);
  if (indexed) context->indexValue(*store, *this, attribute, true);
  if (context) context->noteChanged(*this);
  return true;
}

std::string ManagedObject::description() const {
  std::string text = "<" + entity_->name() + (deleted_ ? " (deleted)" : "") + ">";
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (values_[i].isNull()) continue;
    text += " " + entity_->attributes()[i].name + " = " + values_[i].description() + ";";
  }
  return text;
}

// --- Context ----------------------------------------------------------------------------------

std::shared_ptr<Context> Context::make(std::shared_ptr<StoreCoordinator> coordinator) {
  auto context =
      std::dynamic_pointer_cast<Context>(objc::createInstance(objc::getClass(kContextClassName)));
  if (context) context->coordinator_ = std::move(coordinator);
  return context;
}

void Context::setCoordinator(std::shared_ptr<StoreCoordinator> coordinator) {
  if (!onOwnThread("set its coordinator")) return;
  coordinator_ = std::move(coordinator);
  stores_.clear();
  lastEntity_ = nullptr;
  lastStore_ = nullptr;
  changed_.clear();
}

bool Context::onOwnThread(std::string_view use) const {
  if (ns::RunLoop::isMainThread()) return true;
  ns::log("A main-thread object context was asked to %@ from another thread; refused",
          std::string(use));
  return false;
}

const std::shared_ptr<ManagedObject>* Context::Store::find(std::uint64_t sequence) const {
  const auto found =
      std::lower_bound(objects.begin(), objects.end(), sequence,
                       [](const std::shared_ptr<ManagedObject>& object, std::uint64_t wanted) {
                         return object->sequence_ < wanted;
                       });
  if (found == objects.end() || (*found)->sequence_ != sequence) return nullptr;
  return &*found;
}

Context::Store* Context::storeFor(const Entity& entity) {
  if (lastEntity_ == &entity) return lastStore_;
  const auto [found, made] = stores_.try_emplace(&entity);
  lastEntity_ = &entity;
  lastStore_ = &found->second;
  if (!made) return lastStore_;
  Store& store = found->second;
  store.indexed.assign(entity.attributes().size(), false);
  // Index every equality a template of this entity compares. An entity of another model (an object
  // kept from before the coordinator was replaced or dropped) has no templates here.
  const Model* model = coordinator_ ? coordinator_->model().get() : nullptr;
  if (model == nullptr || model->entity(entity.name()) != &entity) return &store;
  for (const auto& fetch : model->fetchTemplates()) {
    if (fetch.entity != entity.name()) continue;
    for (const auto& condition : fetch.conditions) {
      store.indexes.try_emplace(
          {condition.attribute, condition.comparison == Comparison::kEqualsIgnoringCase});
      store.indexed[condition.attribute] = true;
    }
  }
  return &store;
}

void Context::indexValue(Store& store, const ManagedObject& object, std::size_t attribute,
                         bool add) {
  if (!store.indexed[attribute]) return;
  for (const bool ignoringCase : {false, true}) {
    const auto index = store.indexes.find({attribute, ignoringCase});
    if (index == store.indexes.end()) continue;
    const auto key = matchKey(object.values_[attribute], ignoringCase);
    if (!key) continue;
    if (add) {
      index->second[*key].insert(object.sequence_);
    } else if (const auto bucket = index->second.find(*key); bucket != index->second.end()) {
      bucket->second.erase(object.sequence_);
      if (bucket->second.empty()) index->second.erase(bucket);
    }
  }
}

void Context::noteChanged(ManagedObject& object) {
  if (object.changedSinceSave_) return;
  object.changedSinceSave_ = true;
  changed_.push_back(std::static_pointer_cast<ManagedObject>(object.self()));
}

std::shared_ptr<ManagedObject> Context::insert(std::string_view entityName) {
  if (!onOwnThread("insert an object")) return nullptr;
  if (!coordinator_ || !coordinator_->model()) {
    ns::log("An object context without a model cannot insert a %@", std::string(entityName));
    return nullptr;
  }
  const Entity* entity = coordinator_->model()->entity(entityName);
  if (entity == nullptr) {
    ns::log("The object model has no entity \"%@\"; nothing is inserted", std::string(entityName));
    return nullptr;
  }
  static objc::Class* const objectClass = objc::getClass(kManagedObjectClassName);
  auto object = std::dynamic_pointer_cast<ManagedObject>(objc::createInstance(objectClass));
  if (!object) return nullptr;
  object->model_ = coordinator_->model();
  object->entity_ = entity;
  object->context_ = std::static_pointer_cast<Context>(self());
  object->sequence_ = nextSequence_++;
  object->values_.resize(entity->attributes().size());
  Store* store = storeFor(*entity);
  store->objects.push_back(object);  // all values null: nothing to index yet
  noteChanged(*object);
  return object;
}

void Context::remove(const std::shared_ptr<ManagedObject>& object) {
  if (!object || !onOwnThread("delete an object")) return;
  if (object->deleted_ || object->context_.lock().get() != this) return;
  Store* store = storeFor(*object->entity_);
  for (std::size_t i = 0; i < object->values_.size(); ++i)
    indexValue(*store, *object, i, false);
  if (const auto* kept = store->find(object->sequence_))
    store->objects.erase(store->objects.begin() + (kept - store->objects.data()));
  object->deleted_ = true;
  removedSinceSave_ = true;
}

ns::Result<std::vector<std::shared_ptr<ManagedObject>>> Context::fetch(
    const FetchRequest& request) {
  if (!onOwnThread("fetch")) return ns::Error{"fetched off the context's thread"};
  if (!coordinator_ || !coordinator_->model()) return ns::Error{"the context has no model"};
  const Entity* entity = coordinator_->model()->entity(request.entity);
  if (entity == nullptr)
    return ns::Error{"the object model has no entity \"" + request.entity + "\""};
  Store* store = storeFor(*entity);

  std::vector<std::shared_ptr<ManagedObject>> found;
  auto consider = [&](const std::shared_ptr<ManagedObject>& object) {
    const bool all = std::all_of(request.terms.begin(), request.terms.end(), [&](const auto& term) {
      return matches(term, object->values_[term.attribute]);
    });
    if (all) found.push_back(object);
  };

  for (const auto& term : request.terms) {
    const bool ignoringCase = term.comparison == Comparison::kEqualsIgnoringCase;
    const auto index = store->indexes.find({term.attribute, ignoringCase});
    if (index == store->indexes.end()) continue;
    const auto key = matchKey(term.value, ignoringCase);
    if (!key) return found;  // nothing equals a null or a container
    const auto bucket = index->second.find(*key);
    if (bucket == index->second.end()) return found;
    for (const std::uint64_t sequence : bucket->second)
      if (const auto* object = store->find(sequence)) consider(*object);
    return found;
  }
  for (const auto& object : store->objects)
    consider(object);
  return found;
}

ns::Result<std::vector<std::shared_ptr<ManagedObject>>> Context::fetch(
    std::string_view templateName, const ns::Dictionary& substitutions) {
  if (!coordinator_ || !coordinator_->model()) return ns::Error{"the context has no model"};
  auto request = coordinator_->model()->fetchRequest(templateName, substitutions);
  if (!request) return ns::Error{request.error()};
  return fetch(*request);
}

std::vector<std::shared_ptr<ManagedObject>> Context::objects(std::string_view entityName) {
  auto all = fetch(FetchRequest{std::string(entityName), {}});
  return all ? std::move(*all) : std::vector<std::shared_ptr<ManagedObject>>{};
}

std::size_t Context::count(std::string_view entityName) {
  return objects(entityName).size();
}

ns::Status Context::save() {
  if (!onOwnThread("save")) return ns::Error{"saved off the context's thread"};
  if (!coordinator_ || !coordinator_->hasStore()) {
    return ns::Error{"the object context has no persistent store to save into"};
  }
  for (const auto& weak : changed_) {
    const auto object = weak.lock();
    if (!object || object->deleted_) continue;
    const auto& attributes = object->entity_->attributes();
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      if (fits(attributes[i].type, object->values_[i])) continue;
      return ns::Error{"the value of " + object->entityName() + "." + attributes[i].name + " is " +
                       kindName(object->values_[i]) + ", but the attribute holds " +
                       typeName(attributes[i].type)};
    }
  }
  for (const auto& weak : changed_) {
    if (const auto object = weak.lock()) object->changedSinceSave_ = false;
  }
  changed_.clear();
  removedSinceSave_ = false;
  return {};
}

std::string Context::description() const {
  std::size_t objects = 0;
  for (const auto& [name, store] : stores_)
    objects += store.objects.size();
  return Object::description() + " (" + std::to_string(objects) + " objects)";
}

}  // namespace cd
