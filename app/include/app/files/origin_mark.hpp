#pragma once
// The mark that says a file came from the internet.
//
// On Linux the mark is the extended attribute user.xdg.origin.url (what
// browsers set) holding the server setting without CR and LF; a file system
// without user attributes cannot hold it.
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tovix::app {

// The attribute that carries the mark.
inline constexpr const char* kOriginAttribute = "user.xdg.origin.url";

// Writes the mark with `host` (CR and LF removed); true when it was written.
bool mark_from_internet(const std::filesystem::path& path, std::string_view host);

// The call that writes an extended attribute (setxattr), replaceable in tests.
using SetAttribute = int (*)(const char* path, const char* name, const void* value, std::size_t size, int flags);
void set_attribute_writer(SetAttribute writer);  // nullptr: back to setxattr

}  // namespace tovix::app
