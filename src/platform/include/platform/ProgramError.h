#pragma once

// The one error type of the program above the reader and table layer (those throw pdx::Error).
// Its message is the text the operator sees: in the window the standard error box shows it, in
// the headless modes the program's entry writes it to stderr as "vantrel: <message>".

#include <stdexcept>

class ProgramError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
