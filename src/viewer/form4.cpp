/*
 * Builds the statistics window: six labels in one column and a 500 ms timer whose tick copies the
 * graph window's start and end texts and the last stored results into the labels. The graph
 * window's paint hands results in through SetStatistics, which only stores them; the labels change
 * on the next tick, not at once. The first show with a known frame re-applies the window's outer
 * size once.
 */
#include "app/form1.h"
#include "viewer/form4.h"

#include <QFont>

#include "app/application.h"
#include "base/globals.h"
#include "viewer/form2.h"

TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent) : TForm(parent) {
  Form4 = this;
  setObjectName(QStringLiteral("Form4"));
  SetCaption(QStringLiteral("計算結果"));
  QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
  f.setPixelSize(12);
  setFont(f);
  // The rows stand 20 pixels apart from 10 down, with Label7, the average, third: after the end
  // text and before the maximum.
  const struct {
    TLabel** label;
    const char* name;
    int top;
  } rows[] = {{&Label1, "Label1", 10}, {&Label2, "Label2", 30}, {&Label7, "Label7", 50},
              {&Label3, "Label3", 70}, {&Label4, "Label4", 90}, {&Label5, "Label5", 110}};
  const int lineHeight = fontMetrics().height();
  for (const auto& row : rows) {
    auto* l = new TLabel(this);
    l->setObjectName(QString::fromLatin1(row.name));
    l->setGeometry(30, row.top, 40, lineHeight);
    l->SetCaption(QString::fromLatin1(row.name));
    *row.label = l;
  }
  // Outer size 263 x 161 at (815, 118); before the first show the frame is unknown.
  SetBounds(815, 118, 263, 161);
  Timer1 = new TTimer(this);
  connect(Timer1, &TTimer::Timer, this, [this] { RunHandler([this] { Timer1Timer(); }); });
  Timer1->SetInterval(500);
}

void TForm4::showEvent(QShowEvent* e) {
  TForm::showEvent(e);
  // The frame is known from the first show on. Placed and sized before it,
  // the window got its frame around the place and size meant for the frame.
  if (!framed_ && FrameExtra() != QSize(0, 0)) {
    framed_ = true;
    // With the frame now known, the same 263 x 161 outer size is set again at the present place;
    // framed_ keeps this to the first such show.
    SetBounds(geometry().x(), geometry().y(), 263, 161);
  }
}

TForm4::~TForm4() {
  if (Form4 == this) Form4 = nullptr;
}

void TForm4::SetStatistics(const std::optional<kova::StatValues>& values) {
  // An empty result keeps the old maximum, minimum and average but sets StatEmpty, so the timer
  // shows the empty lines, and a count of 0.
  if (!values) {
    StatEmpty = true;
    StatCount = 0;
    return;
  }
  StatEmpty = false;
  StatMax = values->max;
  StatMin = values->min;
  StatAverage = values->average;
  StatCount = values->count;
}

void TForm4::Timer1Timer() {
  using kova::StatLine;
  // With no graph window the start and end labels keep their last texts.
  if (Form2) {
    Label1->SetCaption(Form2->StartText);
    Label2->SetCaption(Form2->EndText);
  }
  if (StatEmpty) {
    Label3->SetCaption(kova::StatEmptyLine(StatLine::Max));
    Label4->SetCaption(kova::StatEmptyLine(StatLine::Min));
    Label7->SetCaption(kova::StatEmptyLine(StatLine::Average));
  } else {
    // The stored values are in counts; each line is formatted with the session's ScaleDivisor.
    Label3->SetCaption(kova::StatValueLine(StatLine::Max, StatMax, Form1->Session->ScaleDivisor));
    Label4->SetCaption(kova::StatValueLine(StatLine::Min, StatMin, Form1->Session->ScaleDivisor));
    Label7->SetCaption(kova::StatValueLine(StatLine::Average, StatAverage, Form1->Session->ScaleDivisor));
  }
  Label5->SetCaption(kova::StatCountLine(StatCount));
}
