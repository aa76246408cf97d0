#pragma once
// The developer log of the server communication: one line on stderr. Never pass a token here.
#include <string_view>

namespace orp::api {

void devLog(std::string_view line);

}  // namespace orp::api
