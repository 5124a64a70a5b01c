#include "util/text_parts.hpp"
