#pragma once

#include "app/vcl.h"

class TForm3 : public TForm {
  Q_OBJECT
 public:
  explicit TForm3(QWidget* parent = nullptr);
  ~TForm3() override;
};

extern TForm3* Form3;
