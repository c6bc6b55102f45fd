// Under ThreadSanitizer: libjack's lock-free ring buffers, and the OpenMP runtime FluidSynth loads
// its samples with, synchronise in code built without the sanitizer, which then reports races
// that are not there. (A report is dropped when one of its stacks passes through these
// libraries.) Linked into test programs as the object library qvbx_tsan_suppressions; in a
// build without the sanitizer nobody asks for it.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libjack.so.0\n"
           "race:libgomp.so.1\n"
           "race:libfluidsynth.so.3\n";
}
