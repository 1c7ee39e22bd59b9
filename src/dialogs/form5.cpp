#include "dialogs/form5.h"

TForm5* Form5 = nullptr;

TForm5::TForm5(QWidget* parent) : TForm(parent) {
  Form5 = this;
  setObjectName(QStringLiteral("Form5"));
  SetCaption(QStringLiteral("予約時間"));
}

TForm5::~TForm5() {
  if (Form5 == this) Form5 = nullptr;
}
