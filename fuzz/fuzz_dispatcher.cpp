// The receive dispatcher fed arbitrary byte streams through the real port
// layer on a pseudo-terminal, after the program's own handler started the
// exchange the bytes answer.
//
// Input: byte 0 picks the handler (its low four bits) and its variant (the
// high bits); byte 1 says where the stream is cut in two, so that lines and
// prompts also arrive split between events; the rest is what the logger
// sends. Inputs of a whole download or a whole five-second capture are about
// 8 KB: run with -max_len of at least 8192 (scripts/fuzz gives 20000, enough
// to fill the port's 8 KB ring too).
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/application.h"
#include "app/form1.h"
#include "base/globals.h"
#include "base/kept_recordings.h"
#include "app/program.h"
#include "app/ui_seam.h"
#include "link/apd_com_port.h"
#include "platform/registry.h"
#include "protocol/firmware.h"

namespace {

// Every message and dialog is answered at once; the online capture's input
// box gets the number of seconds the input chose.
struct FuzzUi final : UiSeam {
  QString seconds = QStringLiteral("5");
  bool Question(const QString&) override { return true; }
  void Message(const QString&, MsgIcon) override {}
  bool InputQuery(const QString&, const QString&, QString& value) override {
    value = seconds;
    return true;
  }
  std::optional<QString> SaveFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<QString> OpenFile(const FileDialogRequest&) override { return std::nullopt; }
  bool PrintDialog(QPrinter&, QWidget*) override { return false; }
  std::optional<int> ChoosePort(const QStringList&) override { return std::nullopt; }
};

struct Harness {
  int master = -1;
  int keeper = -1;
  std::string slave;
  FuzzUi ui;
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
    // The recordings the program keeps go to a folder of this run, not to the
    // person's documents.
    static QTemporaryDir kept;
    kova::SetKeptRootForTests(kept.path());
    // The logger's port is COM1, as when it is plugged in: the monitor's
    // poll tick finds it.
    registry.SetKey(kSerialCommKey, {{"\\Device\\VCP0", "COM1"}});
    registry.SetKey(kLoggerKey, {{"FriendlyName", "USB Serial Port (COM1)"}});
    Registry = &registry;
    SetPortPathResolver([this](int) { return slave; });
    program = std::make_unique<Program>();
    Form1->Session->Timer1->SetInterval(0);
  }

  void Drain() {
    char buf[4096];
    while (read(master, buf, sizeof buf) > 0) {
    }
  }

  // Writes all of `bytes` while the program reads, then waits (bounded)
  // until the port has taken everything or closed.
  void Send(const std::string& bytes) {
    size_t off = 0;
    QElapsedTimer t;
    t.start();
    while (off < bytes.size() && t.elapsed() < 2000) {
      const ssize_t n = write(master, bytes.data() + off, bytes.size() - off);
      if (n > 0) {
        off += static_cast<size_t>(n);
      } else {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        Drain();
      }
    }
    t.restart();
    while (t.elapsed() < 300) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      // The line's input queue is shared by every descriptor of its device
      // side: once the port has read everything, ours reports nothing.
      pollfd p{keeper, POLLIN, 0};
      if (!Form1->Session->ApdComPort1->Open() || poll(&p, 1, 0) == 0) break;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    Drain();
  }
};

Harness& H() {
  static Harness h;
  return h;
}

// Back to a linked, idle program: whatever the last input left running ends.
void Reset() {
  TForm1& f = *Form1;
  if (f.Session->LoaderHeld()) RunHandler([&] { f.Session->EndUpdate(false); });  // the person's "中止"
  f.Session->Timer1->SetInterval(0);
  f.Session->OnlineLineIndex = 0;
  f.Session->FirmwareUploadActive = 0;
  f.Session->FirmwareAwaitingPrompt = 0;
  if (f.Session->AxisMonitorActive != 0) f.Button10Click();  // the monitor's own switch
  f.Session->DownloadActive = 0;
  f.Session->LinkUp = 1;
  f.Session->Connected = 1;
  f.Session->AutoConnectDone = 1;
  f.Session->MonitorPollSent = 0;
  f.Session->StatusRefreshPending = 0;
  f.Session->ReplyLength = 0;
  f.Session->ReplyLine[0] = '\0';
  f.Session->PendingCommand1[0] = f.Session->PendingCommand2[0] = f.Session->PendingCommand3[0] = '\0';
  f.Session->SetValue(kova::Shown::PortFound, QStringLiteral("COM1"));
  if (f.Memo1->Count() > 2000) f.Memo1->Clear();
  f.Session->Timer1->SetInterval(0);
  f.Session->ApdComPort1->SetOpen(false);
}

// Starts the exchange with the program's own handler, as the operator (or
// the periodic tick) would.
void StartHandler(uint8_t choice) {
  TForm1& f = *Form1;
  Harness& h = H();
  switch (choice & 0x0F) {
    default:
    case 0:
      f.Button8Click();  // "VER": the status request
      break;
    case 1:
      f.Button4Click();  // connect: the first bytes link, the prompts release two status requests
      break;
    case 2:
      f.Button3Click();  // downloads "G", "G", "D", "C"
      break;
    case 3:
      f.Button28Click();
      break;
    case 4:
      f.Button30Click();
      break;
    case 5:
      f.Button47Click();
      break;
    case 6:
      f.Button10Click();  // the monitor, then the tick that polls it
      f.Session->Timer1Timer();
      break;
    case 7:
      // The online capture: 5 seconds (1000 lines, 8 KB) unless asked for more.
      h.ui.seconds = choice & 0x80 ? QStringLiteral("6") : QStringLiteral("5");
      f.Button40Click();
      break;
    case 8:
      // "Start", then "Update" once the loader's prompt is on the line; the
      // variant sends a two-line image, so the first answer ends the upload.
      f.Button37Click();
      if ((choice & 0x40) && f.Memo1->Count() >= 2) {
        const std::string first = f.Memo1->Line(0), last = f.Memo1->Line(f.Memo1->Count() - 1);
        f.Memo1->Clear();
        f.Memo1->Add(first);
        f.Memo1->Add(last);
      }
      if (write(h.master, "#", 1) != 1) return;
      f.Button39Click();
      break;
    case 9:
      f.Button35Click();  // a setting command: its queued status request follows the prompt
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Harness& h = H();
  Reset();
  Form1->Session->ApdComPort1->FlushInBuffer();
  h.Drain();
  RunHandler([&] { StartHandler(data[0]); });
  Form1->Session->Timer1->SetInterval(0);  // no tick runs into the exchange
  h.Drain();
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t cut = bytes.size() * data[1] / 256;
  for (const std::string& chunk : {bytes.substr(0, cut), bytes.substr(cut)}) {
    if (!chunk.empty()) h.Send(chunk);
  }
  // The state the handlers rely on stays within its bounds.
  if (Form1->Session->ReplyLength < 0 || Form1->Session->ReplyLength > 127) abort();
  // Outside a download RecordCount is the count a "@C" line announced, any
  // value; the records stored never pass the table.
  if (Form1->Session->RecordCount < 0) abort();
  if (Form1->Session->DownloadActive != 0 && Form1->Session->RecordCount > kRecordLinesCapacity) abort();
  if (Form1->Session->DataLineCount < 0 || Form1->Session->DataLineCount > kRecordLinesCapacity) abort();
  if (Form1->Session->OnlineLineIndex < 0 || Form1->Session->OnlineLineIndex > LoggerSession::kOnlineSlots) abort();
  if (Form1->Session->DownloadActive != 0 && static_cast<uint64_t>(Form1->Session->RecordCount) > Form1->Session->ReceivedRecordLines) abort();
  Form1->Session->ApdComPort1->SetOpen(false);
  return 0;
}
