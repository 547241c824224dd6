#include <stdio.h>
#include "tolvane.h"
int main(void) { printf("tolvane %s\n", TVN_GetVersion()); return 0; }
