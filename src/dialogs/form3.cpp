#include "dialogs/form3.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent) : TForm(parent) {
  Form3 = this;
  setObjectName(QStringLiteral("Form3"));
  SetCaption(QStringLiteral("Set_My_ID"));
}

TForm3::~TForm3() {
  if (Form3 == this) Form3 = nullptr;
}
