#include "app/hand_over.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/application.h"
#include "app/form1.h"
#include "app/globals.h"
#include "platform/single_instance.h"

namespace kova {
namespace {

// Qt's command-line options that take the next argument as their value.
constexpr std::array<std::string_view, 12> kQtOptionsWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "style", "stylesheet", "display", "geometry"};

bool TakesValue(std::string_view option) {
  option.remove_prefix(option.starts_with("--") ? 2 : 1);
  if (option.find('=') != std::string_view::npos) return false;
  return std::find(kQtOptionsWithValue.begin(), kQtOptionsWithValue.end(), option) != kQtOptionsWithValue.end();
}

// How long a file handed over waits for a running handler (a dialog) to end.
constexpr int kRetryMs = 250;

void OpenWhenIdle(const QString& path) {
  if (InsideHandler()) {
    QTimer::singleShot(kRetryMs, QCoreApplication::instance(), [path] { OpenWhenIdle(path); });
    return;
  }
  OpenFileAsGraph(path);
}

}  // namespace

std::optional<std::string> FileArgument(const std::vector<std::string>& args) {
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
      continue;
    }
    if (options && a.size() > 1 && a[0] == '-') {
      if (TakesValue(a)) ++i;
      continue;
    }
    if (a.empty()) continue;
    return a;
  }
  return std::nullopt;
}

std::optional<std::string> FileArgument(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return FileArgument(args);
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
  return ec ? path : p.string();
}

void OpenFileAsGraph(const QString& path) {
  if (Form1 == nullptr) return;
  RunHandler([&] {
    Form1->LoadDataFile(path);
    DataTitle = path;
    Form1->Button12Click();
  });
}

void BringMainWindowToFront() {
  if (Form1 == nullptr) return;
  Form1->setWindowState((Form1->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  Form1->show();
  Form1->raise();
  Form1->activateWindow();
}

void ReceiveHandOver(const std::string& path) {
  BringMainWindowToFront();
  if (!path.empty()) OpenWhenIdle(QFile::decodeName(QByteArray::fromStdString(path)));
}

HandOverReceiver::HandOverReceiver(std::unique_ptr<InstanceMarker> marker) : marker_(std::move(marker)) {
  marker_->Listen([this] {
    // On the marker's thread: only post to the window thread. The thread ends
    // before this object does, so `this` outlives every call.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!marker_) return;
          for (const std::string& path : marker_->TakeHandOvers()) ReceiveHandOver(path);
        },
        Qt::QueuedConnection);
  });
}

// The marker's thread is joined first; the posted calls still waiting die with the object.
HandOverReceiver::~HandOverReceiver() { marker_.reset(); }

}  // namespace kova
