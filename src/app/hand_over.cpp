#include "app/hand_over.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/application.h"
#include "app/form1.h"
#include "base/globals.h"
#include "app/ui_seam.h"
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

// How long hand-overs wait before they look again whether a running handler
// (a dialog) has ended.
constexpr int kRetryMs = 250;

// The messages shown in full in a round's box; the rest are counted.
constexpr size_t kMessagesShown = 3;

// Stands in for the dialog seam while a round opens its files: messages are
// gathered for the round's one box; everything else goes to the seam.
class GatheringUi final : public UiSeam {
 public:
  struct Shown {
    QString text;
    MsgIcon icon;
  };

  explicit GatheringUi(UiSeam& seam) : seam_(seam) { SetUi(this); }
  ~GatheringUi() override { SetUi(&seam_); }

  void Message(const QString& text, MsgIcon icon) override { shown.push_back({text, icon}); }
  bool Question(const QString& text) override { return seam_.Question(text); }
  bool InputQuery(const QString& caption, const QString& prompt, QString& value) override {
    return seam_.InputQuery(caption, prompt, value);
  }
  std::optional<QString> SaveFile(const FileDialogRequest& r) override { return seam_.SaveFile(r); }
  std::optional<QString> OpenFile(const FileDialogRequest& r) override { return seam_.OpenFile(r); }
  bool PrintDialog(QPrinter& printer, QWidget* parent) override { return seam_.PrintDialog(printer, parent); }
  std::optional<int> ChoosePort(const QStringList& ports) override { return seam_.ChoosePort(ports); }

  std::vector<Shown> shown;

 private:
  UiSeam& seam_;
};

// The one box of a round: a single message as it is; several, the first few
// and how many more; and how many files were not taken at all.
std::optional<GatheringUi::Shown> RoundMessage(const std::vector<GatheringUi::Shown>& shown, size_t dropped) {
  if (shown.size() == 1 && dropped == 0) return shown.front();
  if (shown.empty() && dropped == 0) return std::nullopt;
  QStringList parts;
  MsgIcon icon = dropped > 0 ? MsgIcon::Stop : MsgIcon::Information;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i].icon == MsgIcon::Stop) icon = MsgIcon::Stop;
    if (i < kMessagesShown) parts << shown[i].text;
  }
  if (shown.size() > kMessagesShown) {
    parts << QStringLiteral("ほかに %1 件のメッセージがありました（表示は省きました）。")
                 .arg(shown.size() - kMessagesShown);
  }
  if (dropped > 0) {
    parts << QStringLiteral("短い間に渡されたファイルが多すぎたため、%1 件は開いていません。").arg(dropped);
  }
  return GatheringUi::Shown{parts.join(QStringLiteral("\n\n")), icon};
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
    Form1->Session->DataTitle = path;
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

HandOverReceiver::HandOverReceiver(std::unique_ptr<InstanceMarker> marker) : marker_(std::move(marker)) {
  retry_.setSingleShot(true);
  retry_.setInterval(kRetryMs);
  connect(&retry_, &QTimer::timeout, this, [this] { Deliver(); });
  marker_->Listen([this] {
    // On the marker's thread: only post to the window thread, once until it
    // has run. The thread ends before this object does, so `this` outlives
    // every call.
    if (posted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
          posted_ = false;
          Deliver();
        },
        Qt::QueuedConnection);
  });
}

// The marker's thread is joined first; the posted calls still waiting die with the object.
HandOverReceiver::~HandOverReceiver() { marker_.reset(); }

void HandOverReceiver::Deliver() {
  if (!marker_) return;
  // While the logger is in its loader the reply area holds the lines the
  // update sends: the files wait until the update has ended.
  const bool loader = Form1 != nullptr && Form1->Session->LoaderHeld();
  if (InsideHandler() || delivering_ || loader) {
    if (!retry_.isActive()) retry_.start(kRetryMs);
    return;
  }
  const std::vector<std::string> paths = marker_->TakeHandOvers();
  const size_t dropped = marker_->Dropped() - droppedTold_;
  if (paths.empty() && dropped == 0) return;
  droppedTold_ += dropped;
  delivering_ = true;
  BringMainWindowToFront();
  UiSeam& seam = Ui();
  std::vector<GatheringUi::Shown> shown;
  {
    GatheringUi gathering(seam);
    for (const std::string& path : paths) {
      if (!path.empty()) OpenFileAsGraph(QFile::decodeName(QByteArray::fromStdString(path)));
    }
    shown = std::move(gathering.shown);
  }
  // Shown as a handler's box: hand-overs arriving meanwhile wait for it.
  if (const std::optional<GatheringUi::Shown> box = RoundMessage(shown, dropped)) {
    RunHandler([&] { seam.Message(box->text, box->icon); });
  }
  delivering_ = false;
  if (marker_->Waiting() > 0) retry_.start(0);
}

}  // namespace kova
