// A data file named on the command line (a file manager's "Open with"), and
// the hand-over from a later copy of the same session: the running window
// comes to the front and opens the file the way "FILE" and "グラフ" do.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class InstanceMarker;

namespace kova {

// The file named by the arguments after the program's name: the first one
// that is not an option. Qt's own options are skipped with their values;
// "--" ends the options.
std::optional<std::string> FileArgument(const std::vector<std::string>& args);
std::optional<std::string> FileArgument(int argc, char** argv);

// `path` made absolute against this process's working folder, so that a
// copy started elsewhere means the same file.
std::string AbsolutePath(const std::string& path);

// What "FILE" does with `path` as the chosen name, then "グラフ". Runs as an
// event handler: an error ends it in the exception box.
void OpenFileAsGraph(const QString& path);

// Raises, activates and un-minimises the main window.
void BringMainWindowToFront();

// Holds the single-instance marker for the run and takes the hand-overs of
// later copies on the window thread, in rounds: the window comes to the
// front, then each file waiting (at most kMaxWaitingHandOvers; the marker
// drops and counts the rest) is opened as "FILE" and "グラフ" would. While a
// handler of the program runs (one of its dialogs is open) the files wait
// until it has ended. The messages of a round are gathered and shown as one
// box when it ends, so a flood of hand-overs brings one box at a time.
// Destroying it releases the marker; hand-overs not yet handled are dropped.
class HandOverReceiver : public QObject {
 public:
  explicit HandOverReceiver(std::unique_ptr<InstanceMarker> marker);
  ~HandOverReceiver() override;

 private:
  void Deliver();

  std::unique_ptr<InstanceMarker> marker_;
  std::atomic<bool> posted_{false};
  QTimer retry_;
  bool delivering_ = false;
  size_t droppedTold_ = 0;
};

}  // namespace kova
