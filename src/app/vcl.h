// Thin control classes with the behaviour the program's handlers rely on:
// captions and texts, the change/click event rules, fixed geometry, and a memo
// that holds its lines as code-page-932 byte strings.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_lines.h"
#include "base/timer.h"

// A top-level window. Left/Top/Width/Height are the outer (frame) geometry,
// as the window layout and the creation handlers count them.
class TForm : public QWidget {
  Q_OBJECT
 public:
  explicit TForm(QWidget* parent = nullptr);

  QString Caption() const { return windowTitle(); }
  void SetCaption(const QString& c) { setWindowTitle(c); }

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int v);
  void SetTop(int v);
  void SetWidth(int v);
  void SetHeight(int v);
  void SetBounds(int l, int t, int w, int h);
  int ClientWidth() const { return width(); }
  int ClientHeight() const { return height(); }

  bool Visible() const { return isVisible(); }
  void Show() { show(); }
  void Hide() { hide(); }

 protected:
  QSize FrameExtra() const;
};

// Label with click and double-click events. Like the toolkit's label it grows
// to fit its caption unless auto size is switched off.
class TLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLabel(QWidget* parent = nullptr);
  QString Caption() const { return text(); }
  void SetCaption(const QString& c);
  void SetAutoSize(bool on) { autoSize_ = on; }
 signals:
  void Click();
  void DblClick();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  bool autoSize_ = true;
};

class TButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TButton(QWidget* parent = nullptr);
  QString Caption() const { return text(); }
  void SetCaption(const QString& c) { setText(c); }
 signals:
  void Click();
};

class TEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TEdit(QWidget* parent = nullptr);
  QString Text() const { return text(); }
  void SetText(const QString& t) { setText(t); }
  // Key filter: return false to discard the typed character.
  std::function<bool(QChar)> OnKeyPress;
 signals:
  void DblClick();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
};

// Editable drop-down list. Change runs when the operator picks an item and on
// each edit of the text; never when the program sets the text, nor when the
// list loses the focus or takes the Enter key. OnKeyPress sees the typed
// characters whether they reach the list or its edit field.
class TComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TComboBox(QWidget* parent = nullptr);
  QString Text() const { return currentText(); }
  void SetText(const QString& t);
  // Adding items leaves the text as it is.
  void AddItem(const QString& t);
  int ItemCount() const { return count(); }
  QString Item(int i) const { return itemText(i); }
  std::function<bool(QChar)> OnKeyPress;
 signals:
  void Change();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  bool quiet_ = false;  // Qt "activates" a typed text that matches an item; no pick
};

// Check box whose Click runs on every change of state, also when the program
// changes it, but not when it is set to the state it already has.
class TCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit TCheckBox(QWidget* parent = nullptr);
  bool Checked() const { return isChecked(); }
  void SetChecked(bool c) { setChecked(c); }
  QString Caption() const { return text(); }
  void SetCaption(const QString& c) { setText(c); }
 signals:
  void Click();
};

class TListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit TListBox(QWidget* parent = nullptr);
  int ItemCount() const { return count(); }
  QString Item(int i) const { return item(i)->text(); }
  void AddItem(const QString& t) { addItem(t); }
  void Clear() { clear(); }
};

class TProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit TProgressBar(QWidget* parent = nullptr);
  int Max() const { return maximum(); }
  int Position() const { return value(); }
  void SetMax(int m);
  void SetPosition(int p);
};

// Horizontal track bar; positions outside its range are clamped.
class TTrackBar : public QSlider {
  Q_OBJECT
 public:
  explicit TTrackBar(QWidget* parent = nullptr);
  int Position() const { return value(); }
  void SetPosition(int p) { setValue(p); }
};

// Up-down arrows without a partner control: it only holds its range and position.
class TUpDown : public QScrollBar {
  Q_OBJECT
 public:
  explicit TUpDown(QWidget* parent = nullptr);
  int Max() const { return maximum(); }
  int Min() const { return minimum(); }
  int Position() const { return value(); }
  void SetMax(int m) { setMaximum(m); }
  void SetMin(int m) { setMinimum(m); }
  void SetPosition(int p) { setValue(p); }
};

class TImage : public QLabel {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);
};

class TScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  explicit TScrollBar(QWidget* parent = nullptr);
  int Min() const { return minimum(); }
  int Max() const { return maximum(); }
  int Position() const { return value(); }
  void SetMax(int m) { setMaximum(m); }
  void SetMin(int m) { setMinimum(m); }
  void SetPosition(int p) { setValue(p); }
 signals:
  void Change();
};

class TMemoView;

// Multi-line text list: shows the lines of a TextLines (its own, or one it is
// bound to, such as the exchange's reply area), decoded from code page 932.
// Changing the lines does not repaint line by line: the view repaints once
// when control returns to the event loop.
class TMemo : public QWidget {
  Q_OBJECT
 public:
  explicit TMemo(QWidget* parent = nullptr);
  ~TMemo() override;

  // Shows `model` from now on; it must outlive the memo or be unbound first.
  void Bind(kova::TextLines& model);
  // Back to lines of its own (empty).
  void Unbind() { Bind(own_); }
  kova::TextLines& Model() { return *lines_; }

  int Count() const { return lines_->Count(); }
  const std::string& Line(int i) const { return lines_->Line(i); }
  const std::vector<std::string>& Lines() const { return lines_->Lines(); }
  void Add(std::string_view cp932Line) { lines_->Add(cp932Line); }
  void AddText(const QString& text) { lines_->AddText(text); }
  void Clear() { lines_->Clear(); }
  void Reserve(size_t n) { lines_->Reserve(n); }
  void Delete(int i) { lines_->Delete(i); }
  void SetTextBytes(std::string_view cp932Text) { lines_->SetTextBytes(cp932Text); }
  QString LineText(int i) const { return lines_->LineText(i); }
  const QString& CutFrom() const { return lines_->CutFrom(); }
  void SetCutFrom(const QString& path) { lines_->SetCutFrom(path); }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void Changed();
  kova::TextLines own_;
  kova::TextLines* lines_ = nullptr;
  TMemoView* view_;
};

// Sets the caption of a label or button, the text of an edit field, list or
// check box.
void SetControlText(QWidget* w, const QString& text);
