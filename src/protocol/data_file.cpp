// The data file: saving the reply area as a CSV file.
#include "app/form1.h"

void TForm1::Button6Click() {}
