/*
 * Enters the program and hands control to run_app.
 */
#include "lib/run_app.h"

int main() { fw::run_app(); }
