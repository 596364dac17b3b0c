#pragma once
// The former name of test_support/command_output.hpp, for sources that still
// include it by that name.
#include "test_support/command_output.hpp"
