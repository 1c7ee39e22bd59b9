// The wait option dialog "WaitOption": writes the logger's wait value, 0 to
// 99, with "w" and two digits.
#pragma once

#include "app/vcl.h"

class QShowEvent;

class TForm6 : public TForm {
  Q_OBJECT
 public:
  explicit TForm6(QWidget* parent = nullptr);
  ~TForm6() override;

  TButton* Button1 = nullptr;  // "Set_Wait", bold
  TEdit* Edit1 = nullptr;      // no key filter

  void Button1Click();

 protected:
  void showEvent(QShowEvent* e) override;
};

extern TForm6* Form6;
