// Online capture, the axis monitor lines and the "Rec" command.
#include "app/form1.h"

void TForm1::Button40Click() {}

void TForm1::Button50Click() {}

void TForm1::OnlineSampleBranch(uint16_t /*Count*/) {}

void TForm1::ParseMonitorLines() {}
