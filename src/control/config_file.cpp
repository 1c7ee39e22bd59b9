// The configuration file: the reply area saved as a text file.
#include "app/form1.h"

void TForm1::Button27Click() {}
