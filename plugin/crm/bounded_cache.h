#pragma once

// A named cache of at most `limit` entries. When an insert finds it full, the entry used least
// recently goes first: looking an entry up or storing it counts as a use. Safe from any thread;
// values that leave the cache are released after its lock is let go, so a value's destructor may
// use the cache.

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv::crm {

template <class Key, class Value>
class BoundedCache {
 public:
  BoundedCache(std::string name, std::size_t limit) : name_(std::move(name)), limit_(limit) {}

  const std::string& name() const noexcept { return name_; }
  std::size_t countLimit() const noexcept { return limit_; }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

  std::optional<Value> find(const Key& key) {
    std::lock_guard lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->second;
  }

  void insert(const Key& key, Value value) {
    std::vector<Value> dropped;
    std::lock_guard lock(mutex_);
    if (const auto found = index_.find(key); found != index_.end()) {
      dropped.push_back(std::exchange(found->second->second, std::move(value)));
      entries_.splice(entries_.begin(), entries_, found->second);
      return;
    }
    entries_.emplace_front(key, std::move(value));
    index_.emplace(key, entries_.begin());
    while (entries_.size() > limit_) {
      index_.erase(entries_.back().first);
      dropped.push_back(std::move(entries_.back().second));
      entries_.pop_back();
    }
  }

  void erase(const Key& key) {
    std::optional<Value> dropped;
    std::lock_guard lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) return;
    dropped = std::move(found->second->second);
    entries_.erase(found->second);
    index_.erase(found);
  }

 private:
  using Entries = std::list<std::pair<Key, Value>>;

  const std::string name_;
  const std::size_t limit_;
  mutable std::mutex mutex_;
  Entries entries_;  // the latest used first
  std::unordered_map<Key, typename Entries::iterator> index_;
};

}  // namespace qv::crm
