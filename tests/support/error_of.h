// The text of the KovaError a call raises; empty when it raises none.
#pragma once

#include <string>

#include "base/errors.h"

template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const KovaError& e) {
    return e.what();
  }
  return {};
}
