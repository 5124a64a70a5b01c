#pragma once
#include "settings/grant.hpp"
