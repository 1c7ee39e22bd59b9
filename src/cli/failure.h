// What ends a command before it is done: an exit code and the message.
#pragma once

#include <QString>

namespace kova::cli {

struct Failure {
  int code;
  QString text;
};

}  // namespace kova::cli
