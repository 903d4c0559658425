// Loading of the WPT URL tables and of our list of expected failures.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace wpt {

// One entry of a table, with a name that GoogleTest accepts.
struct Case {
  std::string name;
  nlohmann::json data;
};
inline void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The non-comment entries of a JSON array file in the WPT data folder. A file that cannot be
// read yields one case whose data holds "load_error", so the suite fails instead of going empty.
std::vector<Case> load_cases(const std::string& file, const std::string& prefix);

// Why an entry of `suite` with this key is listed as an expected failure, or "" when it is not.
// The key is the entry's input (plus " against " and the base for urltestdata).
std::string expected_failure(const std::string& suite, const std::string& key);

// Every listed entry, for the check that none is stale.
struct Listed {
  std::string suite, key, reason;
};
const std::vector<Listed>& listed_failures();

std::string data_path(const std::string& file);

}  // namespace wpt
