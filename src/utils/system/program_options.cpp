/*
 * Decides from the first argument and the argument count whether a program should answer and exit
 * or go on. A returned value is meant as the exit code; nullopt means that startup continues. Text
 * goes to the streams passed in, and the shorter overload supplies the standard ones.
 */
#include "utils/system/program_options.h"

#include <iostream>

#ifndef ORVO_PRODUCT_VERSION
// Used when the build defines no version, so the code still compiles.
#define ORVO_PRODUCT_VERSION "0.0.0.0"
#endif

namespace utils {
namespace {

bool isHelp(std::string_view argument) { return argument == "--help" || argument == "-h"; }

void printHelp(std::ostream& out, const ProgramHelp& help) {
    out << "usage: " << help.name;
    if (!help.usage.empty()) out << ' ' << help.usage;
    out << "\n\n" << help.purpose << "\n\n  -h, --help     show this help and exit\n      --version  show the version and exit\n";
}

}  // namespace

std::string_view productVersion() { return ORVO_PRODUCT_VERSION; }

void printUnrecognizedOption(std::ostream& err, std::string_view program, std::string_view argument) {
    err << program << ": unrecognized option '" << argument << "' (see " << program << " --help)\n";
}

std::optional<int> answerStandardOptions(int argc, const char* const* argv, const ProgramHelp& help,
                                         OtherArguments others, int refusedCode, std::ostream& out,
                                         std::ostream& err) {
    if (argc < 2 || argv == nullptr) return std::nullopt;
    // A null entry reads as an empty argument, because a string_view must not be built from a null
    // pointer.
    const std::string_view first = argv[1] ? argv[1] : "";
    // The count of 2 means that the option stands alone; --help x falls through to the policy
    // below.
    if (argc == 2 && isHelp(first)) {
        printHelp(out, help);
        return 0;
    }
    if (argc == 2 && first == "--version") {
        out << help.name << ' ' << productVersion() << '\n';
        return 0;
    }
    if (others == OtherArguments::passedOn) return std::nullopt;
    // Only the first argument is named: --bogus --help is refused as '--bogus'.
    printUnrecognizedOption(err, help.name, first);
    return refusedCode;
}

std::optional<int> answerStandardOptions(int argc, const char* const* argv, const ProgramHelp& help,
                                         OtherArguments others, int refusedCode) {
    return answerStandardOptions(argc, argv, help, others, refusedCode, std::cout, std::cerr);
}

}  // namespace utils
