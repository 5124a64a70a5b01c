#pragma once

namespace talvero::bridge {
int hex_value(char c);
}  // namespace talvero::bridge

namespace talvero::util {
namespace {
int unnamed_is_free();
}  // namespace
}  // namespace talvero::util
