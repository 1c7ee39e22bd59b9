// Windows: a named mutex created owned; ERROR_ALREADY_EXISTS (or any error)
// means another copy runs.
#include <windows.h>

#include "platform/single_instance.h"

namespace {

class MutexMarker final : public InstanceMarker {
 public:
  explicit MutexMarker(HANDLE h) : h_(h) {}
  ~MutexMarker() override {
    ReleaseMutex(h_);
    CloseHandle(h_);
  }

 private:
  HANDLE h_;
};

}  // namespace

std::unique_ptr<InstanceMarker> TakeInstanceMarker(const std::string& name) {
  HANDLE h = CreateMutexA(nullptr, TRUE, name.c_str());
  DWORD err = GetLastError();
  if (err != 0) {
    if (h) CloseHandle(h);
    return nullptr;
  }
  if (!h) return nullptr;
  return std::make_unique<MutexMarker>(h);
}
