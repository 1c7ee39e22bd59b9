#include "app/form1.h"
#include "viewer/form2.h"

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QShowEvent>

#include "app/application.h"
#include "base/codec.h"
#include "base/errors.h"
#include "base/globals.h"
#include "app/screen.h"
#include "app/ui_seam.h"
#include "viewer/chart_geometry.h"
#include "viewer/chart_painter.h"
#include "viewer/form4.h"
#include "viewer/statistics.h"

TForm2* Form2 = nullptr;

namespace {

void SetLayoutText(TLabel* w, const QString& t) {
  w->setAutoFillBackground(true);  // labels are opaque over the chart
  w->SetCaption(t);
}
void SetLayoutText(TButton* w, const QString& t) { w->SetCaption(t); }
void SetLayoutText(TEdit* w, const QString& t) { w->SetText(t); }
void SetLayoutText(TComboBox* w, const QString& t) { w->SetText(t); }
void SetLayoutText(TCheckBox* w, const QString& t) {
  w->setAutoFillBackground(true);
  w->SetCaption(t);
}
void SetLayoutText(TScrollBar*, const QString&) {}
void SetLayoutText(TMemo* w, const QString& t) { w->AddText(t); }

}  // namespace

TForm2::TForm2(QWidget* parent) : TForm(parent) {
  Form2 = this;
  setObjectName(QStringLiteral("Form2"));
  SetCaption(QStringLiteral("KOVA GRAPH"));
  // Background in the system window colour, texts black.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QGuiApplication::palette().color(QPalette::Base));
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
  f.setPixelSize(12);
  setFont(f);
  resize(800, 550);
  CreateControls();
  RunHandler([this] { FormCreate(); });
}

TForm2::~TForm2() {
  if (Form2 == this) Form2 = nullptr;
}

void TForm2::CreateControls() {
  const int lineHeight = fontMetrics().height();
#define KOVA_FORM2_CREATE(name, kind, l, t, w, h, text)                                         \
  name = new T##kind(this);                                                                     \
  name->setObjectName(QStringLiteral(#name));                                                   \
  name->setGeometry(l, t, w, std::string_view(#kind) == "Label" ? std::max(h, lineHeight) : h); \
  SetLayoutText(name, QString::fromUtf8(text));
  KOVA_FORM2_CONTROLS(KOVA_FORM2_CREATE)
#undef KOVA_FORM2_CREATE

  Button1->setVisible(false);
  for (const kova::TimeScaleItem& item : kova::kTimeScaleItems) ComboBox1->AddItem(QString::fromUtf8(item.text));
  ComboBox1->AddItem(QStringLiteral(" "));
  ComboBox1->SetText(QStringLiteral("分"));
  for (const char* axis : {"X", "Y", "Z"}) ComboBox2->AddItem(QString::fromLatin1(axis));
  ComboBox2->SetText(QStringLiteral("X"));
  // No data yet: the scroll range is the first sample index only.
  ScrollBar1->setRange(kova::kFirstSampleIndex, kova::kFirstSampleIndex);

  auto handle = [this](auto member) { return [this, member] { RunHandler([&] { (this->*member)(); }); }; };
  connect(ScrollBar1, &TScrollBar::Change, this, handle(&TForm2::ScrollBar1Change));
  connect(ComboBox1, &TComboBox::Change, this, handle(&TForm2::ComboBox1Change));
  connect(ComboBox2, &TComboBox::Change, this, handle(&TForm2::ComboBox2Change));
  connect(CheckBox1, &TCheckBox::Click, this, handle(&TForm2::CheckBox1Click));
  connect(CheckBox2, &TCheckBox::Click, this, handle(&TForm2::CheckBox2Click));
  connect(CheckBox3, &TCheckBox::Click, this, handle(&TForm2::CheckBox3Click));
  connect(Edit1, &TEdit::DblClick, this, handle(&TForm2::Edit1DblClick));
  connect(Button1, &TButton::Click, this, handle(&TForm2::Button1Click));
  connect(Button4, &TButton::Click, this, handle(&TForm2::Button4Click));
  connect(Button2, &TButton::Click, this, handle(&TForm2::Button2Click));

  // The chart keys reach the window whichever control has the focus.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

// ---------------------------------------------------------------- events

bool TForm2::eventFilter(QObject* watched, QEvent* e) {
  // Not in a list's open drop-down, which is a window of its own.
  const auto* w = qobject_cast<QWidget*>(watched);
  if (e->type() == QEvent::KeyPress && w && w->window() == this && ChartKey(*static_cast<QKeyEvent*>(e))) return true;
  return TForm::eventFilter(watched, e);
}

void TForm2::keyPressEvent(QKeyEvent* e) {
  if (!ChartKey(*e)) TForm::keyPressEvent(e);
}

// Left/Right step the cursor sample, PageUp/PageDown move it by a page,
// Home/End go to the first and last sample, whichever control has the focus;
// the scroll bar's change runs as for a scroll.
bool TForm2::ChartKey(const QKeyEvent& e) {
  if (e.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  QAbstractSlider::SliderAction action;
  switch (e.key()) {
    case Qt::Key_Left:
      action = QAbstractSlider::SliderSingleStepSub;
      break;
    case Qt::Key_Right:
      action = QAbstractSlider::SliderSingleStepAdd;
      break;
    case Qt::Key_PageUp:
      action = QAbstractSlider::SliderPageStepSub;
      break;
    case Qt::Key_PageDown:
      action = QAbstractSlider::SliderPageStepAdd;
      break;
    case Qt::Key_Home:
      action = QAbstractSlider::SliderToMinimum;
      break;
    case Qt::Key_End:
      action = QAbstractSlider::SliderToMaximum;
      break;
    default:
      return false;
  }
  if (ScrollBar1->isEnabled()) ScrollBar1->triggerAction(action);
  return true;
}

void TForm2::paintEvent(QPaintEvent*) {
  RunHandler([this] { FormPaint(); });
}

void TForm2::showEvent(QShowEvent* e) {
  TForm::showEvent(e);
  // A window restored by the window system is not shown anew.
  if (!e->spontaneous()) RunHandler([this] { FormShow(); });
}

void TForm2::closeEvent(QCloseEvent* e) {
  RunHandler([this] { FormClose(); });
  TForm::closeEvent(e);
}

void TForm2::mousePressEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  // Labels pass their clicks on to the window; a click on a control is not
  // a click on the chart.
  if (childAt(at)) return;
  RunHandler([&] { FormMouseDown(at.x(), at.y()); });
}

// ---------------------------------------------------------------- loading

void TForm2::FormCreate() {
  OriginX = kova::kChartOriginX;
  OriginY = Height() / 2;
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  CheckBox1->SetChecked(true);
  CheckBox2->SetChecked(true);
  CheckBox3->SetChecked(true);
  Button1Click();
}

void TForm2::FormShow() {
  OriginX = kova::kChartOriginX;
  OriginY = Height() / 2;
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  Button1Click();
  Button4Click();
}

void TForm2::Button1Click() {
  // The title goes with the data it names.
  ShownTitle = Form1->Session->DataTitle;
  Memo1->Clear();
  const int n = std::clamp(Form1->Session->DataLineCount, 0, static_cast<int>(Form1->Session->RecordLines.size()));
  Memo1->Reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) Memo1->Add(Form1->Session->RecordLines[static_cast<size_t>(i)]);
}

void TForm2::Button4Click() {
  const int n = std::min(Form1->Session->DataLineCount, Memo1->Count());
  const kova::SampleParse r = kova::ParseSampleLines(Memo1->Lines(), n, *this);
  BackwardSteps = r.backwardSteps;
  MarkerLines = 0;
  FlaggedRecords = 0;
  if (r.haveFirst) Label2->SetCaption(kova::FromCp932(r.firstLabel));
  if (!r.ok) throw EConvertError(r.error);
  MarkerLines = r.markerLines;
  FlaggedRecords = r.flaggedRecords;
  if (r.samplesRead == 0) {
    // Nothing to draw: no times to show either.
    Label2->SetCaption(QString());
    Label3->SetCaption(QString());
  } else {
    Label3->SetCaption(kova::FromCp932(r.lastLabel));
  }
  // Marker lines hold no sample: the range counts the data lines only.
  const int m = r.dataLines;
  const int last = std::max(m - 4, kova::kFirstSampleIndex);
  const int before = ScrollBar1->Position();
  ScrollBar1->SetMax(last);
  ScrollBar1->SetPosition(std::clamp((m - 3) / 2, kova::kFirstSampleIndex, last));
  ScrollBar1->setEnabled(r.samplesRead > 0);
  // The cursor label belongs to the new data also when the position stays.
  if (ScrollBar1->Position() == before) ScrollBar1Change();
  Label1->SetCaption(QString::number(BackwardSteps));
}

// ---------------------------------------------------------------- drawing

void TForm2::FormPaint() {
  // 1.
  if (Label5->Caption() != ShownTitle) Label5->SetCaption(ShownTitle);

  kova::ChartInput in;
  in.columns = this;
  in.position = ScrollBar1->Position();
  in.minIndex = ScrollBar1->Min();
  in.maxIndex = ScrollBar1->Max();
  in.scale = {TimeMul, TimeDiv, TimeStep};
  in.markOffset = MarkOffset;
  in.curveX = CheckBox1->Checked();
  in.curveY = CheckBox2->Checked();
  in.curveZ = CheckBox3->Checked();
  in.width = Width();
  in.height = Height();
  in.originX = OriginX;
  in.originY = OriginY;
  in.scaleDivisor = Form1->Session->ScaleDivisor;
  in.previousCursorX = CursorX;
  in.previousCursorY = CursorY;
  in.colours = kova::SystemChartColours();
  in.font = font();
  in.reduce = ReduceHiddenStrokes;
  kova::ChartResult r;
  {
    QPainter p(this);
    r = kova::DrawChart(p, in);
  }
  CursorX = r.cursorX;
  CursorY = r.cursorY;

  // 6. The curve switches stand in the legend rows of their curves.
  TCheckBox* boxes[3] = {CheckBox1, CheckBox2, CheckBox3};
  for (int k = 0; k < 3; ++k) {
    const int y = kova::kLegendFirstY + (k + 2) * kova::kLegendRowSpacing;
    boxes[k]->move(kova::kLegendCheckBoxLeft, y - 6);
  }
  // 10.
  Label4->move(CursorX, CursorY - 200);
  // 12.3 The sample at the mark.
  StatEnd = r.statEnd;
  if (StatEnd != 0) {
    StatStart = r.statStart;
    EndText = QStringLiteral("終了:") + kova::FromCp932(LabelOf(StatEnd));
  } else if (MarkOffset != 0) {
    EndText = QStringLiteral("終了:---");
  }
  // A page of the scroll bar (and of PageUp/PageDown) is the samples across
  // the chart, so that a page brings the sample at one edge to the other.
  // Where the data's end cuts one half short, the other half counts twice.
  const int left = in.position - r.startIndex;
  const int right = r.endIndex - in.position;
  const bool leftCut = r.startIndex <= in.minIndex;
  const bool rightCut = r.endIndex >= in.maxIndex;
  const int page = leftCut == rightCut ? left + right : 2 * (leftCut ? right : left);
  ScrollBar1->setPageStep(std::max(1, page));
  // 14.
  SetCaption(QString::asprintf("start= %dend=%d", r.startIndex, r.endIndex));
  // 15.
  if (MarkOffset != 0 && Form4) {
    const std::vector<int32_t>& column = StatAxis == 1 ? SampleY : StatAxis == 2 ? SampleZ : SampleX;
    std::optional<kova::StatValues> values;
    if (StatEnd != 0) values = kova::ComputeStatistics(column.data(), StatStart, StatEnd, Edit1->Text());
    Form4->SetStatistics(values);
  }
}

// ---------------------------------------------------------------- navigation

void TForm2::ScrollBar1Change() {
  update();
  Label4->SetCaption(kova::FromCp932(LabelOf(ScrollBar1->Position())));
}

void TForm2::ComboBox1Change() {
  if (const kova::TimeScaleItem* item = kova::FindTimeScaleItem(ComboBox1->Text())) {
    Edit8->SetText(QString::number(item->step));
    TimeMul = item->mul;
    TimeDiv = item->div;
  }
  const int step = StrToInt(Edit8->Text());
  // A step below 1 has no scale; the previous one stays.
  if (step > 0) TimeStep = step;
  update();
}

void TForm2::ComboBox2Change() {
  const QString t = ComboBox2->Text();
  if (t == QLatin1String("X")) StatAxis = 0;
  if (t == QLatin1String("Y")) StatAxis = 1;
  if (t == QLatin1String("Z")) StatAxis = 2;
  update();
}

void TForm2::CheckBox1Click() { update(); }
void TForm2::CheckBox2Click() { update(); }
void TForm2::CheckBox3Click() { update(); }

void TForm2::FormMouseDown(int x, int) {
  MarkOffset = x - CursorX;
  if (MarkOffset <= 0) {
    MarkOffset = 0;
    if (Form4) Form4->Hide();
  }
  if (MarkOffset > 0 && Form4) {
    const QPoint at =
        kova::StatisticsWindowPlace(kova::ScreenSize(), QRect(Left(), Top(), Width(), Height()), Form4->Height());
    // Then inside the usable area of the graph's screen (the place can lie above its top).
    const QRect placed = kova::KeptInside(QRect(at, QSize(Form4->Width(), Form4->Height())), kova::AvailableArea(this));
    Form4->SetBounds(placed.x(), placed.y(), placed.width(), placed.height());
    Form4->Show();
  }
  StartText = QStringLiteral("開始:") + Label4->Caption();
  update();
}

void TForm2::Edit1DblClick() { Edit1->SetText(QStringLiteral("VOID")); }

void TForm2::Button2Click() {
  if (!PrintDialog1) PrintDialog1 = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QPrinter& printer = *PrintDialog1;
  if (!Ui().PrintDialog(printer, this)) return;
  Button2->setVisible(false);
  const QPixmap image = grab();
  Button2->setVisible(true);

  QPainter p;
  if (!p.begin(&printer)) throw KovaError(QStringLiteral("印刷できませんでした。プリンターを使い始められません"));
  // In proportion to the screen, made smaller only where the page is smaller.
  const double dpr = image.devicePixelRatio();
  const double scale = printer.logicalDpiX() / static_cast<double>(logicalDpiX()) / dpr;
  QSizeF size(image.width() * scale, image.height() * scale);
  const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
  if (size.width() > page.width() || size.height() > page.height()) {
    size.scale(page.size(), Qt::KeepAspectRatio);
  }
  p.drawPixmap(QRectF(QPointF(0, 0), size), image, QRectF(image.rect()));
  p.end();
}

void TForm2::FormClose() {
  if (Form4) Form4->close();
}
