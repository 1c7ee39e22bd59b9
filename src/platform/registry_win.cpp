// Windows: the real registry, read-only, under HKEY_LOCAL_MACHINE.
#include "platform/win32.h"

#include "platform/registry.h"

namespace {

class WinRegistry final : public RegistryReader {
 public:
  ~WinRegistry() override { CloseKey(); }

  bool OpenKeyReadOnly(const std::string& key) override {
    CloseKey();
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &key_) == ERROR_SUCCESS;
  }

  std::vector<std::string> GetValueNames() override {
    std::vector<std::string> names;
    if (!key_) return names;
    for (DWORD i = 0;; ++i) {
      char name[16384];
      DWORD len = sizeof name;
      LONG r = RegEnumValueA(key_, i, name, &len, nullptr, nullptr, nullptr, nullptr);
      if (r == ERROR_MORE_DATA) continue;  // a name longer than any the lookups ask for
      // The end of the list, or the key has gone (the device was removed):
      // every further index fails the same way.
      if (r != ERROR_SUCCESS) break;
      names.emplace_back(name, len);
    }
    return names;
  }

  std::string ReadString(const std::string& name) override {
    if (!key_) return {};
    char data[4096];
    DWORD len = sizeof data;
    DWORD type = 0;
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &len) != ERROR_SUCCESS)
      return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
    std::string s(data, len);
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }

  void CloseKey() override {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::unique_ptr<RegistryReader> CreateSystemRegistry(const std::string&) { return std::make_unique<WinRegistry>(); }
