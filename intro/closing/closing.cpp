#include "intro/closing/closing.h"

void showClosingScreen() {}
