// The graph window "KOVA GRAPH": the loaded samples as a strip chart around
// the cursor sample, with time scale, curve switches, the mouse mark for the
// statistics window and printing.
#pragma once

#include <QString>
#include <memory>

#include "app/vcl.h"
#include "viewer/graph_data.h"

class QPrinter;

// The window's controls: name, kind, left, top, width, height, layout text.
// Controls below y = 520 lie outside the 800 x 550 window.
// clang-format off
#define KOVA_FORM2_CONTROLS(X) \
  X(Label5, Label, 200, 16, 24, 16, "FILE") \
  X(ComboBox2, ComboBox, 608, 16, 49, 21, "X") \
  X(ComboBox1, ComboBox, 664, 16, 65, 21, "分") \
  X(Button2, Button, 736, 15, 49, 23, "印刷") \
  X(CheckBox1, CheckBox, 112, 24, 13, 13, "") \
  X(CheckBox2, CheckBox, 112, 48, 13, 13, "") \
  X(CheckBox3, CheckBox, 112, 80, 13, 13, "") \
  X(Label1, Label, 744, 454, 30, 16, "count") \
  X(Label2, Label, 40, 480, 8, 16, "s") \
  X(Label4, Label, 352, 480, 8, 16, "p") \
  X(Label3, Label, 704, 480, 8, 16, "e") \
  X(ScrollBar1, ScrollBar, 40, 500, 697, 17, "") \
  X(Edit8, Edit, 440, 528, 65, 21, "Edit8") \
  X(Edit2, Edit, 576, 528, 65, 21, "Edit2") \
  X(Edit3, Edit, 656, 528, 65, 21, "Edit3") \
  X(Memo1, Memo, 120, 560, 185, 89, "aho") \
  X(Edit4, Edit, 576, 576, 65, 21, "Edit4") \
  X(Button1, Button, 672, 576, 75, 25, "Button1") \
  X(Edit5, Edit, 576, 600, 65, 21, "Edit5") \
  X(Button4, Button, 672, 600, 75, 25, "Button4") \
  X(Edit6, Edit, 576, 624, 65, 21, "Edit6") \
  X(Button3, Button, 672, 624, 75, 25, "Button3") \
  X(Edit7, Edit, 656, 624, 65, 21, "Edit7") \
  X(Edit1, Edit, 576, 672, 65, 21, "VOID")
// clang-format on

class TForm2 : public TForm, public kova::SampleColumns {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  // ---- controls
#define KOVA_FORM2_DECLARE(name, kind, l, t, w, h, text) T##kind* name = nullptr;
  KOVA_FORM2_CONTROLS(KOVA_FORM2_DECLARE)
#undef KOVA_FORM2_DECLARE
  std::unique_ptr<QPrinter> PrintDialog1;  // the print dialog's printer, kept between prints

  // ---- data loading (SampleTime ... SampleLabel come from kova::SampleColumns)
  int OriginX = 28;
  int OriginY = 0;
  int BackwardSteps = 0;
  int MarkerLines = 0;     // of the last parse: marker lines skipped
  int FlaggedRecords = 0;  // of the last parse: records whose time did not run forward
  // The title of the data the window holds (`DataTitle` when it was handed
  // over), shown above the chart: a later title names data not drawn here.
  QString ShownTitle;

  // ---- navigation, kept for the program's life
  int TimeMul = 1;
  int TimeDiv = 1;
  int TimeStep = 300;
  int MarkOffset = 0;
  int StatAxis = 0;
  QString StartText;

  // ---- written by the paint
  int CursorX = 0;
  int CursorY = 0;
  int StatStart = 0;
  int StatEnd = 0;
  QString EndText;

  // Leave out strokes that later ones paint over (same picture, faster);
  // tests switch it off to compare.
  bool ReduceHiddenStrokes = true;

  // ---- handlers
  void FormCreate();
  void FormShow();
  void FormPaint();
  void FormClose();
  void FormMouseDown(int x, int y);
  void Button1Click();
  void Button4Click();
  void Button2Click();
  void ScrollBar1Change();
  void ComboBox1Change();
  void ComboBox2Change();
  void CheckBox1Click();
  void CheckBox2Click();
  void CheckBox3Click();
  void Edit1DblClick();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void CreateControls();
  bool ChartKey(const QKeyEvent& e);
};

extern TForm2* Form2;
