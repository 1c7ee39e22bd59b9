#pragma once

#include "app/vcl.h"

class TForm5 : public TForm {
  Q_OBJECT
 public:
  explicit TForm5(QWidget* parent = nullptr);
  ~TForm5() override;
};

extern TForm5* Form5;
