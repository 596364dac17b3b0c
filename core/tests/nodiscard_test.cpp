// Compiled, never run, by cmake/nodiscard_check.cmake (the ctest
// core_nodiscard). As it stands it must build: these are the ways callers
// use a result. With DROP_STATUS or DROP_RESULT defined, one call drops its
// result, and that must stop the build with the unused-result diagnostic.
#include "core/error.hpp"

namespace nodiscard_check {

tovix::Status save(bool ok) {
  if (!ok) return tovix::fail("io", "disk full");
  return {};
}

tovix::Result<int> count(bool ok) {
  if (!ok) return std::unexpected(tovix::Error{"json", "not a number"});
  return 3;
}

tovix::Result<int> uses() {
  TOVIX_TRY(save(true));
  int n = TOVIX_TRY(count(true));
  (void)save(false);  // ignoring on purpose
  if (auto s = save(n > 0); !s) return std::unexpected(s.error());
  if (count(false) == tovix::fail("json", "not a number")) n += 1;
  if (count(true) == 3 && count(true) == count(true)) n += 1;
  tovix::Result<int> last = count(true);
  last = tovix::fail("io", "gone");
  if (last) last = n;
  return count(n > 0).value_or(0);
}

#ifdef DROP_STATUS
void drops_status() { save(true); }
#endif

#ifdef DROP_RESULT
void drops_result() { count(true); }
#endif

}  // namespace nodiscard_check
