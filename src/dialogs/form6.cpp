#include "dialogs/form6.h"

TForm6* Form6 = nullptr;

TForm6::TForm6(QWidget* parent) : TForm(parent) {
  Form6 = this;
  setObjectName(QStringLiteral("Form6"));
  SetCaption(QStringLiteral("WaitOption"));
}

TForm6::~TForm6() {
  if (Form6 == this) Form6 = nullptr;
}
