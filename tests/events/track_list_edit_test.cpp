// In-place editing in the track list.
#include "event_test_support.h"

namespace editor::test {
namespace {} // namespace
} // namespace editor::test
