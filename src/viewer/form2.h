#pragma once

#include "app/vcl.h"

class TForm2 : public TForm {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;
};

extern TForm2* Form2;
