// The whole way of a data file to the screen: "FILE" reads it, "グラフ" hands
// it to the graph window, which parses and paints it; a key moves the
// cursor, a mark computes the statistics and their window shows them. The
// first three input bytes pick the time scale and the curves, the key and
// the mark's place; the rest is the file.
#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/application.h"
#include "app/form1.h"
#include "base/globals.h"
#include "app/program.h"
#include "app/ui_seam.h"
#include "platform/registry.h"
#include "viewer/form2.h"
#include "viewer/form4.h"
#include "viewer/graph_data.h"

namespace {

// Every dialog answers at once; the open dialog names the fuzzed file.
struct SilentUi final : UiSeam {
  QString file;
  bool Question(const QString&) override { return true; }
  void Message(const QString&, MsgIcon) override {}
  bool InputQuery(const QString&, const QString&, QString&) override { return false; }
  std::optional<QString> SaveFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<QString> OpenFile(const FileDialogRequest&) override { return file; }
  bool PrintDialog(QPrinter&, QWidget*) override { return false; }
  std::optional<int> ChoosePort(const QStringList&) override { return std::nullopt; }
};

struct Harness {
  SilentUi ui;
  MemoryRegistry registry;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<QTemporaryDir> dir;
  std::unique_ptr<Program> program;

  Harness() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "fuzz_graph_window";
    static char* argv[] = {arg0, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
    dir = std::make_unique<QTemporaryDir>();
    ui.file = dir->filePath(QStringLiteral("KOVA.csv"));
    SetUi(&ui);
    Registry = &registry;
    program = std::make_unique<Program>();
    Form1->Session->Timer1->SetInterval(0);
  }
};

// Never destroyed: at exit the window system's devices are gone before the
// application object would be.
Harness& H() {
  static Harness* h = new Harness;
  return *h;
}

constexpr Qt::Key kKeys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Harness& h = H();
  {
    std::ofstream out(h.ui.file.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 3), static_cast<std::streamsize>(size - 3));
  }
  TForm2& g = *Form2;
  const int scales = g.ComboBox1->ItemCount();
  g.ComboBox1->SetText(g.ComboBox1->Item(data[0] % scales));
  RunHandler([&] { g.ComboBox1Change(); });
  g.CheckBox1->SetChecked(data[0] & 0x20);
  g.ComboBox2->SetText(QString(QChar(u'X' + data[0] % 3)));
  RunHandler([&] { g.ComboBox2Change(); });

  RunHandler([] { Form1->Button11Click(); });
  RunHandler([] { Form1->Button12Click(); });
  QKeyEvent key(QEvent::KeyPress, kKeys[data[1] % 6], Qt::NoModifier);
  QApplication::sendEvent(&g, &key);
  g.grab();
  RunHandler([&] { g.FormMouseDown(data[2] * 4, 300); });
  g.grab();
  Form4->Timer1Timer();

  // What the paint and the statistics rely on stays within the columns.
  const int max = g.ScrollBar1->Max();
  if (max < kova::kFirstSampleIndex || max >= kova::kSampleCapacity) abort();
  if (g.StatEnd != 0 && (g.StatEnd < g.StatStart || g.StatEnd > max)) abort();
  if (Form1->Session->DataLineCount < 0 || Form1->Session->DataLineCount > kova::kHandOverLimit) abort();
  return 0;
}
