/*
 * Instantiates the shared window tests, named by renderer.
 */
#include "window_fixture.h"

namespace xh {

// In the header, each including file would instantiate the suite again.
INSTANTIATE_TEST_SUITE_P(Renderers, Window, testing::Values("softpipe", "llvmpipe"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

} // namespace xh
