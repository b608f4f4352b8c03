#pragma once

// The program's entry: the window start with no arguments, the headless modes otherwise.
int runProgram(int argc, char* argv[]);
