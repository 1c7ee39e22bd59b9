#include "viewer/form2.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : TForm(parent) {
  Form2 = this;
  setObjectName(QStringLiteral("Form2"));
  SetCaption(QStringLiteral("KOVA GRAPH"));
}

TForm2::~TForm2() {
  if (Form2 == this) Form2 = nullptr;
}
