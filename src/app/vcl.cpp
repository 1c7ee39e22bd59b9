/*
 * Implements the thin controls on top of Qt widgets, turning their signals into the Click,
 * DblClick and Change events the handlers expect. Edit fields and combo boxes first pass each
 * typed character through an optional OnKeyPress filter via TypedChar, and drop the key when the
 * filter answers false. TComboBox sets its quiet_ flag while Qt handles Enter or a focus loss, so
 * Qt's own activation then is not taken as a pick. TMemo keeps its lines in a TextLines model and
 * leaves painting to a private TMemoView child, which decodes code-page-932 bytes only for visible
 * lines and refreshes at most once per pass of the event loop.
 */
#include "app/vcl.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include "base/codec.h"

// ---------------------------------------------------------------- TForm

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window) {}

// The frame's size minus the client size; a frame of 810x630 around a client of 800x600 gives
// 10x30, so SetWidth(810) resizes the client to 800.
QSize TForm::FrameExtra() const {
  QRect f = frameGeometry();
  return {f.width() - width(), f.height() - height()};
}

int TForm::Left() const { return frameGeometry().x(); }
int TForm::Top() const { return frameGeometry().y(); }
int TForm::Width() const { return frameGeometry().width(); }
int TForm::Height() const { return frameGeometry().height(); }
void TForm::SetLeft(int v) { move(v, Top()); }
void TForm::SetTop(int v) { move(Left(), v); }
void TForm::SetWidth(int v) { resize(std::max(0, v - FrameExtra().width()), height()); }
void TForm::SetHeight(int v) { resize(width(), std::max(0, v - FrameExtra().height())); }
void TForm::SetBounds(int l, int t, int w, int h) {
  move(l, t);
  QSize e = FrameExtra();
  resize(std::max(0, w - e.width()), std::max(0, h - e.height()));
}

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void TLabel::SetCaption(const QString& c) {
  // The dispatcher sets its stage label for every byte: an unchanged caption
  // costs nothing.
  if (c == text()) return;
  setText(c);
  // Auto size only ever widens the label; a shorter caption leaves the width as it is.
  if (autoSize_) {
    int w = fontMetrics().horizontalAdvance(c);
    if (w > width()) resize(w, height());
  }
}

void TLabel::mousePressEvent(QMouseEvent* e) {
  QLabel::mousePressEvent(e);
  emit Click();
}

void TLabel::mouseDoubleClickEvent(QMouseEvent* e) {
  QLabel::mouseDoubleClickEvent(e);
  emit DblClick();
}

// ---------------------------------------------------------------- TButton

TButton::TButton(QWidget* parent) : QPushButton(parent) {
  // Keeps the button from becoming the default button when it takes the focus.
  setAutoDefault(false);
  connect(this, &QPushButton::clicked, this, &TButton::Click);
}

// ---------------------------------------------------------------- key filters

namespace {

// The character a key press offers to a key filter; null for keys that type
// no character in the toolkit (Tab moves the focus, Delete edits), so that a
// filter cannot swallow them.
QChar TypedChar(const QKeyEvent& e) {
  switch (e.key()) {
    case Qt::Key_Backspace:
      // Backspace is offered as character 8 so that a filter can refuse it too.
      return QChar(8);
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
      return {};
    default:
      // Arrow, function and modifier keys carry no text and give a null character, which every
      // filter lets through.
      return e.text().isEmpty() ? QChar() : e.text().at(0);
  }
}

}  // namespace

// ---------------------------------------------------------------- TEdit

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}

void TEdit::keyPressEvent(QKeyEvent* e) {
  if (OnKeyPress) {
    QChar key = TypedChar(*e);
    // A refused key never reaches QLineEdit, so the character is not inserted.
    if (!key.isNull() && !OnKeyPress(key)) return;
  }
  QLineEdit::keyPressEvent(e);
}

void TEdit::mouseDoubleClickEvent(QMouseEvent* e) {
  QLineEdit::mouseDoubleClickEvent(e);
  emit DblClick();
}

// ---------------------------------------------------------------- TComboBox

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // No inline completion: the text shown is the text typed, which is what
  // Change hands to the handler.
  setCompleter(nullptr);
  setInsertPolicy(QComboBox::NoInsert);
  setMaxVisibleItems(20);
  // Fires for a pick from the list, except while quiet_ marks Qt's activation on Enter or focus
  // loss.
  connect(this, &QComboBox::textActivated, this, [this](const QString&) {
    if (!quiet_) emit Change();
  });
  // textEdited comes only from typing, not from setEditText, so program changes raise no Change.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString&) { emit Change(); });
  // Lets eventFilter see keys typed into the edit field before the field handles them.
  lineEdit()->installEventFilter(this);
}

void TComboBox::SetText(const QString& t) {
  // setEditText does not emit textEdited or textActivated: no Change.
  setEditText(t);
}

void TComboBox::AddItem(const QString& t) {
  const QString text = currentText();
  const int index = currentIndex();
  addItem(t);
  // Adding the first item to an empty list selects it; putting the index back to -1 and the saved
  // text back keeps what was shown.
  if (index < 0) setCurrentIndex(-1);
  setEditText(text);
}

bool TComboBox::eventFilter(QObject* o, QEvent* e) {
  if (o == lineEdit() && e->type() == QEvent::KeyPress && OnKeyPress) {
    QChar key = TypedChar(*static_cast<QKeyEvent*>(e));
    // Returning true consumes the key so the edit field never sees it.
    if (!key.isNull() && !OnKeyPress(key)) return true;
  }
  return QComboBox::eventFilter(o, e);
}

// With the focus on the list, keys come here and go on to the edit field
// without passing its event filter.
void TComboBox::keyPressEvent(QKeyEvent* e) {
  if (OnKeyPress) {
    QChar key = TypedChar(*e);
    if (!key.isNull() && !OnKeyPress(key)) return;
  }
  // The flag is set only for the length of the base handler, which is where Qt activates a
  // matching typed text.
  quiet_ = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  QComboBox::keyPressEvent(e);
  quiet_ = false;
}

void TComboBox::focusOutEvent(QFocusEvent* e) {
  // Focus loss can also activate a typed text matching an item; quiet_ keeps that from raising
  // Change.
  quiet_ = true;
  QComboBox::focusOutEvent(e);
  quiet_ = false;
}

// ---------------------------------------------------------------- TCheckBox

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {
  // toggled fires only on a real change of state, whether from a click or from SetChecked.
  connect(this, &QCheckBox::toggled, this, [this](bool) { emit Click(); });
}

// ---------------------------------------------------------------- others

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {}

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(false);
  setRange(0, 100);
  setValue(0);
}

void TProgressBar::SetMax(int m) {
  setMaximum(m);
}

void TProgressBar::SetPosition(int p) {
  // The toolkit's bar clamps silently; keep that.
  setValue(std::clamp(p, minimum(), std::max(minimum(), maximum())));
}

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setRange(0, 10);
  setTickPosition(QSlider::TicksBelow);
}

TUpDown::TUpDown(QWidget* parent) : QScrollBar(Qt::Vertical, parent) { setRange(0, 100); }

TImage::TImage(QWidget* parent) : QLabel(parent) { setScaledContents(false); }

TScrollBar::TScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
  connect(this, &QScrollBar::valueChanged, this, [this](int) { emit Change(); });
}

// ---------------------------------------------------------------- TMemo

// Paints only the visible lines; decoding happens at paint time.
class TMemoView : public QAbstractScrollArea {
 public:
  explicit TMemoView(TMemo* memo) : QAbstractScrollArea(memo), memo_(*memo) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
  }

  void Refresh() {
    // Many changes before control returns to the event loop cost one queued DoRefresh, since later
    // calls see scheduled_ already set.
    if (scheduled_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(this, [this] { DoRefresh(); }, Qt::QueuedConnection);
  }

  void DoRefresh() {
    scheduled_ = false;
    int lh = LineHeight();
    // With a 300-pixel viewport and 15-pixel lines, 20 lines fit; 100 lines then give a vertical
    // range of 0 to 80, so the last page is full.
    int visible = std::max(1, viewport()->height() / lh);
    int n = static_cast<int>(memo_.Lines().size());
    verticalScrollBar()->setRange(0, std::max(0, n - visible));
    verticalScrollBar()->setPageStep(visible);
    // The horizontal range is a fixed 400 pixels, not taken from the longest line.
    horizontalScrollBar()->setRange(0, 400);
    horizontalScrollBar()->setPageStep(viewport()->width());
    viewport()->update();
  }

 protected:
  int LineHeight() const { return fontMetrics().height(); }

  void paintEvent(QPaintEvent*) override {
    QPainter p(viewport());
    int lh = LineHeight();
    int first = verticalScrollBar()->value();
    int n = static_cast<int>(memo_.Lines().size());
    // A 2-pixel left margin, shifted left by the horizontal scroll position.
    int x = 2 - horizontalScrollBar()->value();
    int y = 0;
    p.setPen(palette().color(QPalette::Text));
    // A line is decoded only as far as it can reach into the view: every
    // character is at least a pixel wide and takes at most two bytes.
    const size_t reach = 2 * static_cast<size_t>(std::max(0, viewport()->width() - x)) + 2;
    // Starts at the line the scroll bar points to and stops once a line would begin below the
    // viewport.
    for (int i = first; i < n && y < viewport()->height(); ++i, y += lh) {
      const std::string& line = memo_.Lines()[static_cast<size_t>(i)];
      // drawText takes the baseline, so the ascent moves each line down into its own row.
      p.drawText(x, y + fontMetrics().ascent(), kova::FromCp932(std::string_view(line).substr(0, reach)));
    }
  }

  void resizeEvent(QResizeEvent* e) override {
    QAbstractScrollArea::resizeEvent(e);
    // Runs at once rather than queued so the scroll ranges match the new size before the next
    // paint.
    DoRefresh();
  }

  void keyPressEvent(QKeyEvent* e) override {
    // The copy key copies every line; the view has no selection.
    if (e->matches(QKeySequence::Copy)) {
      CopyAll();
      return;
    }
    QAbstractScrollArea::keyPressEvent(e);
  }

  void contextMenuEvent(QContextMenuEvent* e) override {
    QMenu menu(this);
    menu.addAction(QObject::tr("Copy all"), [this] { CopyAll(); });
    menu.exec(e->globalPos());
  }

 private:
  // Decodes every line in full and ends each, the last included, with a line break.
  void CopyAll() {
    QString all;
    for (const auto& l : memo_.Lines()) {
      all += kova::FromCp932(l);
      all += QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(all);
  }

  // The memo is the view's parent and owns it, so the reference stays valid for the view's life.
  const TMemo& memo_;
  bool scheduled_ = false;
};

// Bind runs in the body because its Changed call needs view_ already built.
TMemo::TMemo(QWidget* parent) : QWidget(parent), view_(new TMemoView(this)) { Bind(own_); }

// Clears the callback so the model, which may outlive the memo, no longer calls into it.
TMemo::~TMemo() { lines_->OnChanged = nullptr; }

void TMemo::Bind(kova::TextLines& model) {
  // Unhooks the previous model so it stops notifying this memo.
  if (lines_ != nullptr) lines_->OnChanged = nullptr;
  lines_ = &model;
  lines_->OnChanged = [this] {
    // Hidden memos skip the refresh; showEvent catches up when they appear.
    if (isVisible()) Changed();
  };
  Changed();
}

void TMemo::Changed() {
  view_->resize(size());
  view_->Refresh();
}

void TMemo::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Changed();
}

void TMemo::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  Changed();
}

// Dispatches on the control's class; any other widget, a TImage among them, is left unchanged.
void SetControlText(QWidget* w, const QString& text) {
  if (auto* l = qobject_cast<TLabel*>(w)) {
    l->SetCaption(text);
  } else if (auto* b = qobject_cast<TButton*>(w)) {
    b->SetCaption(text);
  } else if (auto* e = qobject_cast<TEdit*>(w)) {
    e->SetText(text);
  } else if (auto* c = qobject_cast<TComboBox*>(w)) {
    c->SetText(text);
  } else if (auto* x = qobject_cast<TCheckBox*>(w)) {
    x->SetCaption(text);
  }
}
