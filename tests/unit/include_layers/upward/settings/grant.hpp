#pragma once
#include "bridge/dispatch.hpp"
#include "settings/other.hpp"
