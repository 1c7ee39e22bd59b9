// Recorded-data download: the four download buttons and the end of a download.
#include "app/form1.h"

void TForm1::Button3Click() {}

void TForm1::Button28Click() {}

void TForm1::Button30Click() {}

void TForm1::Button47Click() {}

void TForm1::EndOfDownload() {}
