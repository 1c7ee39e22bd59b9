// Firmware upload.
#include "app/form1.h"

void TForm1::Button37Click() {}

void TForm1::Button39Click() {}

void TForm1::UploadBranch() {}
