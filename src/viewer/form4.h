#pragma once

#include "app/vcl.h"

class TForm4 : public TForm {
  Q_OBJECT
 public:
  explicit TForm4(QWidget* parent = nullptr);
  ~TForm4() override;
};

extern TForm4* Form4;
