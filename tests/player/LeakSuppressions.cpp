// fontconfig keeps caches for the process's life that the leak checker reports once Qt has
// rendered text; they are the library's, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
