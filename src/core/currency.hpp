#pragma once
// The school's own currency, for a record, a fee or a list that names none. A character array, so
// that it reads wherever the literal did (concatenations, conditionals, JSON values).

namespace orp {

inline constexpr char kDefaultCurrency[] = "FC";

}  // namespace orp
