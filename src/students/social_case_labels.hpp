#pragma once
// Kept for the files that still include it: the constraint labels live with the social-case rules.
#include "students/social_cases.hpp"
