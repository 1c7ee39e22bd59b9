// The receive dispatcher fed arbitrary byte streams in every mode, through
// the real port layer on a pseudo-terminal. The first input byte picks the
// mode; the rest arrives on the line in one or more chunks.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/form1.h"
#include "app/globals.h"
#include "app/program.h"
#include "app/ui_seam.h"
#include "link/apd_com_port.h"
#include "platform/registry.h"
#include "protocol/firmware.h"

namespace {

// Every message and dialog is answered at once.
struct SilentUi final : UiSeam {
  void Message(const QString&, MsgIcon) override {}
  bool InputQuery(const QString&, const QString&, QString&) override { return false; }
  std::optional<QString> SaveFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<QString> OpenFile(const FileDialogRequest&) override { return std::nullopt; }
  bool PrintDialog(QPrinter&, QWidget*) override { return false; }
  std::optional<int> ChoosePort(const QStringList&) override { return std::nullopt; }
};

struct Harness {
  int master = -1;
  int keeper = -1;
  std::string slave;
  SilentUi ui;
  MemoryRegistry registry;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<Program> program;

  Harness() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "fuzz_dispatcher";
    static char* argv[] = {arg0, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    grantpt(master);
    unlockpt(master);
    slave = ptsname(master);
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    keeper = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    SetUi(&ui);
    Registry = &registry;
    kova::SetUploadWaitLimitsForTests({50, 50});
    SetPortPathResolver([this](int) { return slave; });
    program = std::make_unique<Program>();
    Form1->Timer1->SetInterval(0);
  }

  void Drain() {
    char buf[4096];
    while (read(master, buf, sizeof buf) > 0) {
    }
  }
};

Harness& H() {
  static Harness h;
  return h;
}

void Prepare(uint8_t mode) {
  TForm1& f = *Form1;
  f.Timer1->SetInterval(0);
  f.OnlineLineIndex = 0;
  f.FirmwareUploadActive = 0;
  f.AxisMonitorActive = 0;
  f.DownloadActive = 0;
  f.LinkUp = 1;
  f.Connected = 1;
  f.ReplyLength = 0;
  f.ReplyLine[0] = '\0';
  f.PendingCommand1[0] = f.PendingCommand2[0] = f.PendingCommand3[0] = '\0';
  f.StatusRefreshPending = mode & 0x10 ? 1 : 0;
  if (f.Memo1->Count() > 2000) f.Memo1->Clear();
  switch (mode % 6) {
    case 0:
      break;  // ordinary replies
    case 1:
      f.LinkUp = 0;
      break;
    case 2:
      f.DownloadActive = 1;
      RecordCount = 0;
      break;
    case 3:
      f.AxisMonitorActive = 1;
      break;
    case 4:
      f.OnlineLineIndex = 1;
      f.OnlineCharPos = 0;
      f.OnlineLineTotal = 200 * (1 + mode / 64);
      f.OnlineStartText = "2010/05/06 09:05:30";
      break;
    case 5:
      // An upload in the middle of a long image: every answer sends a line
      // (the end of it, where the wait for 'M' runs, is reached with mode 0x45 and up).
      f.FirmwareLines.assign(1000, ":00000001FF");
      DataLineCount = 1000;
      f.FirmwareLineIndex = mode >= 0x45 ? 999 : 1;
      f.FirmwareUploadActive = 1;
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Harness& h = H();
  Prepare(data[0]);
  Form1->ApdComPort1->SetOpen(true);
  Form1->ApdComPort1->FlushInBuffer();
  h.Drain();
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // Two chunks, so lines and prompts also arrive split between events.
  const size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  for (const std::string& chunk : {bytes.substr(0, cut), bytes.substr(cut)}) {
    if (chunk.empty()) continue;
    if (write(h.master, chunk.data(), chunk.size()) < 0) return 0;
    QElapsedTimer t;
    t.start();
    // Until the port has taken everything (or closed), bounded in time.
    while (t.elapsed() < 200) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      // The line's input queue is shared by every descriptor of its device
      // side: once the port has read everything, ours reports nothing.
      pollfd p{h.keeper, POLLIN, 0};
      if (!Form1->ApdComPort1->Open() || poll(&p, 1, 0) == 0) break;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    h.Drain();
  }
  // The state the handlers rely on stays within its bounds.
  if (Form1->ReplyLength < 0 || Form1->ReplyLength > 127) abort();
  if (RecordCount < 0 || RecordCount > kRecordLinesCapacity) abort();
  if (Form1->OnlineLineIndex < 0 || Form1->OnlineLineIndex > TForm1::kOnlineSlots) abort();
  Form1->ApdComPort1->SetOpen(false);
  return 0;
}
