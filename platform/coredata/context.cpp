/*
 * Keeps entity objects in a context, answers fetches over them and saves them. The model comes
 * from the coordinator; objects refer to their context weakly and report changes to it, which
 * feeds the look-up indexes and the list of changed objects that save walks. Without an SQLite
 * store the context's per-entity stores hold the objects; with one they hold just the unsaved
 * insertions, and fetches read the file and add those. Reading, changing, fetching and saving are
 * refused off the context's own thread or queue, with null, false or an error as the result.
 */
#include "platform/coredata/context.h"

#include <algorithm>
#include <atomic>
#include <shared_mutex>

#include "platform/coredata/field_key.h"
#include "platform/coredata/sqlite_store.h"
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
        // A real with a fraction stays real: 3.0 becomes the integer 3, but 3.5 is kept and later
        // refused by fits when the context saves.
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

// Null fits each type, so no attribute is mandatory at this level. Number kinds are compared
// exactly, which works because setValue has already run convert on the value.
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

// Dates compare with dates, numbers and booleans with each other as doubles, and text with text
// byte by byte. Any other pairing, null included, is not greater, so such a term matches nothing.
bool greater(const ns::Value& value, const ns::Value& than) {
  using Kind = ns::Value::Kind;
  if (value.kind() == Kind::kDate && than.kind() == Kind::kDate) {
    return value.as<ns::Date>()->secondsSince1970 > than.as<ns::Date>()->secondsSince1970;
  }
  if (isNumber(value) && isNumber(than)) return value.doubleValue() > than.doubleValue();
  if (value.kind() == Kind::kString && than.kind() == Kind::kString) {
    return *value.as<std::string>() > *than.as<std::string>();
  }
  return false;
}

}  // namespace

// Decides in memory whether one value meets one term. Equality goes through matchKey, which gives
// no key for a null or a container, so two nulls do not match each other. The in-memory indexes
// use the same keys, which keeps an indexed fetch and a full scan in agreement.
bool termMatches(const FetchRequest::Term& term, const ns::Value& value) {
  if (term.comparison == Comparison::kGreater) return greater(value, term.value);
  if (term.comparison == Comparison::kIn) {
    const auto* list = term.value.as<ns::Array>();
    const auto have = matchKey(value, false);
    if (list == nullptr || !have) return false;
    return std::any_of(list->begin(), list->end(), [&](const ns::Value& item) {
      const auto want = matchKey(item, false);
      return want && *want == *have;
    });
  }
  const bool ignoringCase = term.comparison == Comparison::kEqualsIgnoringCase;
  const auto have = matchKey(value, ignoringCase);
  const auto want = matchKey(term.value, ignoringCase);
  return have && want && *have == *want;
}

ns::Status StoreCoordinator::addInMemoryStore() {
  if (!model_) return ns::Error{"the coordinator has no model"};
  const std::lock_guard lock(lock_);
  ++stores_;
  return {};
}

ns::Status StoreCoordinator::addSQLiteStore(const std::filesystem::path& path,
                                            const SQLiteStoreOptions& options) {
  {
    const std::lock_guard lock(lock_);
    if (sqlite_) return ns::Error{"the coordinator already has an SQLite store"};
  }
  auto store = SQLiteStore::open(path, model_, options);
  if (!store) return ns::Error{store.error()};
  const std::lock_guard lock(lock_);
  sqlite_ = std::move(*store);
  return {};
}

bool StoreCoordinator::hasStore() const {
  const std::lock_guard lock(lock_);
  return stores_ > 0 || sqlite_ != nullptr;
}

std::shared_ptr<const SQLiteStore> StoreCoordinator::sqliteStore() const {
  const std::lock_guard lock(lock_);
  return sqlite_;
}

// --- Dependent keys ---------------------------------------------------------------------------

namespace {

// Keys that follow an attribute, kept per class. The flag any stays false until the first
// registration, so a program without dependent keys does not take the lock on a change; it is set
// with release order and read with acquire order.
struct DependentKeys {
  std::shared_mutex lock;
  std::map<std::pair<const objc::Class*, std::string>, std::vector<std::string>, std::less<>> keys;
  std::atomic<bool> any{false};
};

DependentKeys& dependentKeys() {
  static DependentKeys keys;
  return keys;
}

// Calls `notice` for the attribute and every key that follows it on the object's class chain.
template <class Notice>
void forChangedKeys(const objc::Object& object, const std::string& attribute, Notice notice) {
  // With fullName registered to follow firstName, a change of firstName notifies firstName and
  // then fullName. Followers are not followed further: a key that depends on fullName needs its
  // own registration for firstName.
  notice(attribute);
  DependentKeys& table = dependentKeys();
  if (!table.any.load(std::memory_order_acquire)) return;
  // Collected under the shared lock but called after it is released, so a notice can itself call
  // addDependentKey, which needs the lock exclusively.
  std::vector<std::string> followers;
  {
    const std::shared_lock lock(table.lock);
    for (const objc::Class* cls = object.cls(); cls != nullptr; cls = cls->superclass()) {
      const auto found = table.keys.find(std::make_pair(cls, attribute));
      if (found != table.keys.end())
        followers.insert(followers.end(), found->second.begin(), found->second.end());
    }
  }
  for (const auto& key : followers)
    notice(key);
}

}  // namespace

void addDependentKey(objc::Class* cls, std::string attribute, std::string key) {
  DependentKeys& table = dependentKeys();
  const std::unique_lock lock(table.lock);
  auto& keys =
      table.keys[std::make_pair(static_cast<const objc::Class*>(cls), std::move(attribute))];
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  table.any.store(true, std::memory_order_release);
}

// --- ManagedObject ----------------------------------------------------------------------------

std::shared_ptr<Context> ManagedObject::context() const {
  if (deleted_) return nullptr;
  return context_.lock();
}

bool ManagedObject::hasAttribute(std::string_view field) const {
  return entity_->attributeIndex(field).has_value();
}

// Returns null for an unknown attribute and for a call off the context's thread as well as for an
// unset value; only the log tells them apart. An object whose context is gone, or that had none,
// is read without a thread check.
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

// Stores a value and keeps observers, indexes and the list of changed objects in step with it. A
// value of a kind the attribute cannot hold is still stored and gives true; save refuses it later.
bool ManagedObject::setValue(std::size_t attribute, ns::Value value) {
  const auto context = context_.lock();
  if (context && !context->onOwnThread("change a value")) return false;
  if (attribute >= values_.size()) return false;
  if (deleted_) {
    ns::log("A deleted %@ cannot be changed; \"%@\" is not set", entity_->name(),
            entity_->attributes()[attribute].name);
    return false;
  }
  // Null for a detached object or one whose context is gone: the value is then stored without
  // indexing or change tracking.
  Context::Store* store = context ? context->storeFor(*entity_) : nullptr;
  const bool indexed = store != nullptr && store->indexed[attribute];
  const std::string& name = entity_->attributes()[attribute].name;
  forChangedKeys(*this, name,
                 [this](const std::string& key) { objc::willChangeValueForKey(*this, key); });
  // indexValue works from the value now in the slot, so the old entry has to go before the slot is
  // overwritten.
  if (indexed) context->indexValue(*store, *this, attribute, false);
  ns::Value& slot = values_[attribute];
  slot = std::move(value);
  // Converted before it is indexed again, so the index holds the key of the stored value: an
  // integer attribute set to 3.0 is stored and indexed as 3.
  convert(entity_->attributes()[attribute].type, slot);
  if (indexed) context->indexValue(*store, *this, attribute, true);
  if (context) context->noteChanged(*this);
  forChangedKeys(*this, name,
                 [this](const std::string& key) { objc::didChangeValueForKey(*this, key); });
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

// Ties the context to the given queue or, without one, to the thread that makes this call, so call
// it on the thread that will use the context.
std::shared_ptr<Context> Context::makeConfined(std::shared_ptr<StoreCoordinator> coordinator,
                                               std::optional<ns::Queue> queue) {
  auto context = make(std::move(coordinator));
  if (!context) return context;
  if (queue) {
    context->confinement_ = Confinement::kQueue;
    context->ownerQueue_ = std::move(queue);
  } else {
    context->confinement_ = Confinement::kThread;
    context->ownerThread_ = std::this_thread::get_id();
  }
  return context;
}

// Makes an object with no context, so its changes are not checked for their thread, indexed or
// recorded for a save. The entity should belong to the given model, as the object holds it by
// plain pointer.
std::shared_ptr<ManagedObject> Context::makeDetached(std::shared_ptr<const Model> model,
                                                     const Entity& entity) {
  static objc::Class* const objectClass = objc::getClass(kManagedObjectClassName);
  auto object = std::dynamic_pointer_cast<ManagedObject>(objc::createInstance(objectClass));
  if (!object) return nullptr;
  object->model_ = std::move(model);
  object->entity_ = &entity;
  object->values_.resize(entity.attributes().size());
  return object;
}

// Drops what was gathered for the old coordinator: the stores and the last-store shortcut, pending
// changes and deletions, the connection and the row table. Unsaved work is lost with them, and
// pointers from connection() or storeFor are no longer valid.
void Context::setCoordinator(std::shared_ptr<StoreCoordinator> coordinator) {
  if (!onOwnThread("set its coordinator")) return;
  coordinator_ = std::move(coordinator);
  stores_.clear();
  lastEntity_ = nullptr;
  lastStore_ = nullptr;
  changed_.clear();
  connection_.reset();
  rows_.clear();
  removedRows_.clear();
}

// Tells whether the caller may use the context and logs a refusal; the phrase passed in completes
// the log line after "asked to". For a queue it matters which queue is current, not which thread
// runs it.
bool Context::onOwnThread(std::string_view use) const {
  switch (confinement_) {
    case Confinement::kMainThread:
      if (ns::RunLoop::isMainThread()) return true;
      ns::log("A main-thread object context was asked to %@ from another thread; refused",
              std::string(use));
      return false;
    case Confinement::kQueue:
      if (ownerQueue_->isCurrent()) return true;
      break;
    case Confinement::kThread:
      if (std::this_thread::get_id() == ownerThread_) return true;
      break;
  }
  ns::log("A thread-confined object context was asked to %@ from another thread; refused",
          std::string(use));
  return false;
}

bool Context::sqliteBacked() const {
  return coordinator_ && coordinator_->sqliteStore() != nullptr;
}

// Opens the connection on first use and keeps it until setCoordinator drops it or the context
// ends. The pointer leads into the context's own member, so it must not be kept beyond that.
ns::Result<sql::Database*> Context::connection() {
  if (connection_) return &*connection_;
  const auto store = coordinator_ ? coordinator_->sqliteStore() : nullptr;
  if (!store) return ns::Error{"the object context has no SQLite store"};
  auto db = store->connect();
  if (!db) return ns::Error{"cannot connect to " + store->path().string() + ": " + db.error()};
  connection_ = std::move(*db);
  return &*connection_;
}

// A binary search, which relies on the objects being sorted by sequence: insert gives rising
// numbers and appends, and remove erases without reordering. The returned pointer leads into the
// vector and is void after the next insertion or removal.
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
  // Runs of calls for one entity skip the map look-up. Code that clears stores_ must also reset
  // these two pointers, or this line returns a store that is gone.
  if (lastEntity_ == &entity) return lastStore_;
  const auto [found, made] = stores_.try_emplace(&entity);
  lastEntity_ = &entity;
  lastStore_ = &found->second;
  if (!made) return lastStore_;
  Store& store = found->second;
  // Sized before the early returns below, because setValue and indexValue read this flag whether
  // or not the store has indexes.
  store.indexed.assign(entity.attributes().size(), false);
  // An SQLite store keeps only unsaved insertions here, and its file answers the look-ups.
  if (sqliteBacked()) return &store;
  // Index every equality a template of this entity compares. An entity of another model (an object
  // kept from before the coordinator was replaced or dropped) has no templates here.
  const Model* model = coordinator_ ? coordinator_->model().get() : nullptr;
  if (model == nullptr || model->entity(entity.name()) != &entity) return &store;
  for (const auto& fetch : model->fetchTemplates()) {
    if (fetch.entity != entity.name()) continue;
    for (const auto& condition : fetch.conditions) {
      if (!isEquality(condition.comparison)) continue;
      // An attribute can have two indexes, one exact and one ignoring case; the indexed flag says
      // that it has at least one, so setValue can skip the work otherwise.
      store.indexes.try_emplace(
          {condition.attribute, condition.comparison == Comparison::kEqualsIgnoringCase});
      store.indexed[condition.attribute] = true;
    }
  }
  return &store;
}

// Adds or takes out the object's entry under its current value, in whichever of the exact and
// case-ignoring indexes exist. Call it with add false before a value changes and with add true
// afterwards. Null values have no key and stay out of the index.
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

// The flag keeps an object in the list once, however often it changes. The list holds the object
// strongly, so unsaved changes survive when the caller lets go of it.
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
  // The entity's own class is used when it is named and found, else the plain managed object
  // class. A class that does not make managed objects fails the cast, and nothing is inserted.
  objc::Class* cls = entity->className().empty() ? nullptr : objc::getClass(entity->className());
  auto object = std::dynamic_pointer_cast<ManagedObject>(
      objc::createInstance(cls != nullptr ? cls : objectClass));
  if (!object) return nullptr;
  object->model_ = coordinator_->model();
  object->entity_ = entity;
  object->context_ = std::static_pointer_cast<Context>(self());
  // Rising numbers plus appending keep the store sorted, as Store::find needs.
  object->sequence_ = nextSequence_++;
  object->values_.resize(entity->attributes().size());
  Store* store = storeFor(*entity);
  store->objects.push_back(object);  // all values null: nothing to index yet
  noteChanged(*object);
  return object;
}

// Takes the object out of the indexes and the store at once; a row in the file goes at the next
// save. An object of another context, or one already deleted, is left alone.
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
  // An object that was not saved yet has row 0 and leaves nothing to delete in the file; save
  // skips its entry in changed_.
  if (object->rowID_ != 0) removedRows_.emplace_back(object->entity_, object->rowID_);
}

ns::Result<std::vector<std::shared_ptr<ManagedObject>>> Context::fetch(
    const FetchRequest& request) {
  if (!onOwnThread("fetch")) return ns::Error{"fetched off the context's thread"};
  if (!coordinator_ || !coordinator_->model()) return ns::Error{"the context has no model"};
  const Entity* entity = coordinator_->model()->entity(request.entity);
  if (entity == nullptr)
    return ns::Error{"the object model has no entity \"" + request.entity + "\""};
  if (sqliteBacked()) return fetchFromFile(*entity, request);
  Store* store = storeFor(*entity);

  std::vector<std::shared_ptr<ManagedObject>> found;
  auto consider = [&](const std::shared_ptr<ManagedObject>& object) {
    const bool all = std::all_of(request.terms.begin(), request.terms.end(), [&](const auto& term) {
      return termMatches(term, object->values_[term.attribute]);
    });
    if (all) found.push_back(object);
  };

  // The first equality term with an index narrows the search to one bucket, and consider still
  // tests all terms on each candidate. For a name equal to x and an age greater than 30, with the
  // name indexed, just the objects under x have their age tested. With no usable index the loop at
  // the end scans the whole store.
  for (const auto& term : request.terms) {
    if (!isEquality(term.comparison)) continue;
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

// A fetch without terms finds the objects of the entity whatever their values. A failed fetch
// gives an empty list here, so callers that must tell the two apart use fetch.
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
  // Checks the changed objects before anything is written, so a value of the wrong kind fails the
  // save with the file and the list of changes untouched.
  for (const auto& object : changed_) {
    if (object->deleted_) continue;
    const auto& attributes = object->entity_->attributes();
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      if (fits(attributes[i].type, object->values_[i])) continue;
      return ns::Error{"the value of " + object->entityName() + "." + attributes[i].name + " is " +
                       kindName(object->values_[i]) + ", but the attribute holds " +
                       typeName(attributes[i].type)};
    }
  }
  if (sqliteBacked()) {
    if (auto written = saveToFile(); !written) return written;
  }
  for (const auto& object : changed_)
    object->changedSinceSave_ = false;
  changed_.clear();
  removedSinceSave_ = false;
  return {};
}

// --- SQLite stores ----------------------------------------------------------------------------

namespace {

// Z_PK comes first and the attributes follow in the entity's order; objectForRow reads the columns
// by these positions.
std::string selectColumns(const Entity& entity) {
  std::string columns = "Z_PK";
  for (const auto& attribute : entity.attributes())
    columns += ", " + quotedName(attribute.name);
  return columns;
}

// The condition text of a term; IN takes `listSize` parameters.
std::string conditionText(const Entity& entity, const FetchRequest::Term& term,
                          std::size_t listSize) {
  const std::string column = quotedName(entity.attributes()[term.attribute].name);
  switch (term.comparison) {
    case Comparison::kEquals:
      return column + " = ?";
    case Comparison::kEqualsIgnoringCase:
      return column + " = ? COLLATE NOCASE";
    case Comparison::kGreater:
      return column + " > ?";
    case Comparison::kIn: {
      std::string marks;
      marks.reserve(listSize * 2);
      for (std::size_t i = 0; i < listSize; ++i)
        marks += i == 0 ? "?" : ",?";
      return column + " IN (" + marks + ")";
    }
  }
  return "0";
}

}  // namespace

// Turns the current row of a selectColumns query into an object, reusing the living object known
// for the row if there is one of this entity.
std::shared_ptr<ManagedObject> Context::objectForRow(const Entity& entity, sql::Statement& row) {
  const std::int64_t rowID = row.columnInteger(0);
  std::shared_ptr<ManagedObject> object;
  if (const auto found = rows_.find(rowID); found != rows_.end()) object = found->second.lock();
  if (object && object->entity_ == &entity) {
    // Unsaved changes win over the file, and a deleted object is handed back as it is for
    // fetchFromFile to drop. Other living objects have their values refreshed below.
    if (object->changedSinceSave_ || object->deleted_) return object;
  } else {
    objc::Class* cls = entity.className().empty() ? nullptr : objc::getClass(entity.className());
    object = std::dynamic_pointer_cast<ManagedObject>(
        objc::createInstance(cls != nullptr ? cls : objc::getClass(kManagedObjectClassName)));
    if (!object) return nullptr;
    object->model_ = coordinator_->model();
    object->entity_ = &entity;
    object->context_ = std::static_pointer_cast<Context>(self());
    object->sequence_ = nextSequence_++;
    object->rowID_ = rowID;
    object->values_.resize(entity.attributes().size());
    // Entries of objects gone are dropped whenever the table has doubled, so a fetch of many rows
    // stays linear.
    if (rows_.size() >= rowsPruneAt_) {
      std::erase_if(rows_, [](const auto& entry) { return entry.second.expired(); });
      // With 5000 living entries left the next sweep waits for 10000; the floor of 4096 spares
      // small tables.
      rowsPruneAt_ = std::max<std::size_t>(4096, rows_.size() * 2);
    }
    rows_[rowID] = object;
  }
  for (std::size_t i = 0; i < entity.attributes().size(); ++i) {
    // Column 0 is the row number, so attribute i is in column i + 1. The values are written
    // without notices or change tracking, as they come from the file.
    object->values_[i] = columnValue(row, static_cast<int>(i + 1), entity.attributes()[i].type);
  }
  return object;
}

// Answers a fetch from the SQLite file and adds matching unsaved insertions at the end. The
// longest IN list is split over several statements when it would need too many parameters, and the
// results are merged by row.
ns::Result<std::vector<std::shared_ptr<ManagedObject>>> Context::fetchFromFile(
    const Entity& entity, const FetchRequest& request) {
  std::vector<std::shared_ptr<ManagedObject>> found;
  // A term that can match nothing (an empty or missing list, a null) answers at once.
  const FetchRequest::Term* list = nullptr;
  for (const auto& term : request.terms) {
    if (term.comparison == Comparison::kIn) {
      const auto* items = term.value.as<ns::Array>();
      if (items == nullptr || items->empty()) return found;
      if (list == nullptr || items->size() > list->value.as<ns::Array>()->size()) list = &term;
    } else if (term.value.isNull()) {
      return found;
    }
  }
  auto db = connection();
  if (!db) return ns::Error{(db.error())};

  // Parameters per statement stay under SQLite's limit: the longest list is taken in slices.
  const std::size_t limit = static_cast<std::size_t>(std::max(1, (*db)->variableLimit()));
  std::size_t fixed = 0;
  for (const auto& term : request.terms) {
    if (&term == list) continue;
    fixed += term.comparison == Comparison::kIn ? term.value.as<ns::Array>()->size() : 1;
  }
  if (list != nullptr && fixed >= limit) return ns::Error{"the fetch has too many parameters"};
  const std::size_t listSize = list != nullptr ? list->value.as<ns::Array>()->size() : 0;
  // With a limit of 999, one plain term and a list of 2000 items, fixed is 1 and slice is 998, so
  // the loop runs with 998, 998 and 4 items.
  const std::size_t slice = list != nullptr ? limit - fixed : 0;
  // Keyed by row number: a row found through two slices, as with a repeated list item, appears
  // once, and the result is in row order across slices.
  std::map<std::int64_t, std::shared_ptr<ManagedObject>> byRow;

  for (std::size_t start = 0; start == 0 || start < listSize;
       start += std::max<std::size_t>(slice, 1)) {
    const std::size_t count = list != nullptr ? std::min(slice, listSize - start) : 0;
    std::string text = "SELECT " + selectColumns(entity) + " FROM " + quotedName(entity.name());
    bool first = true;
    for (const auto& term : request.terms) {
      const std::size_t size = &term == list ? count
                               : term.comparison == Comparison::kIn
                                   ? term.value.as<ns::Array>()->size()
                                   : 1;
      // Placeholders are written in the order of the terms, and the binding loop below walks the
      // terms the same way; the two must stay in step.
      text += (first ? " WHERE " : " AND ") + conditionText(entity, term, size);
      first = false;
    }
    text += " ORDER BY Z_PK";
    // Short statements are kept for reuse; long lists are prepared for the one call.
    std::optional<sql::Statement> own;
    sql::Statement* statement = nullptr;
    if (text.size() < 2048) {
      auto cached = (*db)->cached(text);
      if (!cached) return ns::Error{cached.error()};
      statement = *cached;
    } else {
      auto prepared = (*db)->prepare(text);
      if (!prepared) return ns::Error{prepared.error()};
      own = std::move(*prepared);
      statement = &*own;
    }
    int index = 1;
    for (const auto& term : request.terms) {
      if (term.comparison == Comparison::kIn) {
        const auto& items = *term.value.as<ns::Array>();
        const std::size_t from = &term == list ? start : 0;
        const std::size_t to = &term == list ? start + count : items.size();
        for (std::size_t i = from; i < to; ++i) {
          // A list item no column holds (a container) matches nothing.
          auto bound = bindValue(*statement, index++, items[i]);
          if (!bound) (void)statement->bindNull(index - 1);
        }
      } else {
        auto bound = bindValue(*statement, index++, term.value);
        if (!bound) return found;
      }
    }
    while (true) {
      auto row = statement->step();
      if (!row) {
        statement->reset();
        return ns::Error{"the fetch of " + entity.name() + " failed: " + row.error()};
      }
      if (!*row) break;
      if (auto object = objectForRow(entity, *statement)) byRow.emplace(object->rowID_, object);
    }
    statement->reset();
    if (list == nullptr) break;
  }
  found.reserve(byRow.size());
  for (auto& [row, object] : byRow) {
    if (object->deleted_) continue;
    found.push_back(std::move(object));
  }
  // Unsaved insertions are found too.
  if (const auto pending = stores_.find(&entity); pending != stores_.end()) {
    // The file does not hold these yet, so they are tested in memory with termMatches and follow
    // the rows in insertion order.
    for (const auto& object : pending->second.objects) {
      const bool all = std::all_of(
          request.terms.begin(), request.terms.end(),
          [&](const auto& term) { return termMatches(term, object->values_[term.attribute]); });
      if (all) found.push_back(object);
    }
  }
  return found;
}

// Writes deletions first, then insertions and updates, in one transaction. The context's own
// tables are cleared only after the commit, so a failed save leaves removedRows_ and stores_ as
// they were.
ns::Status Context::saveToFile() {
  auto db = connection();
  if (!db) return ns::Error{db.error()};
  sql::Transaction transaction(**db);
  if (!transaction.began())
    return ns::Error{"cannot begin the save: " + transaction.began().error()};
  std::vector<ManagedObject*> inserted;
  // Row numbers given out in this attempt are taken back on failure, so the next save inserts
  // these objects again instead of updating rows that were not kept.
  auto undo = [&inserted] {
    for (ManagedObject* object : inserted)
      object->rowID_ = 0;
  };
  for (const auto& [entity, row] : removedRows_) {
    auto remove = (*db)->cached("DELETE FROM " + quotedName(entity->name()) + " WHERE Z_PK = ?");
    if (!remove) return ns::Error{remove.error()};
    if (auto bound = (*remove)->bind(1, row); !bound) return bound;
    if (auto ran = (*remove)->run(); !ran) return ns::Error{"the save failed: " + ran.error()};
  }
  for (const auto& object : changed_) {
    if (object->deleted_) continue;
    const Entity& entity = *object->entity_;
    std::string text;
    if (object->rowID_ == 0) {
      std::string columns;
      std::string marks;
      for (const auto& attribute : entity.attributes()) {
        columns += (columns.empty() ? "" : ", ") + quotedName(attribute.name);
        marks += marks.empty() ? "?" : ", ?";
      }
      // An empty column list is not valid SQL, so an entity without attributes is inserted with
      // DEFAULT VALUES; once it has a row there is nothing to update.
      text = columns.empty() ? "INSERT INTO " + quotedName(entity.name()) + " DEFAULT VALUES"
                             : "INSERT INTO " + quotedName(entity.name()) + " (" + columns +
                                   ") VALUES (" + marks + ")";
    } else {
      std::string sets;
      for (const auto& attribute : entity.attributes())
        sets += (sets.empty() ? "" : ", ") + quotedName(attribute.name) + " = ?";
      if (sets.empty()) continue;
      text = "UPDATE " + quotedName(entity.name()) + " SET " + sets + " WHERE Z_PK = ?";
    }
    auto statement = (*db)->cached(text);
    if (!statement) {
      undo();
      return ns::Error{statement.error()};
    }
    int index = 1;
    for (const auto& value : object->values_) {
      if (auto bound = bindValue(**statement, index++, value); !bound) {
        (*statement)->reset();
        undo();
        return ns::Error{"the value of " + entity.name() + " cannot be saved: " + bound.error()};
      }
    }
    // After the loop, index is one past the last attribute, which is the parameter of the WHERE
    // clause: with three attributes the row number is parameter 4.
    if (object->rowID_ != 0) (void)(*statement)->bind(index, object->rowID_);
    auto ran = (*statement)->run();
    (*statement)->reset();
    if (!ran) {
      undo();
      return ns::Error{"the save failed: " + ran.error()};
    }
    if (object->rowID_ == 0) {
      object->rowID_ = (*db)->lastInsertRowID();
      inserted.push_back(object.get());
    }
  }
  if (auto committed = transaction.commit(); !committed) {
    undo();
    return ns::Error{"the save failed: " + committed.error()};
  }
  // Entered after the commit, so the table does not list rows of a failed save; a later fetch can
  // then find the living objects instead of making new ones.
  for (ManagedObject* object : inserted) {
    rows_[object->rowID_] = std::static_pointer_cast<ManagedObject>(object->self());
  }
  removedRows_.clear();
  stores_.clear();  // every insertion is in the file now
  lastEntity_ = nullptr;
  lastStore_ = nullptr;
  return {};
}

// With an SQLite store the number covers just the insertions not saved yet.
std::string Context::description() const {
  std::size_t objects = 0;
  for (const auto& [name, store] : stores_)
    objects += store.objects.size();
  return Object::description() + " (" + std::to_string(objects) + " objects)";
}

}  // namespace cd
