// The main window's labels that open the setting dialogs. The dialogs do not
// block the main window; one already open comes to the front.
#include "app/form1.h"
#include "dialogs/form3.h"
#include "dialogs/form5.h"
#include "dialogs/form6.h"

namespace {

void Present(TForm& dialog) {
  dialog.Show();
  dialog.raise();
  dialog.activateWindow();
}

}  // namespace

void TForm1::Label17DblClick() { Present(*Form3); }

void TForm1::Label30Click() { Present(*Form6); }

// Shows the reserved time for a change; ReservationState changes only when it
// is confirmed.
void TForm1::Label25DblClick() { Present(*Form5); }
