#pragma once
// Which of a project's declared ports serves its pages, for the links that
// open the project in the browser. The page applies the same rule.

#include <optional>
#include <vector>

#include "db/records.h"

namespace kavel {

// The lowest declared port that is not a database's or a cache's (the ports
// the analysis gives PostgreSQL, MySQL and MariaDB, Redis and MongoDB); none
// when the project declares only those.
std::optional<ProjectPort> web_port(const std::vector<ProjectPort>& ports);

}  // namespace kavel
