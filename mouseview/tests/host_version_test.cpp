// glimra in a host program of the version this test program carries (see CMakeLists.txt):
// 9.1 and 9.0 start it, any other version or none leaves it inactive with last error 1.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simhost/host.h"

#if !defined(GLIMRA_HOST_SUPPORTED) || !defined(GLIMRA_HOST_TEST_NAME)
#error "GLIMRA_HOST_SUPPORTED and GLIMRA_HOST_TEST_NAME come from the build"
#endif

namespace {

TEST(GlimraHostVersion, GLIMRA_HOST_TEST_NAME) {
  constexpr bool supported = GLIMRA_HOST_SUPPORTED;
  simhost::Host host;
  hostmodule::storeField<std::int32_t>(host.viewRecord(0), hostmodule::viewRecord::kViewKind, 4);
  SetLastError(0xDEADBEEF);
  auto module = host.loadModule("glimra.dll");
  const DWORD lastError = GetLastError();
  ASSERT_NE(module, nullptr) << "glimra.dll must lie beside the test program";

  using Calls = std::vector<std::string>;
  if (supported) {
    EXPECT_EQ(host.callTexts(),
              (Calls{"moduleInit(9098)", "registerModule(9098)", "queryHostValues()",
                     "queryHostText()", "addEventHandler(16)"}));
  } else {
    EXPECT_EQ(lastError, 1u);
    EXPECT_EQ(host.callTexts(), Calls{"moduleInit(9098)"});
  }
  EXPECT_EQ(host.handlerCount(16), supported ? 1u : 0u);

  // Only a started module hooks the thread: a Ctrl+wheel notch in a kind-4 view pans.
  host.clearCalls();
  ASSERT_TRUE(PostMessageA(host.viewWindow(0), WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), 0));
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE)) {
    DispatchMessageA(&message);
  }
  const std::string pan = "panView(" + std::to_string(host.viewWindowRecord(0)) + ", 90)";
  EXPECT_EQ(host.callTexts(), supported ? Calls{pan} : Calls{});

  // After an inactive start the stop has nothing to release and calls nothing.
  host.clearCalls();
  module->unload();
  if (supported) {
    EXPECT_EQ(host.callTexts(),
              (Calls{"moduleDeinit(9098)", "removeEventHandler(16)", "releaseModule(4097)"}));
  } else {
    EXPECT_EQ(host.callTexts(), Calls{"moduleDeinit(9098)"});
  }
}

}  // namespace
