/*
 * Answers the registry lookups from keys held in memory: OpenKeyReadOnly points open_ at the value
 * list of the key, and GetValueNames and ReadString read through it, returning nothing while no
 * key is open.
 */
#include "platform/registry.h"

bool MemoryRegistry::OpenKeyReadOnly(const std::string& key) {
  auto it = keys_.find(key);
  open_ = it == keys_.end() ? nullptr : &it->second;
  return open_ != nullptr;
}

std::vector<std::string> MemoryRegistry::GetValueNames() {
  std::vector<std::string> names;
  if (!open_) return names;
  for (const auto& [name, value] : *open_) names.push_back(name);
  return names;
}

std::string MemoryRegistry::ReadString(const std::string& name) {
  if (!open_) return {};
  for (const auto& [n, value] : *open_) {
    if (n == name) return value;
  }
  return {};
}
