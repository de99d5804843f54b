// Switches that let end-to-end tests steer start-up. Compiled in only with FRAMEWELL_TEST_RIG;
// release builds get empty functions.
//   FRAMEWELL_TEST_FAIL_CONTEXT=1  the context thread fails (start-up exits with status 101)
//   FRAMEWELL_TEST_ECHO=<text>     <text> and a line feed are printed to stdout once setup has run
#pragma once

namespace fw {

// On the context thread, before the context is generated; throws when the failure is asked for.
void test_rig_before_context();

// On the main thread, at the end of application setup.
void test_rig_after_setup();

}  // namespace fw
