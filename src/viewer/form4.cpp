#include "viewer/form4.h"

TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent) : TForm(parent) {
  Form4 = this;
  setObjectName(QStringLiteral("Form4"));
  SetCaption(QStringLiteral("計算結果"));
}

TForm4::~TForm4() {
  if (Form4 == this) Form4 = nullptr;
}
