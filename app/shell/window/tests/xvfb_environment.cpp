#include "xvfb.h"

// Registered before main runs, so every test of this executable has its own display.
static ::testing::Environment* const kXvfb = ::testing::AddGlobalTestEnvironment(new quenra::testing::XvfbEnvironment);
