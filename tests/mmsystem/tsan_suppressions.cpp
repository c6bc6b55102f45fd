// Under ThreadSanitizer: libjack's lock-free ring buffer, and the OpenMP runtime FluidSynth uses,
// synchronise in code built without the sanitizer, which then reports races that are not there.
// (A report is dropped when one of its stacks passes through these libraries.)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libjack.so.0\n"
           "race:libgomp.so.1\n"
           "race:libfluidsynth.so.3\n";
}
