// The device ID dialog "Set_My_ID": writes the logger's identification
// number, 0 to 255, with "Y" and three digits.
#pragma once

#include "app/vcl.h"

class QShowEvent;

class TForm3 : public TForm {
  Q_OBJECT
 public:
  explicit TForm3(QWidget* parent = nullptr);
  ~TForm3() override;

  TLabel* Label1 = nullptr;    // "このKOVAのID番号をセットします。"
  TButton* Button1 = nullptr;  // "Set My_ID"
  TEdit* Edit1 = nullptr;

  void FormShow();
  bool Edit1KeyPress(QChar key);
  void Button1Click();

 protected:
  void showEvent(QShowEvent* e) override;
};

extern TForm3* Form3;
