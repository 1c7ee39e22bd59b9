/*
 * Builds the wait option dialog, with a bold Set_Wait button and an edit field that starts at "5".
 * Each time the program shows the dialog, it is centred on the screen. When the session is ready
 * to send, the button reads the value with kMaxWaitValue, shows it, writes its command and hides
 * the dialog.
 */
#include "dialogs/form6.h"

#include <QShowEvent>

#include "app/application.h"
#include "control/dialog_values.h"
#include "dialogs/dialog_window.h"
#include "dialogs/setting_write.h"

TForm6* Form6 = nullptr;

TForm6::TForm6(QWidget* parent) : TForm(parent) {
  Form6 = this;
  setObjectName(QStringLiteral("Form6"));
  SetCaption(QStringLiteral("WaitOption"));
  kova::SetDialogFrame(*this);
  SetBounds(0, 0, 179, 75);

  Button1 = new TButton(this);
  QFont bold = kova::DialogFont();
  bold.setBold(true);
  Button1->setFont(bold);
  Button1->SetCaption(QStringLiteral("Set_Wait"));
  Button1->setGeometry(8, 8, 73, 25);
  connect(Button1, &TButton::Click, this, [this] { RunHandler([this] { Button1Click(); }); });

  Edit1 = new TEdit(this);
  Edit1->setGeometry(88, 8, 73, 21);
  Edit1->SetText(QStringLiteral("5"));
}

TForm6::~TForm6() {
  kova::DetachHandlers(*this);
  if (Form6 == this) Form6 = nullptr;
}

void TForm6::showEvent(QShowEvent* e) {
  TForm::showEvent(e);
  // There is no FormShow here, so the field keeps its last text between showings.
  if (!e->spontaneous()) kova::PlaceDialog(*this, true);
}

void TForm6::Button1Click() {
  if (!kova::MainWindowReadyToSend()) return;
  const int value = kova::FieldValue(Edit1->Text(), kova::kMaxWaitValue);
  kova::WriteSetting(*Edit1, kova::WaitValueText(value), kova::WaitValueCommand(value));
  Hide();
}
