// The reservation time dialog "予約時間": month, day, hour and minute of a
// reserved start, handed back to the main window as ClockShort.
#pragma once

#include "app/vcl.h"

class QShowEvent;

class TForm5 : public TForm {
  Q_OBJECT
 public:
  explicit TForm5(QWidget* parent = nullptr);
  ~TForm5() override;

  TLabel* Label1 = nullptr;        // "月"
  TLabel* Label2 = nullptr;        // "日"
  TLabel* Label3 = nullptr;        // "時"
  TLabel* Label4 = nullptr;        // "分"
  TLabel* Label5 = nullptr;        // "：" between hour and minute
  TComboBox* ComboBox1 = nullptr;  // month
  TComboBox* ComboBox2 = nullptr;  // day
  TComboBox* ComboBox3 = nullptr;  // hour
  TComboBox* ComboBox4 = nullptr;  // minute
  TButton* Button1 = nullptr;      // "OK"
  TTimer* Timer1 = nullptr;        // day write-back, 1000 ms from program start

  // The time shown when the dialog was last opened, packed.
  int ShownStamp = 0;
  // The day the timer writes back into the day list; 0 = none.
  int DayFix = 0;

  void FormShow();
  void ComboBox2Change();
  void Timer1Timer();
  bool ComboBox1KeyPress(QChar key);
  bool ComboBox2KeyPress(QChar key);
  bool ComboBox3KeyPress(QChar key);
  bool ComboBox4KeyPress(QChar key);
  void Button1Click();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  bool ListKeyPress(TComboBox& list, QChar key);
};

extern TForm5* Form5;
