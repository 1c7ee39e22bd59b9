// The command table: controls that write a command to the logger.
#include "app/form1.h"

void TForm1::Button8Click() {}

void TForm1::Button15Click() {}

void TForm1::Button46Click() {}

void TForm1::Button45Click() {}

void TForm1::Button44Click() {}

void TForm1::Button56Click() {}

void TForm1::Button5Click() {}

void TForm1::Button54Click() {}

void TForm1::Button55Click() {}

void TForm1::Button29Click() {}

void TForm1::Button18Click() {}

void TForm1::Button23Click() {}

void TForm1::Button24Click() {}

void TForm1::Button48Click() {}

void TForm1::Button19Click() {}

void TForm1::Button20Click() {}

void TForm1::Button21Click() {}

void TForm1::Button53Click() {}

void TForm1::Button51Click() {}

void TForm1::Button52Click() {}

void TForm1::CheckBox2Click() {}

void TForm1::Button35Click() {}

void TForm1::Button36Click() {}

void TForm1::Button43Click() {}

void TForm1::Button33Click() {}

void TForm1::Button34Click() {}

void TForm1::Button25Click() {}

void TForm1::Button31Click() {}

void TForm1::Button32Click() {}

void TForm1::Label36Click() {}

void TForm1::Button41Click() {}

void TForm1::Button49Click() {}

void TForm1::Button26Click() {}

void TForm1::Label22DblClick() {}
