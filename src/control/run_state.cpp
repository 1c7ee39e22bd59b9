// Run state, start modes, clock display, buzzer and the axis monitor switch.
#include "app/form1.h"

void TForm1::ComboBox4Change() {}

void TForm1::Button2Click() {}

void TForm1::Button1Click() {}

void TForm1::Button7Click() {}

void TForm1::Button14Click() {}

void TForm1::Button16Click() {}

void TForm1::Label26DblClick() {}

void TForm1::Label19DblClick() {}

void TForm1::Button10Click() {}

void TForm1::Button22Click() {}

void TForm1::Label20Click() {}
