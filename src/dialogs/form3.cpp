/*
 * Builds and runs the device ID dialog, which has an edit field that lets through only digits and
 * backspace and a button that writes the number to the logger. At construction the field takes the
 * device ID the main window shows, when a main window exists. Each time the program shows the
 * dialog, it is centred on the screen and the field gets the focus. The button does nothing until
 * the session is ready to send; otherwise it reads the number with kMaxDeviceId, shows it, writes
 * its command and hides the dialog.
 */
#include "dialogs/form3.h"

#include <QShowEvent>

#include "app/application.h"
#include "app/form1.h"
#include "control/dialog_values.h"
#include "dialogs/dialog_window.h"
#include "dialogs/setting_write.h"

// Set by the constructor; the destructor clears it only if it still points at that dialog.
TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent) : TForm(parent) {
  Form3 = this;
  setObjectName(QStringLiteral("Form3"));
  SetCaption(QStringLiteral("Set_My_ID"));
  kova::SetDialogFrame(*this);
  SetBounds(0, 0, 228, 85);

  Label1 = new TLabel(this);
  Label1->setGeometry(16, 8, 0, 15);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label1->SetCaption(QStringLiteral("このKOVAのID番号をセットします。"));

  Button1 = new TButton(this);
  Button1->SetCaption(QStringLiteral("Set My_ID"));
  Button1->setGeometry(16, 24, 97, 25);
  connect(Button1, &TButton::Click, this, [this] { RunHandler([this] { Button1Click(); }); });

  Edit1 = new TEdit(this);
  Edit1->setGeometry(120, 24, 73, 21);
  // The main window exists already; its ID label still shows its layout text.
  if (Form1 != nullptr) Edit1->SetText(Form1->Session->Value(kova::Shown::DeviceId));
  Edit1->OnKeyPress = [this](QChar key) {
    bool pass = false;
    RunHandler([&] { pass = Edit1KeyPress(key); });
    return pass;
  };
}

TForm3::~TForm3() {
  kova::DetachHandlers(*this);
  if (Form3 == this) Form3 = nullptr;
}

void TForm3::showEvent(QShowEvent* e) {
  TForm::showEvent(e);
  // A show made by the system, such as a restore, keeps the dialog where it is and leaves the
  // focus alone.
  if (e->spontaneous()) return;
  kova::PlaceDialog(*this, true);
  RunHandler([this] { FormShow(); });
}

void TForm3::FormShow() { Edit1->setFocus(); }

bool TForm3::Edit1KeyPress(QChar key) {
  // QChar(8) is backspace; any other non-digit key is refused.
  return (key >= QLatin1Char('0') && key <= QLatin1Char('9')) || key == QChar(8);
}

void TForm3::Button1Click() {
  if (!kova::MainWindowReadyToSend()) return;
  const int id = kova::FieldValue(Edit1->Text(), kova::kMaxDeviceId);
  kova::WriteSetting(*Edit1, kova::DeviceIdText(id), kova::DeviceIdCommand(id));
  Hide();
}
