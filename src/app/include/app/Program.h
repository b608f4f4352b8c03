#pragma once

// The program's entry: the window start with no arguments, the headless modes otherwise.
int runProgram(int argc, char* argv[]);

// The program's name, icon and desktop entry as the desktop shows them: the window class and
// the task bar say "Vantrel Pro", while each window's caption stays exactly its own.
void setProgramIdentity();
