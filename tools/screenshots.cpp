// Makes the README's screenshots: the real program against the logger
// emulator, driven through a first download the way a person does it
// (connect, "VER", "取得", "保存", "グラフ", a mark in the graph), each
// window grabbed as it shows. scripts/screenshots runs it under Xvfb.
//   kova-view-screenshots OUTPUT-FOLDER
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <functional>

#include "app/demo_logger.h"
#include "app/form1.h"
#include "base/globals.h"
#include "link/apd_com_port.h"
#include "viewer/form2.h"
#include "viewer/form4.h"

namespace {

QDir g_out;

void Need(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "screenshots: %s did not happen\n", what);
  std::exit(1);
}

void WaitFor(const std::function<bool()>& done, const char* what) { Need(QTest::qWaitFor(done, 60000), what); }

void Save(const QImage& image, const char* name) {
  const QString path = g_out.filePath(QString::fromLatin1(name));
  Need(image.save(path), name);
  std::printf("%s\n", qPrintable(path));
}

void Save(QWidget& window, const char* name) {
  QCoreApplication::processEvents();
  Save(window.grab().toImage(), name);
}

// An exchange with the logger has ended: the port is closed again.
bool ExchangeOver() { return !Form1->Session->ApdComPort1->Open(); }

void Click(QWidget* control) { QTest::mouseClick(control, Qt::LeftButton); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kova-view-screenshots OUTPUT-FOLDER\n");
    return 2;
  }
  DemoLogger demo;
  QApplication app(argc, argv);
  QTranslator qtJapanese;
  PrepareApplication(qtJapanese);
  g_out = QDir(QString::fromLocal8Bit(argv[1]));
  Need(g_out.mkpath(QStringLiteral(".")), "making the output folder");
  const PlatformSetup setup = demo.Setup();
  Registry = setup.registry;
  SetPortPathResolver(setup.portPath);

  Program program;
  Form1->show();
  Need(QTest::qWaitForWindowExposed(Form1), "showing the main window");

  // 1. The program finds the logger's port and connects by itself.
  WaitFor([] { return Form1->Image5->isVisible() && ExchangeOver() && Form1->Label18->Caption() != QLatin1String("00"); },
          "connecting");
  Save(*Form1, "01-connected.png");

  // 2. Maximised (as a window manager does it on a 1366 x 768 screen), "VER" reads the settings.
  Form1->SetBounds(0, 0, 1366, 740);
  Click(Form1->Button8);
  WaitFor([] { return Form1->Memo1->Count() > 5 && ExchangeOver(); }, "reading the settings");
  Save(*Form1, "02-settings.png");

  // 3. "取得" downloads the recorded samples.
  Click(Form1->Button30);
  WaitFor([] { return !Form1->Session->DownloadActive() && ExchangeOver() && Form1->Memo1->isVisible(); }, "the download");
  Save(*Form1, "03-download.png");

  // 4. "保存": the save dialog, answered with the name and folder it offers.
  QString saved;
  QTimer::singleShot(0, [&] {
    WaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; }, "the save dialog");
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    Need(QTest::qWaitForWindowExposed(d), "showing the save dialog");
    Save(*d, "04-save.png");
    // The preset name as it stands; the program adds ".csv".
    saved = d->selectedFiles().value(0) + QStringLiteral(".csv");
    static_cast<QDialog*>(d)->accept();
  });
  Click(Form1->Button6);
  Need(QFile::exists(saved), "saving the data file");

  // 5. "グラフ" shows the data set as a chart.
  Click(Form1->Button12);
  Need(QTest::qWaitForWindowExposed(Form2), "showing the graph");
  Save(*Form2, "05-graph.png");

  // 6. A click right of the reference line marks a range; the statistics
  // window shows its maximum, minimum, average and count.
  QTest::mouseClick(Form2, Qt::LeftButton, {}, QPoint(Form2->CursorX + 200, Form2->height() / 2));
  Need(QTest::qWaitForWindowExposed(Form4), "showing the statistics");
  // Its labels are refreshed twice a second; the first refresh shows the start of the range.
  WaitFor([] { return Form4->Label1->Caption().startsWith(QStringLiteral("開始:")); }, "the statistics");
  QCoreApplication::processEvents();
  const QImage graph = Form2->grab().toImage();
  const QImage stats = Form4->grab().toImage();
  // The two windows as they stand on the screen, the statistics window in front.
  const QRect graphAt = Form2->geometry();
  const QRect statsAt = Form4->geometry();
  const QRect both = graphAt.united(statsAt);
  QImage shot(both.size() * graph.devicePixelRatio(), QImage::Format_RGB32);
  shot.setDevicePixelRatio(graph.devicePixelRatio());
  shot.fill(QColor(90, 90, 90));
  QPainter p(&shot);
  p.drawImage(graphAt.topLeft() - both.topLeft(), graph);
  p.drawImage(statsAt.topLeft() - both.topLeft(), stats);
  p.setPen(QColor(60, 60, 60));
  p.drawRect(QRect(statsAt.topLeft() - both.topLeft(), statsAt.size()).adjusted(0, 0, -1, -1));
  p.end();
  Save(shot, "06-statistics.png");
  return 0;
}
