// The JSON shapes tdhost prints (see tdhost/README.md).
#pragma once

#include "tdhost/Host.h"

#include <nlohmann/json.hpp>

namespace tdhost {

// The plug-in info record and the parameter list of a fresh operator.
nlohmann::ordered_json infoToJson(const Operator& op);
// One cook's result; cook counts from 1.
nlohmann::ordered_json cookToJson(const CookResult& result, int cook);

} // namespace tdhost
