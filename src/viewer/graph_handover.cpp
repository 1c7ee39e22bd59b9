// The main window's data area: opening a data file and handing it to the graph.
#include "app/form1.h"

void TForm1::Button11Click() {}

void TForm1::Button12Click() {}
