#include "app/form1.h"

#include <QCloseEvent>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <algorithm>
#include <string_view>

#include "app/application.h"
#include "app/form1_layout.h"
#include "base/globals.h"
#include "app/screen.h"
#include "app/ui_seam.h"
#include "link/apd_com_port.h"
#include "protocol/upload_answers.h"

TForm1* Form1 = nullptr;

namespace {

#define KOVA_HANDLER_None(name) nullptr
#define KOVA_HANDLER_Click(name) &TForm1::name##Click
#define KOVA_HANDLER_DblClick(name) &TForm1::name##DblClick
#define KOVA_HANDLER_Change(name) &TForm1::name##Change
#define KOVA_ROW(name, kind, l, t, w, h, text, state, event, inview)                                    \
  ControlRow{#name,                                                                                    \
             ControlKind::kind,                                                                        \
             l,                                                                                        \
             t,                                                                                        \
             w,                                                                                        \
             h,                                                                                        \
             text,                                                                                     \
             ControlState::state,                                                                      \
             ControlEvent::event,                                                                      \
             inview,                                                                                   \
             [](TForm1& f, QWidget* surface) -> QWidget* { return f.name = new T##kind(surface); },    \
             KOVA_HANDLER_##event(name)},

const std::vector<ControlRow> kInventory = {KOVA_FORM1_CONTROLS(KOVA_ROW)};

#undef KOVA_ROW

bool IsAscii(const char* s) {
  for (; *s; ++s) {
    if (static_cast<unsigned char>(*s) >= 0x80) return false;
  }
  return true;
}

QPixmap LinkPicture(bool linked) {
  QPixmap pm(45, 17);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QColor c = linked ? QColor(0, 160, 0) : QColor(160, 160, 160);
  p.setPen(QPen(c, 2));
  p.drawLine(2, 8, 16, 8);
  p.drawLine(28, 8, 42, 8);
  if (linked) {
    p.drawLine(16, 8, 28, 8);
  } else {
    p.drawLine(20, 3, 24, 13);
  }
  p.setBrush(c);
  p.drawEllipse(QPoint(16, 8), 3, 3);
  p.drawEllipse(QPoint(28, 8), 3, 3);
  return pm;
}

constexpr QSize kDesignClientSize(893, 898);

// Keeps the surface's view over the whole window and decides whether it
// scrolls: only when the window is wider than the initial column (the
// program's own sizes never are), so that those sizes show exactly the top
// left corner of the surface, as before.
class SurfaceFitter final : public QObject {
 public:
  SurfaceFitter(TForm1& form, QScrollArea& view) : QObject(&form), form_(form), view_(view) {
    for (QScrollBar* bar : {view.horizontalScrollBar(), view.verticalScrollBar()}) {
      connect(bar, &QScrollBar::valueChanged, this, [this, bar](int v) {
        if (!scrolls_ && v != 0) bar->setValue(0);
      });
    }
    form.installEventFilter(this);
    Fit();
  }

  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == &form_ && e->type() == QEvent::Resize) Fit();
    return false;
  }

 private:
  void Fit() {
    view_.setGeometry(form_.rect());
    const int column = 2 * form_.Memo1->x() + form_.Memo1->width();
    scrolls_ = form_.width() > column;
    const Qt::ScrollBarPolicy policy = scrolls_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    view_.setHorizontalScrollBarPolicy(policy);
    view_.setVerticalScrollBarPolicy(policy);
    if (!scrolls_) {
      view_.horizontalScrollBar()->setValue(0);
      view_.verticalScrollBar()->setValue(0);
    }
  }

  TForm1& form_;
  QScrollArea& view_;
  bool scrolls_ = false;
};

}  // namespace

const std::vector<ControlRow>& Form1Inventory() { return kInventory; }

QScrollArea* DesignSurfaceView(const TForm1& form) {
  return form.findChild<QScrollArea*>(QStringLiteral("DesignSurfaceView"), Qt::FindDirectChildrenOnly);
}

QWidget* DesignSurface(const TForm1& form) {
  QScrollArea* view = DesignSurfaceView(form);
  return view ? view->widget() : nullptr;
}

TForm1::TForm1(QWidget* parent) : TForm(parent) {
  Form1 = this;
  setObjectName(QStringLiteral("Form1"));
  SetCaption(QStringLiteral("KOVA-RealTime"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(212, 208, 200));  // inactive window border colour
  setPalette(pal);
  setAutoFillBackground(true);
  QFont f(QStringLiteral("Times New Roman"));
  f.setPixelSize(13);
  setFont(f);
  resize(kDesignClientSize);

  Session = std::make_unique<LoggerSession>(std::make_unique<TApdComPort>(), *this);
  CreateControls();
  // What the person types where the search shows the logger's port, and
  // the choice of generic converters, are the session's.
  connect(Edit3, &QLineEdit::textEdited, this,
          [this](const QString& text) { Session->Remember(kova::Shown::PortFound, text); });
  connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { Session->SearchGenericConverters = on; });
  auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(stop, &QShortcut::activated, this, [this] {
    if (!StopButton->isHidden()) RunHandler([this] { StopButtonClick(); });
  });

  // The creation handler runs while the window is created.
  RunHandler([this] { FormCreate(); });
}

TForm1::~TForm1() {
  // The memos show the session's lines: they let go of them first.
  Memo1->Unbind();
  Memo2->Unbind();
  Session.reset();
  if (Form1 == this) Form1 = nullptr;
}

// Controls that never write to the logger: they work while the logger is in
// its firmware loader. Every other control is refused then, with a word.
template <size_t N>
static bool Listed(std::string_view name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

static bool WorksInLoader(std::string_view name) {
  // Not "FILE": it would replace the lines the update sends.
  static constexpr std::string_view kAllowed[] = {"Button39", "StopButton", "Button6", "Button12",
                                                   "Button13", "Button27",   "Label20"};
  return Listed(name, kAllowed);
}

// While a download or a capture runs only these work: the rest would write
// to the logger in the middle of the transfer or replace what it fills.
static bool WorksInTransfer(std::string_view name) {
  static constexpr std::string_view kAllowed[] = {"StopButton", "Button13", "Label20"};
  return Listed(name, kAllowed);
}

void TForm1::RunControl(const ControlRow& row) {
  RunHandler([&] {
    if (Session->LoaderHeld() && !WorksInLoader(row.name)) {
      Ui().Message(QStringLiteral("ロガーはファームウェア更新用のローダーにいます。更新が終わるか「中止」を押すまで、"
                                  "ロガーへのコマンドは送りません。"),
                   MsgIcon::Information);
      return;
    }
    if (Session->TransferRunning() && !WorksInTransfer(row.name)) {
      Ui().Message(QStringLiteral("%1中です。終わるか「中止」を押すまで、この操作はできません。")
                       .arg(Session->Capture() != nullptr ? QStringLiteral("オンラインデータ取得") : QStringLiteral("ダウンロード")),
                   MsgIcon::Information);
      return;
    }
    (this->*row.handler)();
  });
}

void TForm1::closeEvent(QCloseEvent* e) {
  QString lost;
  if (Session->LoaderHeld()) {
    lost = QStringLiteral("ファームウェアの更新中です。閉じるとロガーはローダーにとどまり、記録も設定もできなくなります"
                          "（次に起動して「Update」を押すと更新をやり直します）。");
  } else if (Session->OnlineLineIndex() != 0) {
    lost = QStringLiteral("オンラインデータ取得中です。閉じると取得中のデータは保存されません。");
  } else if (Session->DownloadActive()) {
    lost = QStringLiteral("ダウンロード中です。閉じると受信中の記録は保存されません。");
  }
  if (!lost.isEmpty()) {
    bool close = false;
    RunHandler([&] { close = Ui().Question(lost + QStringLiteral("\n閉じますか？")); });
    if (!close) {
      e->ignore();
      return;
    }
  }
  TForm::closeEvent(e);
}

void TForm1::CreateControls() {
  auto* view = new QScrollArea(this);
  view->setObjectName(QStringLiteral("DesignSurfaceView"));
  view->setFrameShape(QFrame::NoFrame);
  view->setFocusPolicy(Qt::NoFocus);
  view->setWidgetResizable(true);  // a window larger than the surface shows it all, filled to the edges
  auto* surface = new QWidget;
  surface->setObjectName(QStringLiteral("DesignSurface"));
  surface->setMinimumSize(kDesignClientSize);
  view->setWidget(surface);

  QFont japanese(QStringLiteral("ＭＳ Ｐゴシック"));
  japanese.setPixelSize(12);
  for (const ControlRow& row : kInventory) {
    QWidget* w = row.create(*this, surface);
    w->setObjectName(QString::fromLatin1(row.name));
    w->setGeometry(row.left, row.top, row.width, row.height);
    const QString text = QString::fromUtf8(row.text);
    if (!IsAscii(row.text)) w->setFont(japanese);
    switch (row.kind) {
      case ControlKind::Label: {
        auto* l = static_cast<TLabel*>(w);
        l->SetCaption(text);
        if (row.event == ControlEvent::Click) connect(l, &TLabel::Click, this, [this, &row] { RunControl(row); });
        if (row.event == ControlEvent::DblClick) connect(l, &TLabel::DblClick, this, [this, &row] { RunControl(row); });
        break;
      }
      case ControlKind::Button: {
        auto* b = static_cast<TButton*>(w);
        b->SetCaption(text);
        if (row.handler) connect(b, &TButton::Click, this, [this, &row] { RunControl(row); });
        break;
      }
      case ControlKind::Edit:
        static_cast<TEdit*>(w)->SetText(text);
        break;
      case ControlKind::ComboBox: {
        auto* c = static_cast<TComboBox*>(w);
        c->SetText(text);
        if (row.handler) connect(c, &TComboBox::Change, this, [this, &row] { RunControl(row); });
        break;
      }
      case ControlKind::CheckBox: {
        auto* c = static_cast<TCheckBox*>(w);
        c->SetCaption(text);
        if (row.handler) connect(c, &TCheckBox::Click, this, [this, &row] { RunControl(row); });
        break;
      }
      case ControlKind::TrackBar: {
        auto* t = static_cast<TTrackBar*>(w);
        t->setRange(0, 40);
        t->SetPosition(20);
        break;
      }
      case ControlKind::Image:
      case ControlKind::ProgressBar:
      case ControlKind::Memo:
      case ControlKind::ListBox:
      case ControlKind::UpDown:
        break;
    }
    switch (row.state) {
      case ControlState::Hidden:
        w->setVisible(false);
        break;
      case ControlState::Disabled:
        w->setEnabled(false);
        break;
      case ControlState::ReadOnly:
        static_cast<TEdit*>(w)->setReadOnly(true);
        break;
      case ControlState::Normal:
        break;
    }
  }

  // The memos show the session's reply area and firmware image.
  Memo1->Bind(Session->ReplyArea);
  Memo2->Bind(Session->FirmwareImage);
  // Further properties of the window layout.
  Memo1->Add("Memo1");
  for (const char* item : {"10", "20", "50", "00", "02", "01"}) ComboBox5->AddItem(QString::fromLatin1(item));
  LoadFirmwareImage();
  Image4->setPixmap(LinkPicture(false));
  Image5->setPixmap(LinkPicture(true));
  new SurfaceFitter(*this, *view);
}

// The firmware image travels with the program as a resource: the project's
// test image in the programs built for the emulator (demo, tests,
// benchmarks), which link it; otherwise the logger's image when the build
// embedded one; otherwise none, and Memo2 stays empty.
void TForm1::LoadFirmwareImage() {
  for (const char* name : {":/firmware/kova-test-image.hex", ":/firmware/image.hex"}) {
    QFile f(QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = f.readAll();
    Memo2->SetTextBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    break;
  }
  // Edit12 lies over a corner of Memo2. Painting its whole rectangle itself
  // spares the memo (and the window behind) a repaint at every line shown.
  Edit12->setBackgroundRole(QPalette::Window);
  Edit12->setAutoFillBackground(true);
}

void TForm1::FormCreate() {
  const QSize screen = kova::ScreenSize();
  // 1.-3. Position and the initial column's size (outer sizes).
  const int left = screen.width() >= 1024 ? screen.width() / 8 : screen.width() / 16;
  const int top = screen.height() < 800 ? 10 : screen.height() / 8;
  const int height = Button11->y() + 67;
  const int width = 2 * Memo1->x() + Memo1->width();
  // The place is then kept inside the usable area (below a panel at the top).
  const QRect placed = kova::KeptInside(QRect(left, top, width, height), kova::AvailableArea());
  SetBounds(placed.x(), placed.y(), width, height);
  // 4.-8.
  UpDown1->SetMax(100);
  UpDown1->SetMin(0);
  UpDown1->SetPosition(0);
  // 9. The session's start: the first supervision tick (port search and
  // automatic connect).
  Session->Start();
  // 10.-18.
  Button22->setVisible(false);
  for (int i = 0; i <= 98; ++i) {
    ComboBox1->AddItem(i < 10 ? QStringLiteral("0%1").arg(i) : QStringLiteral("%1").arg(i, 2));
  }
  FillStartModeList();
  FillRecordIntervalList();
  ComboBox2->SetText(QStringLiteral("10min"));
  FillSamplingPeriodList();
  ComboBox3->SetText(QStringLiteral("R"));
  ProgressBar1->setVisible(false);
  InitialWindowWidth = Width();
  InitialWindowHeight = Height();
  Button45->setVisible(false);
}
