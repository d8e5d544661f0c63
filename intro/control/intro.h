#pragma once
// The intro program: start-up, the show, shut-down.
void introMain();
