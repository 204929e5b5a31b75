#pragma once

// The two options every program of the product answers, --help and
// --version, and the one-line refusal of an option a program does not take.
// Programs call it first thing in main, before they start anything, so that
// a user at a terminal gets an answer even without a desktop session.
// Stateless; safe on any thread.

#include <iosfwd>
#include <optional>
#include <string_view>

namespace utils {

// The release version of the product, as the package and the logs carry it.
std::string_view productVersion();

struct ProgramHelp {
    std::string_view name;     // "orvo_server"
    std::string_view usage;    // the arguments after the name; empty for none
    std::string_view purpose;  // a few lines: what the program is for
};

enum class OtherArguments {
    refused,   // the program takes no arguments: anything else is an error
    passedOn,  // the program parses its own: only a lone --help or --version is answered
};

// --help (or -h) and --version as the only argument print their answer on
// standard output and give 0. With `refused`, any other argument prints
// "NAME: unrecognized option 'ARG' (see NAME --help)" on standard error and
// gives `refusedCode`. Gives nothing when the program goes on.
std::optional<int> answerStandardOptions(int argc, const char* const* argv, const ProgramHelp& help,
                                         OtherArguments others, int refusedCode, std::ostream& out,
                                         std::ostream& err);
std::optional<int> answerStandardOptions(int argc, const char* const* argv, const ProgramHelp& help,
                                         OtherArguments others, int refusedCode);

// The refusal line of an argument the program does not take.
void printUnrecognizedOption(std::ostream& err, std::string_view program, std::string_view argument);

}  // namespace utils
