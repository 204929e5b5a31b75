// orvo-cli: drives the running GUI client from the command line and opens
// remote and local terminals.
#include "cli_application.h"

int main(int argc, char** argv) {
    int exitCode = 0;
    {
        cli::CliApplication application;
        exitCode = application.run(argc, argv);
    }
    return exitCode;
}
