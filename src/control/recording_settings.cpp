// Recording settings: sampling period, record interval and detection value.
#include "app/form1.h"

void TForm1::ComboBox1Change() {}

void TForm1::ComboBox2Change() {}

void TForm1::ComboBox3Change() {}

void TForm1::Button17Click() {}

void TForm1::Button9Click() {}
