/*
 * Declares a settings constant with external linkage, without defining it here.
 */
#include <string_view>

namespace talvero::settings {
extern const std::string_view api_core;
}  // namespace talvero::settings
