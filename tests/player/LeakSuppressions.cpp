// fontconfig and D-Bus (opened by Qt's X11 platform) keep allocations for the process's life that
// the leak checker reports; they are the libraries', not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
