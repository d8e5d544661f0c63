#pragma once
// The coloured text page written after the show.
void showClosingScreen();
