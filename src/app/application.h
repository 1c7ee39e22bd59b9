// The application object, the exception box and the one place through which
// every event handler runs, so that an error ends the handler and reaches the
// operator while the message loop goes on.
#pragma once

#include <QString>
#include <exception>
#include <utility>

#include "base/errors.h"

struct TApplication {
  QString Title;
};

extern TApplication* Application;


// Shows the exception box: stop icon, application title, one OK button.
void ShowException(const QString& message);

// What the operator is told about an error: a KovaError's own text. Any other
// error (memory ran out, a fault of the program) never shows the library's
// text: the message says what could not be done (`couldNot`, or a general
// sentence when empty) and that no data was lost.
QString ErrorMessage(const std::exception& e, const QString& couldNot = QString());
void ShowException(const std::exception& e);

// Runs `action`; an error that is not a KovaError leaves it as a KovaError
// saying what could not be done ("ファイルを読み込めませんでした").
template <class F>
auto RunAction(const QString& couldNot, F&& action) -> decltype(std::forward<F>(action)()) {
  try {
    return std::forward<F>(action)();
  } catch (const KovaError&) {
    throw;
  } catch (const std::exception& e) {
    throw KovaError(ErrorMessage(e, couldNot));
  }
}

// Runs one event handler. An error raised inside it ends the handler and is
// shown in the exception box; whatever the handler changed before stays.

template <class F>
void RunHandler(F&& handler) {
  struct Depth {
    Depth() { ++HandlerDepth(); }
    ~Depth() { --HandlerDepth(); }
  } depth;
  try {
    std::forward<F>(handler)();
  } catch (const std::exception& e) {
    ShowException(e);
  }
}
