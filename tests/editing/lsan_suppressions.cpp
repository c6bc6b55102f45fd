// Under LeakSanitizer: fontconfig keeps caches that Qt's font database never hands back.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so.1\n";
}
