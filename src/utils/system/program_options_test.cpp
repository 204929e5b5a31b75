/*
 * Runs the option handling with string streams in place of the terminal and compares exit code,
 * normal output and error text. One helper builds the argument vector and collects the three
 * results, and a table drives it through both policies. The expected version line is built from
 * the function that supplies the version, so the table holds no fixed number.
 */
#include "utils/system/program_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace utils {
namespace {

constexpr ProgramHelp kHelp{"prog", "--mode X", "Does one thing."};

struct Answer {
    std::optional<int> code;
    std::string out, err;
};

// Takes only the arguments after the program name and puts the name in front, so an empty list
// gives argc 1. The refusal code 7 cannot be mistaken for the 0 of an answered option.
Answer answer(std::vector<const char*> arguments, OtherArguments others) {
    arguments.insert(arguments.begin(), "prog");
    std::ostringstream out, err;
    Answer a;
    a.code = answerStandardOptions(static_cast<int>(arguments.size()), arguments.data(), kHelp, others, 7, out, err);
    a.out = out.str();
    a.err = err.str();
    return a;
}

TEST(ProgramOptions, HelpAndVersionAloneAreAnsweredAndOtherArgumentsAsThePolicySays) {
    const std::string version = "prog " + std::string(productVersion()) + "\n";
    const std::string refusal = "prog: unrecognized option '--bogus' (see prog --help)\n";
    struct Case {
        std::vector<const char*> arguments;
        OtherArguments others;
        std::optional<int> code;
        std::string out, err;
    };
    // --bogus followed by --help is still refused, since --help is answered only when alone.
    const Case cases[] = {
        {{}, OtherArguments::refused, std::nullopt, "", ""},
        {{"--version"}, OtherArguments::refused, 0, version, ""},
        {{"--version"}, OtherArguments::passedOn, 0, version, ""},
        {{"--bogus"}, OtherArguments::refused, 7, "", refusal},
        {{"--bogus", "--help"}, OtherArguments::refused, 7, "", refusal},
        {{"--bogus"}, OtherArguments::passedOn, std::nullopt, "", ""},
        // Not alone, --help is an argument of the program's own.
        {{"--mode", "--help"}, OtherArguments::passedOn, std::nullopt, "", ""},
        {{"--help", "x"}, OtherArguments::passedOn, std::nullopt, "", ""},
        {{"--version", "x"}, OtherArguments::passedOn, std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        const Answer a = answer(c.arguments, c.others);
        // front() on an empty vector is undefined, so the case without arguments gets its own
        // label.
        const std::string name = c.arguments.empty() ? "(none)" : c.arguments.front();
        EXPECT_EQ(a.code, c.code) << name;
        EXPECT_EQ(a.out, c.out) << name;
        EXPECT_EQ(a.err, c.err) << name;
    }
    for (const char* help : {"--help", "-h"}) {
        const Answer a = answer({help}, OtherArguments::refused);
        EXPECT_EQ(a.code, 0);
        // rfind with position 0 can match only at the start, so this is a prefix test that leaves
        // the option list after it open.
        EXPECT_EQ(a.out.rfind("usage: prog --mode X\n\nDoes one thing.\n", 0), 0u) << a.out;
        EXPECT_NE(a.out.find("--version"), std::string::npos);
        EXPECT_EQ(a.err, "");
    }

    // A program without arguments of its own shows no usage tail.
    std::ostringstream out, err;
    const char* arguments[] = {"bare", "--help"};
    EXPECT_EQ(answerStandardOptions(2, arguments, ProgramHelp{"bare", "", "Runs."}, OtherArguments::refused, 7, out, err), 0);
    EXPECT_EQ(out.str().rfind("usage: bare\n\nRuns.\n", 0), 0u) << out.str();
    // A null argv gives no answer even though argc is 2.
    EXPECT_EQ(answerStandardOptions(2, nullptr, kHelp, OtherArguments::refused, 7, out, err), std::nullopt);
}

TEST(ProgramOptions, TheVersionIsTheReleasesFourParts) {
    const std::string version(productVersion());
    // The fallback value fails here, so the tested code must be built with ORVO_PRODUCT_VERSION
    // defined.
    EXPECT_NE(version, "0.0.0.0");
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3) << version;
}

}  // namespace
}  // namespace utils
