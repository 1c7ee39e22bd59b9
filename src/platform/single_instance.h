// The single-instance marker: a system-wide name that only one running copy
// can hold; the operating system releases it when the process ends, however
// it ends.
#pragma once

#include <memory>
#include <string>

class InstanceMarker {
 public:
  virtual ~InstanceMarker() = default;
};

// Takes the marker `name`. Returns nullptr when another process holds it (or
// it cannot be created); the caller then exits without a sign.
std::unique_ptr<InstanceMarker> TakeInstanceMarker(const std::string& name);
