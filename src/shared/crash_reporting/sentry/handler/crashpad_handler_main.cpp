// The crash handler program the crash-report SDK expects beside the
// programs. The local SDK stand-in collects no crash dumps, so the handler
// has nothing to do.
int main() { return 0; }
