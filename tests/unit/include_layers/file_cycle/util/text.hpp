#pragma once
#include "util/text_parts.hpp"
