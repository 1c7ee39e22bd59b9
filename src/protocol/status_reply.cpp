// Status lines and the model line of the logger's reply.
#include "app/form1.h"

void TForm1::ParseStatusLine() {}

void TForm1::CheckModelLine() {}
