#pragma once
// Panics: failures the program cannot explain. A panic is reported to the
// process's panic hook (the crash report, once the set-up step installed it)
// and, for `fatal`, ends the process. An exception escaping a task, a
// blocking job or a command body is reported as a panic and the run goes on.
#include <string>
#include <string_view>

namespace tovix {

// The what() text of the exception being handled now; `otherwise` when there
// is none or it is not a std::exception.
std::string current_exception_text(std::string_view otherwise = "");

// location is "{file}:{line}", or empty when there is none.
using PanicHook = void (*)(std::string_view location, std::string_view message);

// Replaces the hook (nullptr: none); returns the one installed before.
PanicHook set_panic_hook(PanicHook hook);
// Hands a panic to the hook, if any; returns when the hook returns.
void report_panic(std::string_view location, std::string_view message);
// Reports the panic with the caller's location, logs it and ends the process
// with status 101. (The builtins, not std::source_location: clang 14, which
// the fuzz build uses, has no std::source_location with this library.)
[[noreturn]] void fatal(std::string_view message, const char* file = __builtin_FILE(),
                        unsigned line = __builtin_LINE());

}  // namespace tovix
